// Going through the plan: moving an item under another holder by choosing it from a list,
// and going down into a card's sub-items and back up.
#include <QApplication>
#include <QMainWindow>

#include "board_model.hpp"
#include "board_pane.hpp"
#include "display_text.hpp"
#include "kanban_gui.hpp"
#include "move_commands.hpp"
#include "tree_view.hpp"

namespace tallyloom {

void KanbanGUI::move_to_operation() {
    const bool from_card = selected_card() != nullptr;
    BaseItem* target = command_target();
    if (target == nullptr) return;
    const ItemId id = target->id();
    std::vector<ParentChoice> choices = valid_parents(session(), id);
    if (choices.empty()) {
        update_status(format_text("status_item_no_other_parent", {{"item_type", item_type_label(*target).toStdString()}}));
        return;
    }
    MoveToRequest request{&translations_, current_language(), QApplication::font(),
                          format_text("move_to_title", {{"item_type", item_type_label(*target).toStdString()},
                                                        {"title", elide_for_display_utf8(target->title)}}),
                          std::move(choices)};
    const std::uint64_t generation = session().generation();
    const std::optional<ItemId> chosen = dialogs_->choose_parent(root_, request);
    // An undo pressed while the dialog was open may have changed what can hold the item.
    if (!chosen || generation != session().generation() || session().find_item(id) == nullptr) return;
    CommandResult result = move_to_parent(session(), id, *chosen);
    // A card chosen on the board stays where the user looks: its new holder focused and
    // the card selected there. A tree node is selected at its new place.
    if (result.done() && from_card) result.in_tree = false;
    present(result);
}

void KanbanGUI::drill_down(const BaseItem& item) {
    select_tree_object(&item);
    // The keys go on working on the board: the first card, if any, takes the focus.
    for (int column = 0; column < 3; ++column) {
        if (board_->column(column).rowCount() > 0) {
            select_kanban_object(board_->column(column).item_at(0));
            return;
        }
    }
}

void KanbanGUI::go_up() {
    const Node* node = focused_node();
    if (node == nullptr || node->kind() == NodeKind::Portfolio) return;
    const bool on_board = board_pane_->column_of(QApplication::focusWidget()) >= 0;
    select_tree_object(node->parent());
    // The card of the node just left is selected, so the user sees where they came from.
    select_kanban_object(node);
    if (!on_board && selected_card() != nullptr) tree_->setFocus();
}

}  // namespace tallyloom
