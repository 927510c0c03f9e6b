// The timeline in the window: the switch between it and the board, the View menu with the
// zoom, the selection kept in step with the tree and the board, the timeline's keys, and
// its export and printing.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <functional>
#include <iostream>

#include "board_model.hpp"
#include "board_pane.hpp"
#include "display_text.hpp"
#include "kanban_gui.hpp"
#include "path_text.hpp"
#include "timeline_export.hpp"
#include "timeline_view.hpp"
#include "tree_rows_model.hpp"
#include "tree_view.hpp"

namespace tallyloom {
namespace {

constexpr int kBoardPage = 0;
constexpr int kTimelinePage = 1;

const std::pair<TimelineZoom, const char*> kZoomLevels[] = {
    {TimelineZoom::Days, "zoom_days"},
    {TimelineZoom::Weeks, "zoom_weeks"},
    {TimelineZoom::Months, "zoom_months"},
    {TimelineZoom::Quarters, "zoom_quarters"},
};

// Ctrl+1 and Ctrl+2 switch between board and timeline, Ctrl+plus and Ctrl+minus zoom the
// timeline, wherever the keyboard focus is in the main window.
class ViewKeys : public QObject {
public:
    explicit ViewKeys(KanbanGUI* gui) : QObject(gui), gui_(gui) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != gui_->root()) return false;
        if (QApplication::activeModalWidget() != nullptr) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (mods != Qt::ControlModifier) return false;
        std::function<void()> action;
        switch (key->key()) {
            case Qt::Key_1: action = [this] { gui_->show_board(); }; break;
            case Qt::Key_2: action = [this] { gui_->show_timeline(); }; break;
            case Qt::Key_Plus:
            case Qt::Key_Equal:
                if (gui_->timeline_shown()) action = [this] { gui_->timeline()->zoom_by(-1); };
                break;
            case Qt::Key_Minus:
                if (gui_->timeline_shown()) action = [this] { gui_->timeline()->zoom_by(+1); };
                break;
            default: break;
        }
        if (!action) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        action();
        return true;
    }

private:
    KanbanGUI* gui_;
};

}  // namespace

QWidget* KanbanGUI::build_timeline(QWidget* frame) {
    auto* holder = new QWidget(frame);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    // The two-way switch: Board | Timeline.
    auto* switch_row = new QWidget(holder);
    auto* switch_layout = new QHBoxLayout(switch_row);
    switch_layout->setContentsMargins(0, 0, 0, 0);
    switch_layout->setSpacing(0);
    view_switch_ = new QButtonGroup(switch_row);
    view_switch_->setExclusive(true);
    for (int page : {kBoardPage, kTimelinePage}) {
        auto* button = new QPushButton(switch_row);
        button->setCheckable(true);
        button->setChecked(page == kBoardPage);
        button->setObjectName(page == kBoardPage ? "view_board_button" : "view_timeline_button");
        view_switch_->addButton(button, page);
        switch_layout->addWidget(button);
    }
    switch_layout->addStretch(1);
    column->addWidget(switch_row);

    view_stack_ = new QStackedWidget(holder);
    column->addWidget(view_stack_, 1);
    board_pane_->setParent(view_stack_);
    view_stack_->addWidget(board_pane_);
    // The timeline follows the session after the tree's rows, so a new item's branch is
    // settled before the timeline asks whether it is open.
    timeline_ = new TimelineView(session(), [this](const BaseItem& item) { return tree_rows_->is_open(&item); },
                                 view_stack_);
    view_stack_->addWidget(timeline_);
    connect(view_switch_, &QButtonGroup::idClicked, this,
            [this](int page) { page == kTimelinePage ? show_timeline() : show_board(); });

    // The tree: its focus is what the timeline shows; its branches open and close rows.
    connect(tree_, &TreeView::current_node_changed, this, [this](Node* node) {
        timeline_->clear_selection();
        timeline_->set_focus(node);
    });
    connect(tree_rows_.get(), &TreeRowsModel::branch_toggled, this, [this](const QModelIndex& row, bool) {
        Node* node = tree_rows_->node_at(row);
        if (node != nullptr && node->kind() != NodeKind::Portfolio) timeline_->rows().sync_branch(static_cast<BaseItem&>(*node));
    });
    follow_board_selection();

    // A row chosen on the timeline is the selected item everywhere: its card on the board
    // when it is one of the focused node's children.
    connect(timeline_, &TimelineView::item_chosen, this, [this](BaseItem* item) {
        if (item->parent() == focused_node()) {
            board_pane_->select(item->id());
        } else {
            board_pane_->clear_selection();
            timeline_->select(item->id());
            update_command_states();  // the row is the selected item now
        }
        if (timeline_shown()) timeline_->setFocus();
    });
    connect(timeline_, &TimelineView::item_activated, this, [this] { edit_operation(); });
    timeline_->installEventFilter(this);  // the board's keys act on the timeline's row too
    qApp->installEventFilter(new ViewKeys(this));
    apply_timeline_texts();
    return holder;
}

void KanbanGUI::follow_board_selection() {
    for (int c = 0; c < 3; ++c) {
        QListView* list = board_pane_->list(c);
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
            if (BaseItem* card = board_pane_->selected_item()) timeline_->select(card->id());
        });
    }
    connect(board_pane_, &BoardPane::selection_cleared, this, [this] { timeline_->clear_selection(); });
}

bool KanbanGUI::timeline_shown() const { return view_stack_ != nullptr && view_stack_->currentIndex() == kTimelinePage; }

void KanbanGUI::show_board() {
    view_stack_->setCurrentIndex(kBoardPage);
    view_switch_->button(kBoardPage)->setChecked(true);
    // A row below the focused node's children has no card: the tree's node is the target again.
    if (BaseItem* card = board_pane_->selected_item()) {
        board_pane_->select(card->id());
    } else if (Node* focused = focused_node()) {
        select_tree_object(focused);
    }
}

void KanbanGUI::show_timeline() {
    view_stack_->setCurrentIndex(kTimelinePage);
    view_switch_->button(kTimelinePage)->setChecked(true);
    timeline_->show_selected();
    timeline_->setFocus();
}

void KanbanGUI::apply_timeline_texts() {
    if (timeline_ == nullptr) return;
    for (const auto& [page, key] : {std::pair{kBoardPage, "view_board"}, std::pair{kTimelinePage, "view_timeline"}}) {
        view_switch_->button(page)->setText(get_text(key));
        view_switch_->button(page)->setAccessibleName(get_text(key));
    }
    timeline_->setAccessibleName(get_text("view_timeline"));
    TimelineTexts texts;
    texts.no_dates = get_text("timeline_no_dates");
    texts.quarter = [this](int quarter) { return format_text("timeline_quarter", {{"quarter", std::to_string(quarter)}}); };
    timeline_->set_texts(texts, QLocale(QString::fromStdString(current_language())));
}

void KanbanGUI::add_view_menu(QMenuBar* bar, const QFont& menu_font) {
    QMenu* view = bar->addMenu(menu_label("menu_view"));
    view->setFont(menu_font);
    auto* views = new QActionGroup(view);
    QAction* board_entry = view->addAction(with_shortcut(menu_label("menu_view_board"), "Ctrl+1"));
    QAction* timeline_entry = view->addAction(with_shortcut(menu_label("menu_view_timeline"), "Ctrl+2"));
    for (QAction* entry : {board_entry, timeline_entry}) {
        entry->setCheckable(true);
        views->addAction(entry);
    }
    connect(board_entry, &QAction::triggered, this, [this] { show_board(); });
    connect(timeline_entry, &QAction::triggered, this, [this] { show_timeline(); });
    view->addSeparator();

    QMenu* zoom = view->addMenu(menu_label("menu_zoom"));
    zoom->setFont(menu_font);
    QAction* zoom_in = zoom->addAction(with_shortcut(menu_label("zoom_in"), "Ctrl++"));
    QAction* zoom_out = zoom->addAction(with_shortcut(menu_label("zoom_out"), "Ctrl+-"));
    connect(zoom_in, &QAction::triggered, this, [this] { timeline_->zoom_by(-1); });
    connect(zoom_out, &QAction::triggered, this, [this] { timeline_->zoom_by(+1); });
    zoom->addSeparator();
    auto* levels = new QActionGroup(zoom);
    std::vector<std::pair<QAction*, TimelineZoom>> level_entries;
    for (const auto& [level, key] : kZoomLevels) {
        QAction* entry = zoom->addAction(menu_label(key));
        entry->setCheckable(true);
        levels->addAction(entry);
        const TimelineZoom chosen = level;
        connect(entry, &QAction::triggered, this, [this, chosen] {
            timeline_->set_zoom(chosen);
            show_timeline();
        });
        level_entries.emplace_back(entry, level);
    }
    // The marks show the state when the menu opens; the bar is rebuilt on other occasions.
    connect(view, &QMenu::aboutToShow, this, [this, board_entry, timeline_entry] {
        (timeline_shown() ? timeline_entry : board_entry)->setChecked(true);
    });
    connect(zoom, &QMenu::aboutToShow, this, [this, level_entries] {
        for (const auto& [entry, level] : level_entries) entry->setChecked(level == timeline_->zoom());
    });
}

// ---- export and printing ---------------------------------------------------------------------

void KanbanGUI::export_timeline() {
    const auto [folder, excel_name] = export_dialog_options();
    // The workbook's suggested name, as a picture.
    const QString name = QFileInfo(path_text(excel_name)).completeBaseName() + ".png";
    const QStringList types{get_text("filetype_png") + " (*.png)", get_text("filetype_pdf") + " (*.pdf)"};
    const DialogService::SaveFileAnswer chosen =
        dialogs_->save_file_of_type(root_, get_text("title_export_timeline"), path_text(folder), name, types);
    if (chosen.path.isEmpty()) return;
    // A name without an extension gets the chosen type's. An extension of one of the types
    // decides what is written; with any other the name stays as typed and the chosen type
    // is written.
    const int type = file_type_of(chosen.path, types, chosen.type);
    write_timeline(with_file_type_extension(chosen.path, types, type), type == 1);
}

bool KanbanGUI::write_timeline(const QString& path) {
    return write_timeline(path, QFileInfo(path).suffix().compare("pdf", Qt::CaseInsensitive) == 0);
}

bool KanbanGUI::write_timeline(const QString& path, bool pdf) {
    TimelinePaintContext context = timeline_->paint_context(timeline_->palette());
    context.selected_row = -1;
    // The whole file is made in memory first and then replaces the old one in one step,
    // as every file the program writes.
    QByteArray bytes;
    if (pdf) {
        // Paper is white: the pages take the light palette whatever the window's theme.
        context.colours = timeline_colours(QApplication::style()->standardPalette());
        bytes = timeline_pdf(context, timeline_->span());
    } else {
        const QImage image = timeline_image(context, timeline_->span());
        if (image.isNull()) {
            dialogs_->error(root_, get_text("title_error"), get_text("error_timeline_too_large"));
            return false;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) bytes.clear();
    }
    std::string reason = pdf ? "the PDF could not be made" : "the picture could not be made";
    if (bytes.isEmpty() || !write_export_file(path, bytes, &reason)) {
        std::cout << "Could not write the timeline to " << path.toStdString() << ": " << reason << std::endl;
        dialogs_->error(root_, get_text("title_error"), format_text("error_timeline_export", {{"path", path.toStdString()}}));
        return false;
    }
    update_status(format_text("status_timeline_exported", {{"path", path.toStdString()}}));
    return true;
}

void KanbanGUI::print_timeline() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    if (!dialogs_->print_setup(root_, printer)) return;
    TimelinePaintContext context = timeline_->paint_context(QApplication::style()->standardPalette());
    paint_timeline_pages(printer, context, timeline_->span());
}

}  // namespace tallyloom
