#pragma once
// Small helpers of the main-window tests: items built from a title and a state, and the
// texts that the tree and the board show.
#include <QListWidget>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "hierarchy.hpp"
#include "kanban_gui.hpp"

namespace tallyloom::testing {

inline ItemFields item_fields(const std::string& title, int status = STATUS_TODO, bool cancelled = false) {
    ItemFields f;
    f.title = title;
    f.status = status;
    f.cancelled = cancelled;
    f.creation_date = "2024-01-01 08:00";
    return f;
}

// Appends a new item of kind T to `list` and returns it.
template <typename T>
T* append(ItemList& list, const std::string& title, int status = STATUS_TODO, bool cancelled = false) {
    auto item = std::make_unique<T>(item_fields(title, status, cancelled));
    T* raw = item.get();
    list.push_back(std::move(item));
    return raw;
}

// The card texts of a board column, top to bottom.
inline std::vector<std::string> column_texts(const QListWidget* list) {
    std::vector<std::string> texts;
    for (int row = 0; row < list->count(); ++row) texts.push_back(list->item(row)->text().toStdString());
    return texts;
}

inline std::vector<std::string> selected_texts(const QListWidget* list) {
    std::vector<std::string> texts;
    for (const QListWidgetItem* card : list->selectedItems()) texts.push_back(card->text().toStdString());
    return texts;
}

// The object of the tree's current node (the one with the tree's focus).
inline Node* focused_object(const KanbanGUI& gui) { return gui.tree_object(gui.tree->currentItem()); }

}  // namespace tallyloom::testing
