// The Kanban board: fill from the focused tree node, one card selection across the
// three columns, and finding what a command acts on.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>

#include <algorithm>

#include "clock.hpp"
#include "display_text.hpp"
#include "hierarchy.hpp"
#include "item_delegates.hpp"
#include "kanban_gui.hpp"

namespace tallyloom {

QString KanbanGUI::card_text(const HierarchyEntry& entry) {
    // The label keeps the texts of one board apart however the titles are cut.
    const QString text = QString::fromStdString(entry.label) + QStringLiteral(": ") +
                         elide_for_display(entry.item->title, DISPLAY_CARD_LIMIT);
    return entry.item->cancelled ? QString::fromUtf8("\u274C") + text : text;
}

void KanbanGUI::update_kanban() {
    portfolio().make_consistent();
    fill_kanban();
}

void KanbanGUI::fill_kanban() {
    for (QListWidget* list : kanban_lists) {
        const QSignalBlocker blocker(list);
        list->clear();
    }
    kanban_item_to_object.clear();
    const QFont font(original_font_family, font_size());
    for (QListWidget* list : kanban_lists) list->setFont(font);

    if (empty_hint != nullptr) empty_hint->setHidden(!portfolio().projects.empty());
    const Node* focused = tree_object(tree->currentItem());
    if (focused == nullptr) return;
    // Read once: an item is overdue when its desired end has passed and it is not Done.
    const std::string now = current_minute_timestamp();
    for (const HierarchyEntry& entry : direct_child_entries(portfolio(), focused)) {
        const BaseItem& item = *entry.item;
        const int column = item.status;
        if (column < STATUS_TODO || column > STATUS_DONE) continue;
        const QString text = card_text(entry);
        auto* card = new QListWidgetItem(text);
        const QPixmap icon = get_icon(item.status, item.cancelled);
        if (!icon.isNull()) card->setData(Qt::DecorationRole, icon);
        const std::string end = item.desired_end_date.value_or("");
        card->setData(CardDelegate::ResponsibleRole, QString::fromStdString(item.responsible));
        card->setData(CardDelegate::DesiredEndRole, QString::fromStdString(end));
        card->setData(CardDelegate::OverdueRole, item_overdue(item, now));
        card->setData(Qt::AccessibleDescriptionRole, accessible_description(item, now));
        if (!item.description.empty()) card->setToolTip(elide_for_display(item.description, DISPLAY_MESSAGE_LIMIT));
        kanban_lists[column]->addItem(card);
        kanban_item_to_object[text.toStdString()] = entry.item;
    }
}

std::optional<KanbanGUI::KanbanSelection> KanbanGUI::get_selected_kanban_selection() const {
    for (QListWidget* list : kanban_lists) {
        const QList<QListWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty()) continue;
        QListWidgetItem* card = selected.first();
        auto it = kanban_item_to_object.find(card->text().toStdString());
        return KanbanSelection{list, list->row(card), it != kanban_item_to_object.end() ? it->second : nullptr};
    }
    return std::nullopt;
}

Node* KanbanGUI::get_selected_object() const {
    if (auto selection = get_selected_kanban_selection()) return selection->item;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    return selected.isEmpty() ? nullptr : tree_object(selected.first());
}

void KanbanGUI::on_kanban_select(QListWidget* list) {
    if (list->selectedItems().isEmpty()) return;
    for (QListWidget* other : kanban_lists) {
        if (other == list) continue;
        const QSignalBlocker blocker(other);
        other->clearSelection();
    }
}

void KanbanGUI::select_kanban_object(const Node* object) {
    for (QListWidget* list : kanban_lists) {
        const QSignalBlocker blocker(list);
        list->clearSelection();
    }
    for (QListWidget* list : kanban_lists) {
        for (int row = 0; row < list->count(); ++row) {
            auto it = kanban_item_to_object.find(list->item(row)->text().toStdString());
            if (it == kanban_item_to_object.end() || it->second != object) continue;
            list->setCurrentRow(row);  // selects the row and makes it the anchor and the active row
            list->scrollToItem(list->item(row));
            list->setFocus();
            return;
        }
    }
}

// Qt delivers selection changes at once, so nothing queued can rebuild the board after
// the caller's refresh: the card is selected right away, with the same end result as
// selecting it once the event queue is idle.
void KanbanGUI::restore_kanban_selection(const Node* object) { select_kanban_object(object); }

bool KanbanGUI::handle_view_key(QObject* watched, const QKeyEvent& key) {
    int column = -1;
    for (int c = 0; c < 3; ++c) {
        if (watched == kanban_lists[c]) column = c;
    }
    const bool on_tree = tree != nullptr && watched == tree;
    if (column < 0 && !on_tree) return false;

    // A key pressed in the tree means the tree's node, as a click there does: any card
    // selection is dropped first, so the command does not act on a card instead.
    auto run = [this, on_tree](void (KanbanGUI::*command)()) {
        if (on_tree) {
            for (QListWidget* list : kanban_lists) list->clearSelection();
        }
        (this->*command)();
        return true;
    };
    const auto mods = key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::NoModifier) {
        switch (key.key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_F2:
                return run(&KanbanGUI::edit_operation);
            case Qt::Key_Delete:
                return run(&KanbanGUI::delete_operation);
            case Qt::Key_Insert:
                return run(&KanbanGUI::add_operation);
            case Qt::Key_Left:
            case Qt::Key_Right:
                if (column < 0) return false;  // the tree opens and closes its branches
                move_card_selection(column, key.key() == Qt::Key_Left ? -1 : +1);
                return true;
            default:
                return false;
        }
    }
    if (mods == Qt::ControlModifier) {
        switch (key.key()) {
            case Qt::Key_Up:
                return run(&KanbanGUI::move_item_up);
            case Qt::Key_Down:
                return run(&KanbanGUI::move_item_down);
            case Qt::Key_Left:
                if (column < 0) return false;
                return run(&KanbanGUI::move_left);
            case Qt::Key_Right:
                if (column < 0) return false;
                return run(&KanbanGUI::move_right);
            default:
                return false;
        }
    }
    return false;
}

void KanbanGUI::move_card_selection(int from_column, int direction) {
    QListWidget* from = kanban_lists[from_column];
    for (int c = from_column + direction; c >= 0 && c < 3; c += direction) {
        QListWidget* to = kanban_lists[c];
        if (to->count() == 0) continue;
        const int wanted = std::max(0, from->currentRow());
        const int row = std::min(wanted, to->count() - 1);
        for (QListWidget* list : kanban_lists) {
            const QSignalBlocker blocker(list);
            list->clearSelection();
        }
        to->setCurrentRow(row);
        to->scrollToItem(to->item(row));
        to->setFocus(Qt::TabFocusReason);
        return;
    }
}

}  // namespace tallyloom
