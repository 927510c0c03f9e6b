#include "drag_controller.hpp"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <limits>

#include "board_model.hpp"
#include "kanban_gui.hpp"
#include "structure.hpp"
#include "tree_view.hpp"

namespace tallyloom {
namespace {

// The drag's data names no item: the item travels in the controller, and only drags of
// this window carry this type.
const QString kItemMime = QStringLiteral("application/x-tallyloom-item");

constexpr int kLineThickness = 4;
constexpr int kScrollMargin = 16;  // a drag this close to a view's edge scrolls it
constexpr int kPictureOffset = 14;

// A mark over a view that shows where a drop would land: seen only, never under the
// pointer or the focus.
class DropMark : public QWidget {
public:
    DropMark(QWidget* parent, const char* name) : QWidget(parent) {
        setObjectName(QString::fromLatin1(name));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
};

// A line across the view with a small tick at each end, in the highlight colour.
class DropLine : public DropMark {
public:
    explicit DropLine(QWidget* parent) : DropMark(parent, "drop_indicator") {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor colour = palette().color(QPalette::Highlight);
        const int mid = height() / 2;
        p.fillRect(QRect(0, mid - 1, width(), 3), colour);
        p.fillRect(QRect(0, 0, 2, height()), colour);
        p.fillRect(QRect(width() - 2, 0, 2, height()), colour);
    }
};

// A frame around the row a dragged item would go under: it lands inside, not between rows.
class DropFrame : public DropMark {
public:
    explicit DropFrame(QWidget* parent) : DropMark(parent, "drop_frame") {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// Shows `mark` over `viewport` at `place`, or hides it for an empty place.
void place_mark(QWidget* mark, QWidget* viewport, const QRect& place) {
    if (place.isEmpty()) {
        mark->hide();
        return;
    }
    if (mark->parentWidget() != viewport) mark->setParent(viewport);
    mark->setGeometry(place);
    mark->show();
    mark->raise();
}

// The line of the drop indicator across `viewport` at height `y`.
QRect line_at(const QWidget* viewport, int left, int y) {
    return QRect(left, y - kLineThickness / 2 - 1, std::max(8, viewport->width() - left - 4), kLineThickness + 2);
}

}  // namespace

DragController::DragController(KanbanGUI& gui) : QObject(&gui), gui_(gui) {
    run_drag = [](QDrag& drag) { return drag.exec(Qt::MoveAction, Qt::MoveAction); };
    indicator_ = new DropLine(gui_.tree()->viewport());
    frame_ = new DropFrame(gui_.tree()->viewport());
    gui_.tree()->viewport()->setAcceptDrops(true);
    gui_.tree()->viewport()->installEventFilter(this);
    for (int c = 0; c < 3; ++c) {
        gui_.board_list(c)->viewport()->setAcceptDrops(true);
        gui_.board_list(c)->viewport()->installEventFilter(this);
    }
}

int DragController::column_of(const QObject* viewport) const {
    for (int c = 0; c < 3; ++c) {
        if (viewport == gui_.board_list(c)->viewport()) return c;
    }
    return -1;
}

BaseItem* DragController::dragged_item() const {
    if (!drag_ || !drag_->started || drag_->generation != gui_.session().generation()) return nullptr;
    // Gone when a command deleted it while the drag was under way.
    return gui_.session().find_item(drag_->item);
}

bool DragController::eventFilter(QObject* watched, QEvent* event) {
    auto* viewport = qobject_cast<QWidget*>(watched);
    if (viewport == nullptr) return false;
    TreeView* tree = gui_.tree();
    const bool on_tree = viewport == tree->viewport();
    const int column = column_of(viewport);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            drag_.reset();
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::NoModifier) return false;
            const QPoint pos = mouse->position().toPoint();
            DragState drag;
            drag.viewport = viewport;
            drag.press = pos;
            drag.generation = gui_.session().generation();
            drag.column = column;
            if (on_tree) {
                // A press on the portfolio's node drags nothing, but it too keeps the
                // pointer from selecting other nodes on its way (the board would not follow).
                const QModelIndex row = tree->indexAt(pos);
                if (!row.isValid() || tree->arrow_rect(row).contains(pos)) return false;
                drag.item = id_of(gui_.tree_rows().node_at(row));
            } else if (column >= 0) {
                const BaseItem* card = gui_.board().column(column).item_at(gui_.board_list(column)->indexAt(pos));
                if (card == nullptr) return false;
                drag.item = card->id();
            } else {
                return false;
            }
            drag_ = drag;
            return false;  // the view selects the pressed row as usual
        }
        case QEvent::MouseMove: {
            if (!drag_ || drag_->started || drag_->viewport != viewport) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!(mouse->buttons() & Qt::LeftButton)) {
                drag_.reset();
                return false;
            }
            // Until the drag starts the pointer selects nothing else: the press chose the row.
            if (drag_->item != 0 &&
                (mouse->position().toPoint() - drag_->press).manhattanLength() >= QApplication::startDragDistance()) {
                start_drag();
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (drag_ && !drag_->started) drag_.reset();
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* move = static_cast<QDragMoveEvent*>(event);
            // A card lands in a column or under a tree node; a tree node only in the tree.
            const bool ours = dragged_item() != nullptr && move->mimeData()->hasFormat(kItemMime) &&
                              (on_tree || (drag_->column >= 0 && column >= 0));
            if (!ours) {
                if (indicator_->parentWidget() == viewport) indicator_->hide();
                if (frame_->parentWidget() == viewport) frame_->hide();
                take_back_why();
                move->ignore();
                return true;
            }
            const QPoint pos = move->position().toPoint();
            // Near the top or bottom edge the view scrolls, so a far place can be reached.
            if (auto* view = qobject_cast<QAbstractItemView*>(viewport->parentWidget())) {
                QScrollBar* bar = view->verticalScrollBar();
                if (pos.y() < kScrollMargin) bar->setValue(bar->value() - bar->singleStep());
                if (pos.y() > viewport->height() - kScrollMargin) bar->setValue(bar->value() + bar->singleStep());
            }
            const Plan plan = plan_drop(viewport, pos);
            show_indicator(viewport, plan.line);
            show_frame(viewport, plan.frame);
            say_why(plan.drop);
            // Refused places take the drop too, so that it can say why nothing happens.
            move->setDropAction(Qt::MoveAction);
            move->accept();
            return true;
        }
        case QEvent::DragLeave:
            if (indicator_->parentWidget() == viewport) indicator_->hide();
            if (frame_->parentWidget() == viewport) frame_->hide();
            take_back_why();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            hide_marks();
            take_back_why();
            if (dragged_item() == nullptr || !drop->mimeData()->hasFormat(kItemMime)) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::MoveAction);
            drop->accept();
            drop_at(viewport, drop->position().toPoint());
            return true;
        }
        default:
            return false;
    }
}

void DragController::start_drag() {
    drag_->started = true;
    QWidget* viewport = drag_->viewport;
    QRect row;
    if (drag_->column >= 0) {
        QListView* list = gui_.board_list(drag_->column);
        const QModelIndex card = list->indexAt(drag_->press);
        if (card.isValid()) row = list->visualRect(card);
    } else {
        const QModelIndex node = gui_.tree()->indexAt(drag_->press);
        if (node.isValid()) row = gui_.tree()->visualRect(node);
    }
    auto* data = new QMimeData;
    data->setData(kItemMime, QByteArray());
    if (const BaseItem* item = gui_.session().find_item(drag_->item)) {
        data->setText(drag_->column >= 0 ? Board::card_text(*item) : QString::fromStdString(item->title));
    }
    auto* drag = new QDrag(viewport);
    drag->setMimeData(data);
    row = row.intersected(viewport->rect());
    if (!row.isEmpty()) {
        // The row's picture hangs below and right of the pointer, clear of the drop line.
        drag->setPixmap(viewport->grab(row));
        drag->setHotSpot(QPoint(-kPictureOffset, -kPictureOffset));
    }
    run_drag(*drag);
    hide_marks();
    take_back_why();
    drag->deleteLater();
    drag_.reset();
}

void DragController::show_indicator(QWidget* viewport, const QRect& line) { place_mark(indicator_, viewport, line); }

void DragController::show_frame(QWidget* viewport, const QRect& frame) { place_mark(frame_, viewport, frame); }

void DragController::hide_marks() {
    indicator_->hide();
    frame_->hide();
}

void DragController::say_why(const DropPlan& drop) {
    if (drop.kind != DropPlan::Kind::Refused || drop.message.empty()) {
        take_back_why();
        return;
    }
    const QString why = gui_.message_text(drop.message);
    if (!why_shown_.isEmpty() && gui_.status_text() == why_shown_ && why_shown_ == why) return;
    // Held for as long as the pointer stays there, however long that is.
    gui_.update_status(why, std::numeric_limits<int>::max());
    why_shown_ = gui_.status_text();
}

void DragController::take_back_why() {
    if (why_shown_.isEmpty()) return;
    // Unless something else has been said meanwhile.
    if (gui_.status_text() == why_shown_) gui_.reset_status_ribbon();
    why_shown_.clear();
}

DragController::Plan DragController::plan_drop(const QWidget* viewport, const QPoint& pos) {
    Plan plan;
    BaseItem* item = dragged_item();
    if (item == nullptr) return plan;
    Session& session = gui_.session();
    const ItemId id = item->id();

    if (drag_->column >= 0 && viewport != gui_.tree()->viewport()) {
        const int column = column_of(viewport);
        if (column < 0) return plan;
        const QListView* list = gui_.board_list(column);
        const BoardColumn& cards = gui_.board().column(column);
        const int count = cards.rowCount();
        // The gap above `row` (below the last card for the count of rows).
        auto gap_line = [&](int row) {
            int y = 2;
            if (row < count) {
                y = list->visualRect(cards.index(row)).top();
            } else if (count > 0) {
                y = list->visualRect(cards.index(count - 1)).bottom() + 1;
            }
            return line_at(viewport, 4, std::max(2, y));
        };
        if (column != drag_->column) {
            plan.drop = plan_column_drop(session, id, drag_->column, column);
            if (plan.drop.kind == DropPlan::Kind::Refused) return plan;
            // The card takes its place among the column's cards by the order of the siblings.
            int row = 0;
            while (row < count && cards.item_at(row)->row() < item->row()) ++row;
            plan.line = gap_line(row);
            return plan;
        }
        // Within its column: before the first card whose middle is below the pointer.
        int row = 0;
        while (row < count && list->visualRect(cards.index(row)).center().y() < pos.y()) ++row;
        plan.line = gap_line(row);
        // Just above or below its own card it stays where it is.
        if ((row < count && cards.item_at(row) == item) || (row > 0 && cards.item_at(row - 1) == item)) return plan;
        plan.drop = row < count ? plan_reorder(session, id, cards.item_at(row)->id())
                                : plan_reorder_after(session, id, cards.item_at(row - 1)->id());
        return plan;
    }

    TreeView* tree = gui_.tree();
    TreeRowsModel& rows = gui_.tree_rows();
    if (viewport != tree->viewport()) return plan;
    const bool from_card = drag_->column >= 0;
    // A card's own row may be hidden in a closed branch: it can still go under a node.
    const QModelIndex own = rows.index_of(item);
    if (!own.isValid() && !from_card) return plan;
    QModelIndex target = tree->indexAt(QPoint(0, pos.y()));
    bool below = false;
    if (!target.isValid()) {
        // Under the last row: after it.
        target = rows.index(rows.rowCount() - 1, 0);
        below = true;
    }
    if (!target.isValid()) return plan;
    const QRect target_rect = tree->visualRect(target);
    // The middle of a row means onto it, its upper and lower quarters between rows. A card
    // has no place between the tree's rows: anywhere on a row means onto it.
    const int quarter = target_rect.height() / 4;
    const bool onto = !below && (from_card || (pos.y() > target_rect.top() + quarter &&
                                               pos.y() < target_rect.bottom() - quarter));
    below = below || pos.y() >= target_rect.center().y();
    const Node* target_node = rows.node_at(target);
    const bool upwards = own.isValid() && target.row() < own.row();
    plan.drop = plan_tree_drop(session, id, id_of(target_node), below, upwards, onto);
    if (plan.drop.kind == DropPlan::Kind::Refused) return plan;
    if (plan.drop.kind == DropPlan::Kind::Reparent) {
        plan.frame = QRect(0, target_rect.top(), std::max(8, viewport->width() - 2), target_rect.height());
        return plan;
    }
    if (!own.isValid()) return plan;
    // The sibling whose branch holds the target row: the line goes above it, or below
    // everything its branch shows.
    const Node* sibling = target_node;
    while (sibling != nullptr && sibling->parent() != item->parent()) sibling = sibling->parent();
    if (sibling == nullptr) return plan;
    const QModelIndex sibling_row = rows.index_of(sibling);
    const int left = tree->arrow_rect(sibling_row).left();
    if (sibling != target_node || below) {
        const QRect last = tree->visualRect(rows.index(rows.last_row_of(sibling), 0));
        plan.line = line_at(viewport, left, last.bottom() + 1);
    } else {
        plan.line = line_at(viewport, left, target_rect.top());
    }
    return plan;
}

void DragController::drop_at(QWidget* viewport, const QPoint& pos) {
    const Plan plan = plan_drop(viewport, pos);
    BaseItem* item = dragged_item();
    if (item == nullptr) return;
    const bool from_card = drag_->column >= 0;
    // A tree node dropped keeps the tree's focus where it was. Taken before the drop: the
    // tree shows a move as its rows leaving and coming back, which moves its current row.
    const ItemId focused = id_of(gui_.focused_node());
    CommandResult result = apply_drop(gui_.session(), item->id(), plan.drop);
    if (result.done() && (!from_card || plan.drop.kind == DropPlan::Kind::Reparent)) {
        // Moved under another node, a card leaves the board as it was; the tree keeps its focus.
        result.in_tree = true;
        result.select = focused;
    }
    gui_.present(result);
}

}  // namespace tallyloom
