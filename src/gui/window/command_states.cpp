// Which item commands can act on the current selection: the buttons and the menus offer
// only those, and say why of the others in their tooltip, instead of a box after the
// press. Worked out from the selected card or node alone, so that it can run after every
// selection change and every command.
#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPushButton>

#include "board_commands.hpp"
#include "board_model.hpp"
#include "board_pane.hpp"
#include "display_text.hpp"
#include "find_bar.hpp"
#include "hierarchy.hpp"
#include "kanban_gui.hpp"

namespace tallyloom {
namespace {

// The tree's and the board's texts for a command on an item of `kind`.
const char* typed_key(KanbanGUI::ItemCommand command, NodeKind kind) {
    using C = KanbanGUI::ItemCommand;
    switch (kind) {
        case NodeKind::Project: return command == C::Edit ? "edit_project" : "delete_project";
        case NodeKind::WorkPackage: return command == C::Edit ? "edit_workpackage" : "delete_workpackage";
        case NodeKind::Task: return command == C::Edit ? "edit_task" : "delete_task";
        default: return command == C::Edit ? "edit_activity" : "delete_activity";
    }
}

}  // namespace

QString KanbanGUI::unavailable_reason(ItemCommand command) const {
    const auto follows_children = [this](const BaseItem& item) {
        return message_text(Message{"status_item_managed_by_children", {}, {{"item_type", item_type_key(item.kind())}}});
    };
    switch (command) {
        case ItemCommand::Add: {
            const Node* holder = focused_node();
            if (holder == nullptr) return get_text("warning_no_item_selected");
            if (holder->kind() == NodeKind::Activity) return get_text("error_cannot_add_child");
            return {};
        }
        case ItemCommand::Left:
        case ItemCommand::Right: {
            const BaseItem* card = selected_card();
            if (card == nullptr) return get_text("reason_select_card");
            // Already in the end column, or a parent whose status follows its sub-items.
            const Message refusal = move_status_refusal(*card, command == ItemCommand::Left ? -1 : +1);
            return refusal.empty() ? QString() : message_text(refusal);
        }
        default: break;
    }
    const Node* target = get_selected_object();
    if (target == nullptr) return get_text("warning_no_item_selected");
    if (target->kind() == NodeKind::Portfolio) return get_text("reason_portfolio_node");
    const auto& item = static_cast<const BaseItem&>(*target);
    switch (command) {
        case ItemCommand::Cancel:
            if (has_children(item)) return follows_children(item);
            break;
        case ItemCommand::Up:
        case ItemCommand::Down: {
            const Message refusal = move_among_siblings_refusal(item, command == ItemCommand::Up ? -1 : +1);
            if (!refusal.empty()) return message_text(refusal);
            break;
        }
        case ItemCommand::MoveTo:
            // Projects all stand under the one portfolio.
            if (item.kind() == NodeKind::Project)
                return message_text(Message{"status_item_no_other_parent", {}, {{"item_type", item_type_key(item.kind())}}});
            break;
        default: break;
    }
    return {};
}

void KanbanGUI::update_command_states() {
    if (add_button_ == nullptr) return;  // the window is still being built
    const std::pair<QPushButton*, ItemCommand> buttons[] = {
        {add_button_, ItemCommand::Add},          {edit_button_, ItemCommand::Edit},
        {delete_button_, ItemCommand::Delete},    {copy_button_, ItemCommand::Copy},
        {cancel_button_, ItemCommand::Cancel},    {move_up_button_, ItemCommand::Up},
        {move_down_button_, ItemCommand::Down},   {move_left_button_, ItemCommand::Left},
        {move_right_button_, ItemCommand::Right},
    };
    for (const auto& [button, command] : buttons) {
        const QString reason = unavailable_reason(command);
        button->setEnabled(reason.isEmpty());
        button->setToolTip(reason);
    }
    if (move_to_action_ != nullptr) {
        const QString reason = unavailable_reason(ItemCommand::MoveTo);
        move_to_action_->setEnabled(reason.isEmpty());
        move_to_action_->setToolTip(reason);
    }
    if (undo_action_ != nullptr) undo_action_->setEnabled(session().history().can_undo());
    if (redo_action_ != nullptr) redo_action_->setEnabled(session().history().redo_size() > 0);
    // The find count names the place of a found item once it is the selected one.
    if (find_bar_ != nullptr) find_bar_->show_position();
}

void KanbanGUI::show_card_menu(int column, const QPoint& viewport_pos) {
    QListView* list = board_pane_->list(column);
    const QModelIndex index = list->indexAt(viewport_pos);
    BaseItem* item = board_->column(column).item_at(index);
    if (item == nullptr) return;
    // The menu acts on the card under the pointer: it becomes the selected card.
    board_pane_->select(item->id());
    const ItemId id = item->id();

    card_menu_->clear();
    card_menu_->setFont(QApplication::font());
    card_menu_->setToolTipsVisible(true);
    auto entry = [this, id](const QString& label, ItemCommand command, void (KanbanGUI::*run)()) {
        QAction* action = card_menu_->addAction(QString(label).replace('&', "&&"));
        const QString reason = unavailable_reason(command);
        action->setEnabled(reason.isEmpty());
        action->setToolTip(reason);
        connect(action, &QAction::triggered, this, [this, id, run] {
            // Still the card the menu was opened on.
            if (selected_card() == nullptr || selected_card()->id() != id) return;
            (this->*run)();
        });
    };
    const auto arrow = [this](const char* arrow_key, const char* name_key) {
        return get_text(arrow_key) + QStringLiteral("  ") + get_text(name_key);
    };
    entry(get_text(typed_key(ItemCommand::Edit, item->kind())), ItemCommand::Edit, &KanbanGUI::edit_operation);
    entry(get_text("show_details"), ItemCommand::Details, &KanbanGUI::show_details);
    if (item->kind() != NodeKind::Project) {
        QAction* move = card_menu_->addAction(without_mnemonic(get_text("menu_move_to")).replace('&', "&&"));
        connect(move, &QAction::triggered, this, [this, id] {
            if (selected_card() == nullptr || selected_card()->id() != id) return;
            move_to_operation();
        });
    }
    card_menu_->addSeparator();
    entry(arrow("btn_move_left", "access_move_left"), ItemCommand::Left, &KanbanGUI::move_left);
    entry(arrow("btn_move_right", "access_move_right"), ItemCommand::Right, &KanbanGUI::move_right);
    entry(arrow("btn_move_up", "access_move_up"), ItemCommand::Up, &KanbanGUI::move_item_up);
    entry(arrow("btn_move_down", "access_move_down"), ItemCommand::Down, &KanbanGUI::move_item_down);
    card_menu_->addSeparator();
    entry(get_text("context_create_copy"), ItemCommand::Copy, &KanbanGUI::copy_operation);
    entry(get_text("context_cancel_item"), ItemCommand::Cancel, &KanbanGUI::cancel_operation);
    entry(get_text(typed_key(ItemCommand::Delete, item->kind())), ItemCommand::Delete, &KanbanGUI::delete_operation);
    card_menu_->popup(list->viewport()->mapToGlobal(viewport_pos));
}

}  // namespace tallyloom
