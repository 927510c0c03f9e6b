#pragma once
// Small helpers of the main-window tests: items built from a title and a state, and the
// texts that the tree and the board show.
#include <QItemSelectionModel>
#include <QListView>
#include <memory>
#include <string>
#include <vector>

#include "hierarchy.hpp"
#include "kanban_gui.hpp"
#include "tree_rows_model.hpp"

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
inline std::vector<std::string> column_texts(const QListView* list) {
    std::vector<std::string> texts;
    const QAbstractItemModel* model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) texts.push_back(model->index(row, 0).data().toString().toStdString());
    return texts;
}

inline std::vector<std::string> selected_texts(const QListView* list) {
    std::vector<std::string> texts;
    for (const QModelIndex& card : list->selectionModel()->selectedRows()) texts.push_back(card.data().toString().toStdString());
    return texts;
}

// The object of the tree's current node (the one with the tree's focus).
inline Node* focused_object(const KanbanGUI& gui) { return gui.focused_node(); }

// The rows of the tree as it shows them, top to bottom.
inline std::vector<std::string> tree_texts(const KanbanGUI& gui) {
    std::vector<std::string> texts;
    const TreeRowsModel& rows = gui.tree_rows();
    for (int row = 0; row < rows.rowCount(); ++row) texts.push_back(rows.index(row, 0).data().toString().toStdString());
    return texts;
}

}  // namespace tallyloom::testing
