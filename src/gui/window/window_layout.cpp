// The window's frame: its layout, the menu bar, the status line, the pane split, and the
// texts and names of its buttons.
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QSplitterHandle>
#include <algorithm>
#include <functional>

#include "board_pane.hpp"
#include "display_text.hpp"
#include "find_bar.hpp"
#include "flow_layout.hpp"
#include "hierarchy.hpp"
#include "kanban_gui.hpp"
#include "timeline_view.hpp"
#include "tree_view.hpp"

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
    auto* central = new QWidget(root_);
    auto* grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(1, 1);

    auto* splitter = new PaneSplitter(Qt::Horizontal, central);
    splitter->after_resize = [this] { keep_requested_tree_width(); };
    paned_window_ = splitter;
    connect(paned_window_, &QSplitter::splitterMoved, this, [this] { pane_moved_by_user_ = true; });
    paned_window_->setObjectName("paned_window");
    paned_window_->setHandleWidth(kDividerWidth);
    paned_window_->setOpaqueResize(true);
    paned_window_->setChildrenCollapsible(false);
    grid->addWidget(paned_window_, 1, 0);
    grid->addWidget(status_frame_, 2, 0);
    status_frame_->setParent(central);

    // ---- tree pane ----
    tree_frame_ = new QWidget(paned_window_);
    tree_frame_->setMinimumWidth(kTreePaneMinimum);
    auto* tree_grid = new QGridLayout(tree_frame_);
    tree_grid->setContentsMargins(5, 5, 5, 5);
    tree_grid->setSpacing(0);
    tree_grid->setColumnStretch(0, 1);
    tree_grid->setRowStretch(1, 1);

    tree_ = new TreeView(tree_frame_);
    tree_->setObjectName("tree");
    tree_->set_rows(tree_rows_.get());
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->viewport()->installEventFilter(this);
    tree_->installEventFilter(this);
    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { show_context_menu(pos); });
    tree_grid->addWidget(tree_, 1, 0);

    auto* move_button_frame = new QWidget(tree_frame_);
    auto* move_grid = new QGridLayout(move_button_frame);
    move_grid->setContentsMargins(5, 0, 5, 0);
    move_grid->setVerticalSpacing(4);
    move_grid->setRowStretch(0, 1);
    move_grid->setRowStretch(3, 1);
    move_up_button_ = make_small_button("btn_move_up", move_button_frame);
    move_down_button_ = make_small_button("btn_move_down", move_button_frame);
    move_grid->addWidget(move_up_button_, 1, 0);
    move_grid->addWidget(move_down_button_, 2, 0);
    tree_grid->addWidget(move_button_frame, 1, 1);
    find_bar_ = new FindBar(*this, tree_frame_);
    tree_grid->addWidget(find_bar_, 0, 0, 1, 2);

    context_menu_ = new QMenu(tree_);

    // ---- board pane ----
    details_frame_ = new QWidget(paned_window_);
    details_frame_->setMinimumWidth(kBoardPaneMinimum);
    // At a large font on a small screen the board, its arrows and its buttons can need
    // more height than the pane has: the pane then scrolls rather than press them into
    // each other. At the usual sizes it looks as if there were no scroll area.
    auto* details_layout = new QVBoxLayout(details_frame_);
    details_layout->setContentsMargins(0, 0, 0, 0);
    auto* details_scroll = new QScrollArea(details_frame_);
    details_scroll->setObjectName("board_scroll");
    details_scroll->setFrameShape(QFrame::NoFrame);
    details_scroll->setWidgetResizable(true);
    details_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    details_scroll->setFocusPolicy(Qt::NoFocus);
    details_layout->addWidget(details_scroll);
    auto* board_content = new QWidget(details_scroll);
    details_scroll->setWidget(board_content);
    auto* details_grid = new QGridLayout(board_content);
    details_grid->setContentsMargins(5, 5, 5, 5);
    details_grid->setSpacing(0);
    details_grid->setColumnStretch(0, 1);
    details_grid->setRowStretch(0, 1);

    board_pane_ = new BoardPane(*board_, [this] { return get_icon(STATUS_DONE, true); }, board_content);
    for (int c = 0; c < 3; ++c) {
        QListView* list = board_pane_->list(c);
        // A double click anywhere in a column, on a card or not, shows the details.
        list->viewport()->installEventFilter(this);
        list->installEventFilter(this);  // the board's keys
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, c](const QPoint& pos) { show_card_menu(c, pos); });
    }
    card_menu_ = new QMenu(board_pane_);
    card_menu_->setObjectName("card_menu");
    details_grid->addWidget(build_timeline(board_content), 0, 0);

    auto* move_lr_frame = new QWidget(board_content);
    auto* lr_layout = new QHBoxLayout(move_lr_frame);
    lr_layout->setContentsMargins(5, 5, 5, 5);
    lr_layout->setSpacing(4);
    move_left_button_ = make_small_button("btn_move_left", move_lr_frame);
    move_right_button_ = make_small_button("btn_move_right", move_lr_frame);
    lr_layout->addWidget(move_left_button_);
    lr_layout->addWidget(move_right_button_);
    details_grid->addWidget(move_lr_frame, 2, 0, Qt::AlignHCenter | Qt::AlignTop);
    details_grid->setRowMinimumHeight(1, 5);

    auto* button_frame = new QWidget(board_content);
    // The buttons sit at the left in one row; at a large font they go on in a second row
    // rather than widen the pane beyond the window.
    auto* button_layout = new FlowLayout(button_frame, 10);
    button_layout->setContentsMargins(10, 10, 10, 10);
    add_button_ = new QPushButton(button_frame);
    edit_button_ = new QPushButton(button_frame);
    delete_button_ = new QPushButton(button_frame);
    copy_button_ = new QPushButton(button_frame);
    cancel_button_ = new QPushButton(button_frame);
    for (QPushButton* b : {add_button_, edit_button_, delete_button_, copy_button_, cancel_button_}) {
        button_layout->addWidget(b);
    }
    details_grid->addWidget(button_frame, 3, 0);

    connect(move_up_button_, &QPushButton::clicked, this, [this] { move_item_up(); });
    connect(move_down_button_, &QPushButton::clicked, this, [this] { move_item_down(); });
    connect(move_left_button_, &QPushButton::clicked, this, [this] { move_left(); });
    connect(move_right_button_, &QPushButton::clicked, this, [this] { move_right(); });
    connect(add_button_, &QPushButton::clicked, this, [this] { add_operation(); });
    connect(edit_button_, &QPushButton::clicked, this, [this] { edit_operation(); });
    connect(delete_button_, &QPushButton::clicked, this, [this] { delete_operation(); });
    connect(copy_button_, &QPushButton::clicked, this, [this] { copy_operation(); });
    connect(cancel_button_, &QPushButton::clicked, this, [this] { cancel_operation(); });

    paned_window_->addWidget(tree_frame_);
    paned_window_->addWidget(details_frame_);
    // The splitter puts each new pane first among its children, and screen readers take
    // the children in that order: the tree goes back in front of the board, as on the screen.
    tree_frame_->lower();
    paned_window_->setStretchFactor(0, 1);
    paned_window_->setStretchFactor(1, 1);
    paned_window_->setSizes({kTreePaneWidth, 1000});
    paned_window_->installEventFilter(this);
    root_->setCentralWidget(central);
    apply_button_texts();

    // Tab and the screen reader go as the eye does: the find bar above the tree comes
    // before it, the switch above the board before the board's columns.
    find_bar_->stackUnder(tree_);
    QWidget* const tab_order[] = {find_bar_->field(),     find_bar_->overdue_box(),   find_bar_->person_box(),
                                  find_bar_->finished_box(), tree_,                   move_up_button_,
                                  move_down_button_,      view_switch_->button(0),    view_switch_->button(1),
                                  board_pane_->list(0),   board_pane_->list(1),       board_pane_->list(2),
                                  timeline_,              move_left_button_,          move_right_button_,
                                  add_button_,            edit_button_,               delete_button_,
                                  copy_button_,           cancel_button_};
    for (std::size_t i = 0; i + 1 < std::size(tab_order); ++i) QWidget::setTabOrder(tab_order[i], tab_order[i + 1]);

    auto* ring = new FocusRing(root_);
    focus_ring_ = ring;
    connect(qApp, &QApplication::focusChanged, this, [this, ring = QPointer<FocusRing>(ring)](QWidget*, QWidget* now) {
        if (!ring) return;
        const bool framed =
            now != nullptr && (now == tree_ || now == timeline_ || board_pane_->column_of(now) >= 0);
        ring->follow(framed ? now : nullptr);
    });
}

// Screen readers name each control by the text of its translation key; the arrow buttons
// and the tree, whose visible text says nothing when read aloud, have keys of their own.
void KanbanGUI::apply_accessible_names() {
    const std::pair<QWidget*, const char*> named[] = {
        {tree_, "access_tree"},
        {move_up_button_, "access_move_up"},
        {move_down_button_, "access_move_down"},
        {move_left_button_, "access_move_left"},
        {move_right_button_, "access_move_right"},
        {board_pane_->list(0), "status_todo"},
        {board_pane_->list(1), "status_inprogress"},
        {board_pane_->list(2), "status_done"},
        {add_button_, "btn_add"},
        {edit_button_, "btn_edit"},
        {delete_button_, "btn_delete"},
        {copy_button_, "btn_copy"},
        {cancel_button_, "btn_cancel"}};
    for (const auto& [widget, key] : named) widget->setAccessibleName(get_text(key));
}

void KanbanGUI::apply_button_texts() {
    const std::pair<QPushButton*, const char*> buttons[] = {
        {add_button_, "btn_add"},         {edit_button_, "btn_edit"},
        {delete_button_, "btn_delete"},   {cancel_button_, "btn_cancel"},
        {copy_button_, "btn_copy"},       {move_up_button_, "btn_move_up"},
        {move_down_button_, "btn_move_down"}, {move_left_button_, "btn_move_left"},
        {move_right_button_, "btn_move_right"}};
    for (const auto& [button, key] : buttons) button->setText(get_text(key));
    for (QPushButton* button : {move_up_button_, move_down_button_, move_left_button_, move_right_button_}) {
        size_small_button(button);
    }
    board_pane_->set_texts({get_text("status_todo"), get_text("status_inprogress"), get_text("status_done")},
                           get_text("hint_empty_portfolio"));
    apply_accessible_names();
    update_command_states();  // the reasons in the current language
    apply_timeline_texts();
}

// The translations carry the mnemonics ("&File"); a name from elsewhere (a language's own
// name) has its "&" doubled so that it shows as written.
QString KanbanGUI::menu_label(const std::string& key) const { return get_text(key); }

void KanbanGUI::create_ribbon() {
    auto* bar = new QMenuBar(root_);
    QFont menu_font(original_font_family_, font_size());
    auto add_menu = [&](const std::string& key) {
        QMenu* menu = bar->addMenu(menu_label(key));
        menu->setFont(menu_font);
        return menu;
    };
    auto add_entry = [&](QMenu* menu, const std::string& key, const char* accel, auto handler) {
        QString label = menu_label(key);
        // Shown only; the shortcuts are bound application-wide.
        if (accel) label = with_shortcut(label, accel);
        QAction* action = menu->addAction(label);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    QMenu* file = add_menu("menu_file");
    add_entry(file, "menu_new", "Ctrl+N", [this] { new_portfolio(); });
    add_entry(file, "menu_open", "Ctrl+O", [this] { open_portfolio(); });
    recent_menu_ = file->addMenu(menu_label("menu_open_recent"));
    recent_menu_->setFont(menu_font);
    connect(recent_menu_, &QMenu::aboutToShow, this, [this] { fill_recent_menu(); });
    fill_recent_menu();
    add_entry(file, "menu_open_example", nullptr, [this] { open_example_portfolio(); });
    add_entry(file, "menu_rename", nullptr, [this] { rename_portfolio(); });
    file->addSeparator();
    add_entry(file, "menu_save", "Ctrl+S", [this] { save_portfolio(); });
    add_entry(file, "menu_save_as", "Ctrl+Shift+S", [this] { save_as_portfolio(); });
    add_entry(file, "menu_export", nullptr, [this] { export_to_excel(); });
    add_entry(file, "menu_export_timeline", nullptr, [this] { export_timeline(); });
    add_entry(file, "menu_print_timeline", nullptr, [this] { print_timeline(); });
    file->addSeparator();
    add_entry(file, "menu_exit", "Ctrl+Q", [this] { on_close(); });

    QMenu* edit = add_menu("menu_edit");
    edit->setToolTipsVisible(true);
    undo_action_ = add_entry(edit, "menu_undo", "Ctrl+Z", [this] { undo(); });
    redo_action_ = add_entry(edit, "menu_redo", "Ctrl+Y", [this] { redo(); });
    edit->addSeparator();
    move_to_action_ = add_entry(edit, "menu_move_to", nullptr, [this] { move_to_operation(); });
    add_entry(edit, "menu_find", "Ctrl+F", [this] { find_bar_->focus_field(); });

    add_view_menu(bar, menu_font);

    QMenu* options = add_menu("menu_options");
    add_entry(options, "menu_set_font", nullptr, [this] { open_font_size_popup(); });
    QMenu* language = options->addMenu(menu_label("menu_language"));
    language->setFont(menu_font);
    // The current language is the checked entry of one exclusive group: its mark is drawn
    // in the menu's own column, so every name starts at the same place whatever the font.
    auto* language_group = new QActionGroup(language);
    language_group->setExclusive(true);
    for (const auto& [code, name] : language_options_) {
        const std::string chosen = code;
        QAction* action = language->addAction(QString::fromStdString(name).replace('&', "&&"));
        action->setCheckable(true);
        action->setChecked(code == current_language());
        language_group->addAction(action);
        connect(action, &QAction::triggered, this, [this, chosen] { set_language(chosen); });
    }

    add_help_menu(bar, menu_font);

    root_->setMenuBar(bar);  // deletes the previous bar
    // First among the window's children, as on the screen: screen readers go through the
    // children in their order, and a bar made later would come after the board.
    bar->lower();
    bar->adjustSize();
    update_command_states();  // the new Edit entries follow the selection and the history
}

void KanbanGUI::open_menu_bar() {
    QMenuBar* bar = root_->menuBar();
    if (bar == nullptr || bar->actions().isEmpty() || !root_->isActiveWindow()) return;
    bar->setActiveAction(bar->actions().first());
}

void KanbanGUI::create_status_ribbon() {
    auto* frame = new QFrame(root_);
    frame->setFrameShape(QFrame::NoFrame);
    status_frame_ = frame;
    auto* layout = new QGridLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setColumnStretch(0, 1);
    status_ribbon_label_ = new QLabel(get_text("statribbon_ready"), frame);
    status_ribbon_label_->setObjectName("status_ribbon_label");
    status_ribbon_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_ribbon_label_->setContentsMargins(5, 5, 5, 5);
    // A long message is cut at the window's edge; it never widens the window.
    status_ribbon_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_ribbon_label_->setMinimumWidth(0);
    status_ribbon_label_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_ribbon_label_, 0, 0);
}

QString KanbanGUI::status_text() const { return status_ribbon_label_->text(); }

void KanbanGUI::update_status(const QString& message, int duration) {
    status_reset_job_.stop();
    status_ribbon_label_->setText(elide_for_display(message, DISPLAY_MESSAGE_LIMIT));
    status_reset_job_.start(duration);
}

void KanbanGUI::reset_status_ribbon() {
    status_reset_job_.stop();
    status_ribbon_label_->setText(get_text("statribbon_ready"));
}

void KanbanGUI::set_initial_pane_position(int width) {
    if (initial_pane_positioned_ != PanePlacement::Waiting) return;  // the handle repaints its own line
    if ((width < 0 ? paned_window_->width() : width) > 500) {
        initial_pane_positioned_ = PanePlacement::Pending;
        initial_pane_job_.start(100);
    }
}

// Until the first split is made, and unless the user has moved the divider, the tree pane
// keeps its requested width as far as the board's minimum width allows.
void KanbanGUI::keep_requested_tree_width() {
    if (initial_pane_positioned_ == PanePlacement::Done || pane_moved_by_user_ || paned_window_->count() < 2) return;
    const int space = paned_window_->width() - paned_window_->handleWidth();
    const int tree_width = std::max(kTreePaneMinimum, std::min(kTreePaneWidth, space - kBoardPaneMinimum));
    const QList<int> sizes{tree_width, std::max(0, space - tree_width)};
    if (paned_window_->sizes() != sizes) paned_window_->setSizes(sizes);
}

void KanbanGUI::apply_initial_pane_position() {
    const int width = paned_window_->width();
    if (width > 1) {
        int x = static_cast<int>(width * 0.33);
        // Where the user left it, as far as both panes keep their least widths.
        if (restored_divider_) {
            const int widest = width - paned_window_->handleWidth() - kBoardPaneMinimum;
            x = std::clamp(*restored_divider_, kTreePaneMinimum, std::max(kTreePaneMinimum, widest));
        }
        paned_window_->setSizes({x, std::max(0, width - x - paned_window_->handleWidth())});
    }
    initial_pane_positioned_ = PanePlacement::Done;
}

int KanbanGUI::sash_line_x() const {
    if (paned_window_->count() < 2) return -1;
    const QSplitterHandle* handle = paned_window_->handle(1);
    return handle->x() + handle->width() / 2;
}

}  // namespace tallyloom
