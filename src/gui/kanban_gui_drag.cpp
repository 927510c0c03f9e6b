// Drag and drop on the board and in the tree, and the tree's branches as the user left
// them. Every drop runs the command of a button: a card dropped in another column moves
// as the left and right buttons move it, a card or a node dropped among its siblings is
// reordered as the up and down buttons reorder it, with their refusals and messages and
// one undo step.
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>

#include "hierarchy.hpp"
#include "kanban_gui.hpp"

namespace tallyloom {
namespace {

// The drag's data names no item: the item travels in the controller, and only drags of
// this window carry this type.
const QString kItemMime = QStringLiteral("application/x-tallyloom-item");

constexpr int kLineThickness = 4;
constexpr int kScrollMargin = 16;  // a drag this close to a view's edge scrolls it
constexpr int kPictureOffset = 14;

// A line across the view with a small tick at each end, in the highlight colour.
class DropLine : public QWidget {
public:
    explicit DropLine(QWidget* parent) : QWidget(parent) {
        setObjectName("drop_indicator");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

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

class DragFilter : public QObject {
public:
    DragFilter(QObject* parent, std::function<bool(QObject*, QEvent*)> handler)
        : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return handler_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> handler_;
};

int state_key(const BaseItem& item) { return item.status * 2 + (item.cancelled ? 1 : 0); }

bool has_children(const BaseItem& item) {
    const ItemList* children = item.child_list();
    return children != nullptr && !children->empty();
}

std::ptrdiff_t position_in(const ItemList& list, const BaseItem* item) {
    auto it = std::find_if(list.begin(), list.end(), [item](const ItemPtr& p) { return p.get() == item; });
    return it == list.end() ? -1 : it - list.begin();
}

// The line of the drop indicator across `viewport` at height `y`.
QRect line_at(const QWidget* viewport, int left, int y) {
    return QRect(left, y - kLineThickness / 2 - 1, std::max(8, viewport->width() - left - 4), kLineThickness + 2);
}

// The last row shown of `node`'s sub-tree: the node itself when it is closed.
QTreeWidgetItem* last_visible_row(QTreeWidgetItem* node) {
    while (node->isExpanded() && node->childCount() > 0) node = node->child(node->childCount() - 1);
    return node;
}

}  // namespace

void KanbanGUI::install_drag_and_drop() {
    if (!run_drag) run_drag = [](QDrag& drag) { return drag.exec(Qt::MoveAction, Qt::MoveAction); };
    auto* filter = new DragFilter(this, [this](QObject* watched, QEvent* event) {
        return handle_drag_event(watched, event);
    });
    drop_indicator = new DropLine(tree->viewport());
    tree->viewport()->setAcceptDrops(true);
    tree->viewport()->installEventFilter(filter);
    for (QListWidget* list : kanban_lists) {
        list->viewport()->setAcceptDrops(true);
        list->viewport()->installEventFilter(filter);
    }
}

BaseItem* KanbanGUI::dragged_item() const {
    if (!_drag || !_drag->started || _drag->generation != _portfolio_generation) return nullptr;
    // Gone when a command deleted it while the drag was under way.
    return child_to_parent.contains(_drag->item) ? _drag->item : nullptr;
}

bool KanbanGUI::handle_drag_event(QObject* watched, QEvent* event) {
    auto* viewport = qobject_cast<QWidget*>(watched);
    if (viewport == nullptr) return false;
    const bool on_tree = viewport == tree->viewport();
    int column = -1;
    for (int c = 0; c < 3; ++c) {
        if (viewport == kanban_lists[c]->viewport()) column = c;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            _drag.reset();
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || mouse->modifiers() != Qt::NoModifier) return false;
            const QPoint pos = mouse->position().toPoint();
            DragState drag;
            drag.viewport = viewport;
            drag.press = pos;
            drag.generation = _portfolio_generation;
            drag.column = column;
            if (on_tree) {
                // A press on the portfolio's node drags nothing, but it too keeps the
                // pointer from selecting other nodes on its way (the board would not follow).
                Node* object = tree_object(tree->itemAt(pos));
                if (object == nullptr) return false;
                if (object->kind() != NodeKind::Portfolio) drag.item = static_cast<BaseItem*>(object);
            } else if (column >= 0) {
                const QListWidgetItem* card = kanban_lists[column]->itemAt(pos);
                if (card == nullptr) return false;
                auto it = kanban_item_to_object.find(card->text().toStdString());
                if (it == kanban_item_to_object.end()) return false;
                drag.item = it->second;
                drag.card_text = card->text();
            } else {
                return false;
            }
            _drag = drag;
            return false;  // the view selects the pressed row as usual
        }
        case QEvent::MouseMove: {
            if (!_drag || _drag->started || _drag->viewport != viewport) return false;
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!(mouse->buttons() & Qt::LeftButton)) {
                _drag.reset();
                return false;
            }
            // Until the drag starts the pointer selects nothing else: the press chose the row.
            if (_drag->item != nullptr &&
                (mouse->position().toPoint() - _drag->press).manhattanLength() >= QApplication::startDragDistance()) {
                start_drag();
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (_drag && !_drag->started) _drag.reset();
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* move = static_cast<QDragMoveEvent*>(event);
            BaseItem* item = dragged_item();
            const bool ours = item != nullptr && move->mimeData()->hasFormat(kItemMime) &&
                              (_drag->column >= 0 ? column >= 0 : on_tree);
            if (!ours) {
                if (drop_indicator->parentWidget() == viewport) drop_indicator->hide();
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
            show_drop_indicator(viewport, plan_drop(viewport, pos).line);
            // Refused places take the drop too, so that it can say why nothing happens.
            move->setDropAction(Qt::MoveAction);
            move->accept();
            return true;
        }
        case QEvent::DragLeave:
            if (drop_indicator->parentWidget() == viewport) drop_indicator->hide();
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            drop_indicator->hide();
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

void KanbanGUI::start_drag() {
    _drag->started = true;
    QWidget* viewport = _drag->viewport;
    QRect row;
    if (_drag->column >= 0) {
        QListWidget* list = kanban_lists[_drag->column];
        if (QListWidgetItem* card = list->itemAt(_drag->press)) row = list->visualItemRect(card);
    } else if (QTreeWidgetItem* node = tree->itemAt(_drag->press)) {
        row = tree->visualItemRect(node);
    }
    auto* data = new QMimeData;
    data->setData(kItemMime, QByteArray());
    data->setText(_drag->column >= 0 ? _drag->card_text : QString::fromStdString(_drag->item->title));
    auto* drag = new QDrag(viewport);
    drag->setMimeData(data);
    row = row.intersected(viewport->rect());
    if (!row.isEmpty()) {
        // The row's picture hangs below and right of the pointer, clear of the drop line.
        drag->setPixmap(viewport->grab(row));
        drag->setHotSpot(QPoint(-kPictureOffset, -kPictureOffset));
    }
    run_drag(*drag);
    drop_indicator->hide();
    drag->deleteLater();
    _drag.reset();
}

void KanbanGUI::show_drop_indicator(QWidget* viewport, const QRect& line) {
    if (line.isEmpty()) {
        drop_indicator->hide();
        return;
    }
    if (drop_indicator->parentWidget() != viewport) drop_indicator->setParent(viewport);
    drop_indicator->setGeometry(line);
    drop_indicator->show();
    drop_indicator->raise();
}

KanbanGUI::DropPlan KanbanGUI::plan_drop(const QWidget* viewport, const QPoint& pos) {
    DropPlan plan;
    BaseItem* item = dragged_item();
    if (item == nullptr) return plan;
    const ChildList sibling_list = siblings_of(*item);
    const ItemList& siblings = *sibling_list;
    const std::ptrdiff_t index = position_in(siblings, item);
    if (index < 0) return plan;
    // The sibling that would follow `item` once it stands after `after` (null: the first).
    auto following = [&](const BaseItem* after) -> const BaseItem* {
        std::ptrdiff_t i = after == nullptr ? 0 : position_in(siblings, after) + 1;
        if (i < static_cast<std::ptrdiff_t>(siblings.size()) && siblings[i].get() == item) ++i;
        return i < static_cast<std::ptrdiff_t>(siblings.size()) ? siblings[i].get() : nullptr;
    };
    // A reorder that leaves the item where it is does nothing, but the line still shows
    // that the item stays.
    auto reorder = [&](const BaseItem* before) {
        const BaseItem* now_before = index + 1 < static_cast<std::ptrdiff_t>(siblings.size()) ? siblings[index + 1].get() : nullptr;
        plan.kind = before == now_before || before == item ? DropPlan::Kind::Nothing : DropPlan::Kind::Reorder;
        plan.before = before;
    };

    if (_drag->column >= 0) {
        int column = -1;
        for (int c = 0; c < 3; ++c) {
            if (viewport == kanban_lists[c]->viewport()) column = c;
        }
        if (column < 0) return plan;
        const QListWidget* list = kanban_lists[column];
        auto item_at = [&](int row) -> const BaseItem* {
            auto it = kanban_item_to_object.find(list->item(row)->text().toStdString());
            return it != kanban_item_to_object.end() ? it->second : nullptr;
        };
        // The gap above `row` (below the last card for the count of rows).
        auto gap_line = [&](int row) {
            int y = 2;
            if (row < list->count()) {
                y = list->visualItemRect(list->item(row)).top();
            } else if (list->count() > 0) {
                y = list->visualItemRect(list->item(list->count() - 1)).bottom() + 1;
            }
            return line_at(viewport, 4, std::max(2, y));
        };
        if (column != _drag->column) {
            plan.kind = DropPlan::Kind::Status;
            plan.steps = column - _drag->column;
            if (has_children(*item)) {  // the move command refuses it with this message
                plan.kind = DropPlan::Kind::Refused;
                plan.message = format_text("status_item_managed_by_children",
                                           {{"item_type", item_type_label(*item).toStdString()}});
                return plan;
            }
            // The card takes its place among the column's cards by the order of the siblings.
            int row = 0;
            while (row < list->count()) {
                const BaseItem* other = item_at(row);
                if (other != nullptr && position_in(siblings, other) > index) break;
                ++row;
            }
            plan.line = gap_line(row);
            return plan;
        }
        // Within its column: before the first card whose middle is below the pointer.
        int row = 0;
        while (row < list->count() && list->visualItemRect(list->item(row)).center().y() < pos.y()) ++row;
        plan.line = gap_line(row);
        // Just above or below its own card it stays where it is.
        if ((row < list->count() && item_at(row) == item) || (row > 0 && item_at(row - 1) == item)) return plan;
        reorder(row < list->count() ? item_at(row) : following(item_at(row - 1)));
        return plan;
    }

    if (viewport != tree->viewport()) return plan;
    QTreeWidgetItem* own = tree_node_for_object(item);
    if (own == nullptr) return plan;
    QTreeWidgetItem* target = tree->itemAt(QPoint(0, pos.y()));
    bool below = false;
    if (target == nullptr) {
        // Under the last row: after it.
        target = tree->topLevelItem(tree->topLevelItemCount() - 1);
        if (target != nullptr) target = last_visible_row(target);
        below = true;
    }
    if (target == nullptr) return plan;
    const QRect target_rect = tree->visualItemRect(target);
    below = below || pos.y() >= target_rect.center().y();
    // The sibling whose branch holds the target row; a row inside it counts as after it.
    QTreeWidgetItem* sibling = target;
    while (sibling != nullptr && sibling->parent() != own->parent()) sibling = sibling->parent();
    if (sibling == nullptr || sibling == own->parent()) {
        plan.kind = DropPlan::Kind::Refused;
        const bool upwards = target_rect.top() < tree->visualItemRect(own).top();
        plan.message = format_text(upwards ? "status_item_already_first" : "status_item_already_last",
                                   {{"item_type", item_type_label(*item).toStdString()}});
        return plan;
    }
    if (sibling != target) below = true;
    const auto* sibling_item = static_cast<const BaseItem*>(tree_object(sibling));
    if (sibling_item == nullptr) return plan;
    if (below) {
        reorder(following(sibling_item));
        plan.line = line_at(viewport, tree->visualItemRect(sibling).left(),
                            tree->visualItemRect(last_visible_row(sibling)).bottom() + 1);
    } else {
        reorder(sibling_item);
        plan.line = line_at(viewport, tree->visualItemRect(sibling).left(), target_rect.top());
    }
    return plan;
}

void KanbanGUI::drop_at(QWidget* viewport, const QPoint& pos) {
    const DropPlan plan = plan_drop(viewport, pos);
    BaseItem* item = dragged_item();
    if (item == nullptr) return;
    const bool from_card = _drag->column >= 0;
    switch (plan.kind) {
        case DropPlan::Kind::Nothing:
            break;
        case DropPlan::Kind::Status:
            select_kanban_object(item);
            move_status(plan.steps);
            break;
        case DropPlan::Kind::Refused:
            if (from_card && plan.steps != 0) {
                select_kanban_object(item);
                move_status(plan.steps);
            } else {
                update_status(plan.message);
            }
            break;
        case DropPlan::Kind::Reorder:
            reorder_item(item, plan.before, from_card);
            break;
    }
}

void KanbanGUI::reorder_item(BaseItem* item, const BaseItem* before, bool from_card) {
    const ChildList sibling_list = siblings_of(*item);
    ItemList& siblings = *sibling_list;
    const std::ptrdiff_t index = position_in(siblings, item);
    if (index < 0 || before == item) return;
    std::ptrdiff_t destination = before == nullptr ? static_cast<std::ptrdiff_t>(siblings.size()) : position_in(siblings, before);
    if (destination < 0) return;
    if (destination > index) --destination;  // counted without the item itself
    if (destination == index) return;
    const std::string type = item_type_label(*item).toStdString();
    record_undo_state();
    ItemPtr moving = std::move(siblings[index]);
    siblings.erase(siblings.begin() + index);
    siblings.insert(siblings.begin() + destination, std::move(moving));
    refresh_views(format_text(destination < index ? "status_item_moved_up" : "status_item_moved_down", {{"item_type", type}}));
    if (from_card) restore_kanban_selection(item);
    mark_portfolio_changed();
}

// ---- the tree's branches ----

// The titles from the item's project down to the item: unlike the number, it stays the
// same when an undo puts a moved item back.
std::string KanbanGUI::title_path(const BaseItem& item, const Node* parent) const {
    std::string path = item.title;
    for (const Node* up = parent; up != nullptr && up->kind() != NodeKind::Portfolio; up = get_parent(up)) {
        path = static_cast<const BaseItem*>(up)->title + '\x1f' + path;
    }
    return path;
}

void KanbanGUI::start_branch_pass() {
    ++_branch_pass;
    _branch_choices_by_path.clear();
    if (_branch_generation != _portfolio_generation) {
        // Every item is new: the choices go by the items' titles instead.
        _branch_generation = _portfolio_generation;
        for (auto& [object, choice] : _branch_choices) _branch_choices_by_path.emplace(choice.path, choice);
        _branch_choices.clear();
        return;
    }
    // Items that the last pass did not show are gone; a new item may reuse the address.
    std::erase_if(_branch_choices, [this](const auto& entry) { return entry.second.seen + 1 < _branch_pass; });
}

bool KanbanGUI::branch_open(const BaseItem& item, const Node* parent, int level) {
    // Every pass of the tree starts with the first project.
    if (level == 1 && portfolio().projects.front().get() == &item) start_branch_pass();
    const bool rule = item.status != STATUS_DONE;
    if (_branch_choices.empty() && _branch_choices_by_path.empty()) return rule;
    auto it = _branch_choices.find(&item);
    if (it == _branch_choices.end() && !_branch_choices_by_path.empty()) {
        auto by_path = _branch_choices_by_path.find(title_path(item, parent));
        if (by_path == _branch_choices_by_path.end()) return rule;
        it = _branch_choices.emplace(&item, by_path->second).first;
        _branch_choices_by_path.erase(by_path);
    }
    if (it == _branch_choices.end()) return rule;
    if (it->second.status != state_key(item)) {
        _branch_choices.erase(it);  // a new status: the usual rule again
        return rule;
    }
    it->second.seen = _branch_pass;
    it->second.path = title_path(item, parent);
    return it->second.open;
}

void KanbanGUI::note_branch_toggled(QTreeWidgetItem* node) {
    _tree_nodes_toggled.push_back(node);
    if (_revealing_node) return;
    Node* object = tree_object(node);
    if (object == nullptr || object->kind() == NodeKind::Portfolio) return;
    const auto* item = static_cast<const BaseItem*>(object);
    BranchChoice& choice = _branch_choices[item];
    choice.open = node->isExpanded();
    choice.status = state_key(*item);
    choice.path = title_path(*item, get_parent(item));
    choice.seen = _branch_pass;
}

}  // namespace tallyloom
