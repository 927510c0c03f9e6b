// Window frame: construction, layout, menu bar, status ribbon, the pane split and the
// application-wide shortcuts.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLockFile>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTranslator>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <iostream>

#include "accessibility.hpp"
#include "app_info.hpp"
#include "display_text.hpp"
#include "item_delegates.hpp"
#include "item_dialog.hpp"
#include "kanban_gui.hpp"
#include "resources.hpp"

namespace tallyloom {
namespace {

constexpr int kDividerWidth = 7;
constexpr int kTreePaneWidth = 320;
constexpr int kTreePaneMinimum = 40;
constexpr int kBoardPaneMinimum = 300;

// The divider: a 7 px drag zone in the window's background colour with a 1 px dark line
// over its middle pixel column. Dragging anywhere on it moves the divider.
class SashHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.fillRect(QRect(width() / 2, 0, 1, height()), QColor("#555555"));
    }
};

class PaneSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;
    // Runs after the splitter has laid out its panes for a new size.
    std::function<void()> after_resize;

protected:
    QSplitterHandle* createHandle() override { return new SashHandle(orientation(), this); }
    void resizeEvent(QResizeEvent* event) override {
        QSplitter::resizeEvent(event);
        if (after_resize) after_resize();
    }
};

// A ring in the highlight colour just outside the board column or the tree that has the
// keyboard focus: most styles mark a focused list by nothing more than a dotted row.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* parent) : QWidget(parent) {
        setObjectName("focus_ring");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    QWidget* target() const { return target_; }
    void follow(QWidget* widget) {
        if (target_) target_->removeEventFilter(this);
        target_ = widget;
        if (!widget) {
            hide();
            return;
        }
        setParent(widget->parentWidget());
        widget->installEventFilter(this);
        place();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), kWidth));
        p.drawRect(QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0));
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                                   event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
            place();
        }
        return false;
    }

private:
    static constexpr int kWidth = 2;
    void place() {
        if (!target_ || !target_->isVisible()) {
            hide();
            return;
        }
        setGeometry(target_->geometry().adjusted(-kWidth, -kWidth, kWidth, kWidth));
        show();
        raise();
    }
    QPointer<QWidget> target_;
};

}  // namespace

KanbanGUI::KanbanGUI(QMainWindow* root_window, AppState& app_state, std::shared_ptr<DialogService> dialog_service)
    : root(root_window),
      state(app_state),
      tree_item_to_object(app_state.tree_item_to_object),
      kanban_item_to_object(app_state.kanban_item_to_object),
      child_to_parent(app_state.child_to_parent),
      dialogs(dialog_service ? std::move(dialog_service) : std::make_shared<QtDialogService>()) {
    install_menu_entry_accessibility();
    // Interface texts first: nothing is looked up before the user's language is known.
    LoadedTranslations loaded = load_translation_directory(resource_path({"translations"}));
    translations = std::move(loaded.translations);
    locales = std::move(loaded.locales);
    for (const LocaleInfo& info : locales) language_options.emplace_back(info.code, info.name);

    const QFont app_font = QApplication::font();
    const QFontInfo actual(app_font);
    original_font_family = actual.family();
    original_font_size = std::abs(actual.pointSize() > 0 ? actual.pointSize() : app_font.pointSize());
    if (original_font_size <= 0) original_font_size = 10;

    std::vector<std::string> codes;
    for (const LocaleInfo& info : locales) codes.push_back(info.code);
    const std::string system_language = match_supported_language(detected_system_locale(), codes);

    settings_store = std::make_unique<SettingsStore>(APP_SLUG);
    recovery_store = std::make_unique<RecoveryStore>(settings_store->directory);
    take_recovery_lock();
    _recovery_writer = std::make_unique<RecoveryWriter>([this](const std::string& what) {
        // One piece of output, so that the line is not split by output of the interface thread.
        std::cout << "Could not save portfolio recovery data: " + what + "\n" << std::flush;
        // The writer runs on a thread of its own: the interface hears of it on its own thread.
        QMetaObject::invokeMethod(this, [this] { report_recovery_write_failure(); }, Qt::QueuedConnection);
    });
    _recovery_save_job.setSingleShot(true);
    _status_reset_job.setSingleShot(true);
    _initial_pane_job.setSingleShot(true);
    connect(&_recovery_save_job, &QTimer::timeout, this, [this] { save_recovery_now(); });
    connect(&_status_reset_job, &QTimer::timeout, this, [this] { reset_status_ribbon(); });
    connect(&_initial_pane_job, &QTimer::timeout, this, [this] { apply_initial_pane_position(); });

    const UserSettings settings = settings_store->load(system_language, original_font_size, codes);
    set_current_language(settings.language);
    set_font_size(settings.font_size);
    apply_qt_translations();

    apply_font_size();
    update_window_title();
    load_icons();
    resized_icons = resize_icons();
    create_ribbon();
    create_status_ribbon();
    bind_shortcuts();
    build_layout();
    populate_tree();
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this] { update_kanban(); });
    // A branch opened or closed outside a refresh keeps the user's state over the next ones.
    connect(tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { note_branch_toggled(node); });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { note_branch_toggled(node); });
    // A click on the tree's node, even the one already selected, means that node: it drops
    // any card selection, so the commands act on the node.
    connect(tree, &QTreeWidget::itemPressed, this, [this] {
        for (QListWidget* list : kanban_lists) list->clearSelection();
    });
    update_kanban();
    install_drag_and_drop();
    root->installEventFilter(this);

    auto* ring = new FocusRing(root);
    focus_ring = ring;
    connect(qApp, &QApplication::focusChanged, this, [this, ring = QPointer<FocusRing>(ring)](QWidget*, QWidget* now) {
        if (!ring) return;
        const bool framed = now != nullptr && (now == tree || std::find(std::begin(kanban_lists), std::end(kanban_lists),
                                                                         now) != std::end(kanban_lists));
        ring->follow(framed ? now : nullptr);
    });
}

KanbanGUI::~KanbanGUI() = default;

QString KanbanGUI::get_text(const std::string& key) const {
    return QString::fromStdString(translated_text(translations, current_language(), key));
}

QString KanbanGUI::format_text(const std::string& key, const NamedValues& values) const {
    return QString::fromStdString(format_named(translated_text(translations, current_language(), key), values));
}

QPushButton* KanbanGUI::make_small_button(const std::string& key, QWidget* parent) {
    auto* button = new QPushButton(get_text(key), parent);
    size_small_button(button);
    return button;
}

// Three characters of the current font wide plus 6 px of inner padding on each side (or
// wider when a translation's text needs it); redone whenever the font or the text changes.
void KanbanGUI::size_small_button(QPushButton* button) {
    const QFontMetrics metrics(QApplication::font());
    button->setFixedWidth(std::max(metrics.averageCharWidth() * 3, metrics.horizontalAdvance(button->text())) + 12);
}

void KanbanGUI::build_layout() {
    auto* central = new QWidget(root);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    auto* splitter = new PaneSplitter(Qt::Horizontal, central);
    splitter->after_resize = [this] { keep_requested_tree_width(); };
    paned_window = splitter;
    connect(paned_window, &QSplitter::splitterMoved, this, [this] { _pane_moved_by_user = true; });
    paned_window->setObjectName("paned_window");
    paned_window->setHandleWidth(kDividerWidth);
    paned_window->setOpaqueResize(true);
    paned_window->setChildrenCollapsible(false);
    grid->addWidget(paned_window, 1, 0);
    grid->addWidget(status_frame, 2, 0);
    status_frame->setParent(central);

    // ---- tree pane ----
    tree_frame = new QWidget(paned_window);
    tree_frame->setMinimumWidth(kTreePaneMinimum);
    auto* tree_grid = new QGridLayout(tree_frame);
    tree_grid->setContentsMargins(5, 5, 5, 5);
    tree_grid->setSpacing(0);
    tree_grid->setColumnStretch(0, 1);
    tree_grid->setRowStretch(0, 1);

    tree = new QTreeWidget(tree_frame);
    tree->setObjectName("tree");
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(QHeaderView::Fixed);
    tree->header()->setMinimumSectionSize(100);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setUniformRowHeights(true);
    // Rows twice the font size high, in pixels, at every size.
    tree->setItemDelegate(new TreeRowDelegate([this] { return font_size() * 2; }, tree));
    tree->viewport()->installEventFilter(this);
    tree->installEventFilter(this);
    connect(tree, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { show_context_menu(pos); });
    tree_grid->addWidget(tree, 0, 0);

    move_button_frame = new QWidget(tree_frame);
    auto* move_grid = new QGridLayout(move_button_frame);
    move_grid->setContentsMargins(5, 0, 5, 0);
    move_grid->setVerticalSpacing(4);
    move_grid->setRowStretch(0, 1);
    move_grid->setRowStretch(3, 1);
    move_up_button = make_small_button("btn_move_up", move_button_frame);
    move_down_button = make_small_button("btn_move_down", move_button_frame);
    move_grid->addWidget(move_up_button, 1, 0);
    move_grid->addWidget(move_down_button, 2, 0);
    tree_grid->addWidget(move_button_frame, 0, 1);

    context_menu = new QMenu(tree);

    // ---- board pane ----
    details_frame = new QWidget(paned_window);
    details_frame->setMinimumWidth(kBoardPaneMinimum);
    auto* details_grid = new QGridLayout(details_frame);
    details_grid->setContentsMargins(5, 5, 5, 5);
    details_grid->setSpacing(0);
    details_grid->setColumnStretch(0, 1);
    details_grid->setRowStretch(0, 1);

    auto* kanban_frame = new QWidget(details_frame);
    auto* kanban_grid = new QGridLayout(kanban_frame);
    kanban_grid->setContentsMargins(5, 5, 5, 5);
    kanban_grid->setSpacing(10);
    kanban_grid->setRowStretch(1, 1);
    const char* heading_keys[3] = {"status_todo", "status_inprogress", "status_done"};
    QLabel** headings[3] = {&todo_label, &inprogress_label, &done_label};
    QListWidget** lists[3] = {&todo_list, &inprogress_list, &done_list};
    for (int c = 0; c < 3; ++c) {
        kanban_grid->setColumnStretch(c, 1);
        *headings[c] = new QLabel(get_text(heading_keys[c]), kanban_frame);
        (*headings[c])->setAlignment(Qt::AlignCenter);
        kanban_grid->addWidget(*headings[c], 0, c);
        *lists[c] = new QListWidget(kanban_frame);
        QListWidget* list = *lists[c];
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // Cards wrap their text to the column's width and grow in height instead.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setResizeMode(QListView::Adjust);
        // Lays the cards out again when only the width changes too (the divider moved):
        // a list lays out again only for a change of height otherwise, and its cards would
        // keep heights measured at the old width.
        list->setWordWrap(true);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setItemDelegate(new CardDelegate([this] { return get_icon(STATUS_DONE, true); }, list));
        kanban_grid->addWidget(list, 1, c);
        kanban_lists[c] = list;
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list] { on_kanban_select(list); });
        // A double click anywhere in a column, on a card or not, shows the details.
        list->viewport()->installEventFilter(this);
        list->installEventFilter(this);  // the board's keys
    }
    // Over the three columns; clicks go through to the lists below it.
    empty_hint = new QLabel(get_text("hint_empty_portfolio"), kanban_frame);
    empty_hint->setObjectName("empty_hint");
    empty_hint->setAlignment(Qt::AlignCenter);
    empty_hint->setWordWrap(true);
    empty_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    {
        QPalette quiet = empty_hint->palette();
        quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
        empty_hint->setPalette(quiet);
    }
    empty_hint->hide();
    // Not in the grid (a hidden item spanning the columns takes the rows' spacing away):
    // placed over the three lists whenever they move or change size.
    todo_list->setObjectName("todo_list");
    inprogress_list->setObjectName("inprogress_list");
    done_list->setObjectName("done_list");
    details_grid->addWidget(kanban_frame, 0, 0);

    auto* move_lr_frame = new QWidget(details_frame);
    auto* lr_layout = new QHBoxLayout(move_lr_frame);
    lr_layout->setContentsMargins(5, 5, 5, 5);
    lr_layout->setSpacing(4);
    move_left_button = make_small_button("btn_move_left", move_lr_frame);
    move_right_button = make_small_button("btn_move_right", move_lr_frame);
    lr_layout->addWidget(move_left_button);
    lr_layout->addWidget(move_right_button);
    details_grid->addWidget(move_lr_frame, 2, 0, Qt::AlignHCenter | Qt::AlignTop);
    details_grid->setRowMinimumHeight(1, 5);

    auto* button_frame = new QWidget(details_frame);
    auto* button_layout = new QHBoxLayout(button_frame);
    button_layout->setContentsMargins(10, 10, 10, 10);
    button_layout->setSpacing(10);
    add_button = new QPushButton(get_text("btn_add"), button_frame);
    edit_button = new QPushButton(get_text("btn_edit"), button_frame);
    delete_button = new QPushButton(get_text("btn_delete"), button_frame);
    copy_button = new QPushButton(get_text("btn_copy"), button_frame);
    cancel_button = new QPushButton(get_text("btn_cancel"), button_frame);
    for (QPushButton* b : {add_button, edit_button, delete_button, copy_button, cancel_button}) {
        button_layout->addWidget(b);
    }
    button_layout->addStretch(1);
    details_grid->addWidget(button_frame, 3, 0);

    connect(move_up_button, &QPushButton::clicked, this, [this] { move_item_up(); });
    connect(move_down_button, &QPushButton::clicked, this, [this] { move_item_down(); });
    connect(move_left_button, &QPushButton::clicked, this, [this] { move_left(); });
    connect(move_right_button, &QPushButton::clicked, this, [this] { move_right(); });
    connect(add_button, &QPushButton::clicked, this, [this] { add_operation(); });
    connect(edit_button, &QPushButton::clicked, this, [this] { edit_operation(); });
    connect(delete_button, &QPushButton::clicked, this, [this] { delete_operation(); });
    connect(copy_button, &QPushButton::clicked, this, [this] { copy_operation(); });
    connect(cancel_button, &QPushButton::clicked, this, [this] { cancel_operation(); });

    paned_window->addWidget(tree_frame);
    paned_window->addWidget(details_frame);
    // The splitter puts each new pane first among its children, and screen readers take
    // the children in that order: the tree goes back in front of the board, as on the screen.
    tree_frame->lower();
    paned_window->setStretchFactor(0, 1);
    paned_window->setStretchFactor(1, 1);
    paned_window->setSizes({kTreePaneWidth, 1000});
    paned_window->installEventFilter(this);
    root->setCentralWidget(central);
    apply_accessible_names();
}

void KanbanGUI::place_empty_hint() {
    empty_hint->setGeometry(todo_list->geometry().united(done_list->geometry()));
    empty_hint->raise();
}

// Screen readers name each control by the text of its translation key; the arrow buttons
// and the tree, whose visible text says nothing when read aloud, have keys of their own.
void KanbanGUI::apply_accessible_names() {
    const std::pair<QWidget*, const char*> named[] = {
        {tree, "access_tree"},
        {move_up_button, "access_move_up"},
        {move_down_button, "access_move_down"},
        {move_left_button, "access_move_left"},
        {move_right_button, "access_move_right"},
        {todo_list, "status_todo"},
        {inprogress_list, "status_inprogress"},
        {done_list, "status_done"},
        {add_button, "btn_add"},
        {edit_button, "btn_edit"},
        {delete_button, "btn_delete"},
        {copy_button, "btn_copy"},
        {cancel_button, "btn_cancel"}};
    for (const auto& [widget, key] : named) widget->setAccessibleName(get_text(key));
}

void KanbanGUI::apply_button_texts() {
    const std::pair<QPushButton*, const char*> buttons[] = {
        {add_button, "btn_add"},         {edit_button, "btn_edit"},
        {delete_button, "btn_delete"},   {cancel_button, "btn_cancel"},
        {copy_button, "btn_copy"},       {move_up_button, "btn_move_up"},
        {move_down_button, "btn_move_down"}, {move_left_button, "btn_move_left"},
        {move_right_button, "btn_move_right"}};
    for (const auto& [button, key] : buttons) button->setText(get_text(key));
    for (QPushButton* button : {move_up_button, move_down_button, move_left_button, move_right_button}) {
        size_small_button(button);
    }
    todo_label->setText(get_text("status_todo"));
    inprogress_label->setText(get_text("status_inprogress"));
    done_label->setText(get_text("status_done"));
    empty_hint->setText(get_text("hint_empty_portfolio"));
    apply_accessible_names();
}

QString KanbanGUI::menu_label(const std::string& key) const {
    // A literal "&" in a translation must not turn into a mnemonic.
    return get_text(key).replace('&', "&&");
}

void KanbanGUI::create_ribbon() {
    auto* bar = new QMenuBar(root);
    QFont menu_font(original_font_family, font_size());
    auto add_menu = [&](const std::string& key) {
        QMenu* menu = bar->addMenu(menu_label(key));
        menu->setFont(menu_font);
        return menu;
    };
    auto add_entry = [&](QMenu* menu, const std::string& key, const char* accel, auto handler) {
        QString label = menu_label(key);
        if (accel) label += '\t' + QString(accel);  // shown only; the shortcuts are bound application-wide
        QAction* action = menu->addAction(label);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    QMenu* file = add_menu("menu_file");
    add_entry(file, "menu_new", nullptr, [this] { new_portfolio(); });
    add_entry(file, "menu_open", nullptr, [this] { open_portfolio(); });
    add_entry(file, "menu_open_example", nullptr, [this] { open_example_portfolio(); });
    file->addSeparator();
    add_entry(file, "menu_save", "Ctrl+S", [this] { save_portfolio(); });
    add_entry(file, "menu_save_as", "Ctrl+Shift+S", [this] { save_as_portfolio(); });
    add_entry(file, "menu_export", nullptr, [this] { export_to_excel(); });
    file->addSeparator();
    add_entry(file, "menu_exit", nullptr, [this] { on_close(); });

    QMenu* edit = add_menu("menu_edit");
    add_entry(edit, "menu_undo", "Ctrl+Z", [this] { undo(); });
    add_entry(edit, "menu_redo", "Ctrl+Y", [this] { redo(); });

    QMenu* options = add_menu("menu_options");
    add_entry(options, "menu_set_font", nullptr, [this] { open_font_size_popup(); });
    QMenu* language = options->addMenu(menu_label("menu_language"));
    language->setFont(menu_font);
    // The current language is the checked entry of one exclusive group: its mark is drawn
    // in the menu's own column, so every name starts at the same place whatever the font.
    auto* language_group = new QActionGroup(language);
    language_group->setExclusive(true);
    for (const auto& [code, name] : language_options) {
        const std::string chosen = code;
        QAction* action = language->addAction(QString::fromStdString(name).replace('&', "&&"));
        action->setCheckable(true);
        action->setChecked(code == current_language());
        language_group->addAction(action);
        connect(action, &QAction::triggered, this, [this, chosen] { set_language(chosen); });
    }

    QMenu* about = add_menu("menu_about");
    add_entry(about, "menu_about", nullptr, [this] { show_about(); });

    root->setMenuBar(bar);  // deletes the previous bar
    // First among the window's children, as on the screen: screen readers go through the
    // children in their order, and a bar made later would come after the board.
    bar->lower();
    bar->adjustSize();
}

void KanbanGUI::create_status_ribbon() {
    status_frame = new QFrame(root);
    status_frame->setFrameShape(QFrame::NoFrame);
    auto* layout = new QGridLayout(status_frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setColumnStretch(0, 1);
    status_ribbon_label = new QLabel(get_text("statribbon_ready"), status_frame);
    status_ribbon_label->setObjectName("status_ribbon_label");
    status_ribbon_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_ribbon_label->setContentsMargins(5, 5, 5, 5);
    // A long message is cut at the window's edge; it never widens the window.
    status_ribbon_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_ribbon_label->setMinimumWidth(0);
    status_ribbon_label->setTextFormat(Qt::PlainText);
    layout->addWidget(status_ribbon_label, 0, 0);
}

QString KanbanGUI::status_text() const { return status_ribbon_label->text(); }

void KanbanGUI::update_status(const QString& message, int duration) {
    _status_reset_job.stop();
    status_ribbon_label->setText(elide_for_display(message, DISPLAY_MESSAGE_LIMIT));
    _status_reset_job.start(duration);
}

void KanbanGUI::reset_status_ribbon() {
    _status_reset_job.stop();
    status_ribbon_label->setText(get_text("statribbon_ready"));
}

void KanbanGUI::refresh_views(const QString& status_message) {
    populate_tree();
    fill_kanban();  // the tree has just made the portfolio consistent
    if (!status_message.isEmpty()) update_status(status_message);
}

void KanbanGUI::set_initial_pane_position(int width) {
    switch (_initial_pane_positioned) {
        case PanePlacement::Waiting:
            if ((width < 0 ? paned_window->width() : width) > 500) {
                _initial_pane_positioned = PanePlacement::Pending;
                _initial_pane_job.start(100);
            }
            break;
        case PanePlacement::Pending:
        case PanePlacement::Done:
            break;  // the handle repaints its own line
    }
}

// Until the first split is made, and unless the user has moved the divider, the tree pane
// keeps its requested width as far as the board's minimum width allows.
void KanbanGUI::keep_requested_tree_width() {
    if (_initial_pane_positioned == PanePlacement::Done || _pane_moved_by_user || paned_window->count() < 2) return;
    const int space = paned_window->width() - paned_window->handleWidth();
    const int tree_width = std::max(kTreePaneMinimum, std::min(kTreePaneWidth, space - kBoardPaneMinimum));
    const QList<int> sizes{tree_width, std::max(0, space - tree_width)};
    if (paned_window->sizes() != sizes) paned_window->setSizes(sizes);
}

void KanbanGUI::apply_initial_pane_position() {
    const int width = paned_window->width();
    if (width > 1) {
        const int x = static_cast<int>(width * 0.33);
        paned_window->setSizes({x, std::max(0, width - x - paned_window->handleWidth())});
    }
    _initial_pane_positioned = PanePlacement::Done;
}

int KanbanGUI::sash_line_x() const {
    if (paned_window->count() < 2) return -1;
    const QSplitterHandle* handle = paned_window->handle(1);
    return handle->x() + handle->width() / 2;
}

namespace {

// The application-wide shortcuts: Ctrl+z undo, Ctrl+y and Ctrl+Shift+Z redo, Ctrl+s save
// and Ctrl+Shift+S save as. They act in every window of the program, open dialogs
// included, and end the handling of the key.
using Command = void (KanbanGUI::*)();

Command shortcut_command(const QKeyEvent* key) {
    const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier) {
        if (key->key() == Qt::Key_Z) return &KanbanGUI::undo;
        if (key->key() == Qt::Key_Y) return &KanbanGUI::redo;
        if (key->key() == Qt::Key_S) return &KanbanGUI::shortcut_save;
    } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_Z) {
        return &KanbanGUI::redo;
    } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_S) {
        return &KanbanGUI::shortcut_save_as;
    }
    return nullptr;
}

// Undoes or redoes the typing of the text field that has the keyboard focus, if any.
void undo_typing(bool redo) {
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        if (line->isReadOnly()) return;
        redo ? line->redo() : line->undo();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        if (plain->isReadOnly()) return;
        redo ? plain->redo() : plain->undo();
    } else if (auto* rich = qobject_cast<QTextEdit*>(focus)) {
        if (rich->isReadOnly()) return;
        redo ? rich->redo() : rich->undo();
    }
}

// Ctrl+S in the item form saves the form first, as its Save button does, and the file
// only once its change has been made; a refused form saves nothing. While a box of the
// form is open over it, the key waits for that box to be answered. False when the key
// was not pressed in an item form.
bool save_through_item_form(QObject* watched) {
    CustomDialog* form = CustomDialog::form_of(static_cast<QWidget*>(watched));
    if (form == nullptr) return false;
    if (QApplication::activeModalWidget() == form->dialog()) form->save(/*then_save_file=*/true);
    return true;
}

class ShortcutFilter : public QObject {
public:
    explicit ShortcutFilter(KanbanGUI* gui) : QObject(gui), gui_(gui) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim our keys before any widget's own shortcut (a line edit's undo) takes
            // them; the key press that follows runs the command.
            if (shortcut_command(static_cast<QKeyEvent*>(event)) != nullptr) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            if (Command command = shortcut_command(static_cast<QKeyEvent*>(event))) {
                // A modal window works on a plan that must not change under it: there the
                // keys undo and redo the typing of a text field, and never the plan.
                const bool history = command == &KanbanGUI::undo || command == &KanbanGUI::redo;
                if (history && QApplication::activeModalWidget() != nullptr) {
                    undo_typing(command == &KanbanGUI::redo);
                } else if (command == &KanbanGUI::shortcut_save && save_through_item_form(watched)) {
                    // the form's change, then the file, in the command that opened the form
                } else {
                    (gui_->*command)();
                }
                return true;
            }
        }
        return false;
    }

private:
    KanbanGUI* gui_;
};

}  // namespace

void KanbanGUI::bind_shortcuts() { qApp->installEventFilter(new ShortcutFilter(this)); }

bool KanbanGUI::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A Ctrl+click on the selected node would leave the tree without a selection
            // while the board still shows that node's children: the node stays selected.
            if (tree && watched == tree->viewport()) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                QTreeWidgetItem* node = tree->itemAt(mouse->position().toPoint());
                if ((mouse->modifiers() & Qt::ControlModifier) && node != nullptr && node->isSelected()) {
                    for (QListWidget* list : kanban_lists) list->clearSelection();
                    return true;
                }
                // So would a click of any button on empty space below the rows; the click
                // still gives the tree the keyboard focus.
                if (node == nullptr) {
                    tree->setFocus(Qt::MouseFocusReason);
                    return true;
                }
            }
            break;
        case QEvent::KeyPress:
            // Ctrl+Space toggles the selection of the focused node: it stays selected.
            if (tree && watched == tree) {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) return true;
            }
            if (handle_view_key(watched, *static_cast<QKeyEvent*>(event))) return true;
            break;
        case QEvent::MouseButtonDblClick:
            // A double click on empty space counts as a press there.
            if (tree && watched == tree->viewport() &&
                tree->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()) == nullptr) {
                return true;
            }
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                std::any_of(std::begin(kanban_lists), std::end(kanban_lists),
                            [watched](QListWidget* list) { return list && watched == list->viewport(); })) {
                show_details();
            }
            break;
        case QEvent::Move:
            if (empty_hint && (watched == todo_list || watched == done_list)) place_empty_hint();
            break;
        case QEvent::Resize:
            if (empty_hint && (watched == todo_list || watched == done_list)) place_empty_hint();
            if (watched == paned_window) {
                set_initial_pane_position(static_cast<QResizeEvent*>(event)->size().width());
            } else if (tree && watched == tree->viewport()) {
                update_tree_column_width(static_cast<QResizeEvent*>(event)->size().width());
            }
            break;
        case QEvent::Close:
            if (watched == root) {
                if (!handle_close_request()) {
                    event->ignore();
                    return true;
                }
                emit window_closed();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tallyloom
