// The Kanban board: fill from the focused tree node, one card selection across the
// three columns, and finding what a command acts on.
#include <QApplication>
#include <QListWidget>
#include <QTreeWidget>

#include "hierarchy.hpp"
#include "kanban_gui.hpp"

namespace tallyloom {

QString KanbanGUI::card_text(const HierarchyEntry& entry) {
    const QString text = QString::fromStdString(entry.display_text());
    return entry.item->cancelled ? QString::fromUtf8("\u274C") + text : text;
}

void KanbanGUI::update_kanban() {
    for (QListWidget* list : kanban_lists) {
        const QSignalBlocker blocker(list);
        list->clear();
    }
    kanban_item_to_object.clear();
    portfolio().make_consistent();
    const QFont font(original_font_family, font_size());
    for (QListWidget* list : kanban_lists) list->setFont(font);

    const Node* focused = tree_object(tree->currentItem());
    if (focused == nullptr) return;
    for (const HierarchyEntry& entry : direct_child_entries(portfolio(), focused)) {
        const int column = entry.item->status;
        if (column < STATUS_TODO || column > STATUS_DONE) continue;
        const QString text = card_text(entry);
        kanban_lists[column]->addItem(text);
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

}  // namespace tallyloom
