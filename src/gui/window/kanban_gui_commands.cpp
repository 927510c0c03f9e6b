// The item commands as the user reaches them: each finds its target in the selection,
// asks what it needs, runs the session's command and shows what that reports.
#include <QApplication>
#include <QMainWindow>

#include "board_commands.hpp"
#include "board_pane.hpp"
#include "find_bar.hpp"
#include "hierarchy.hpp"
#include "history_commands.hpp"
#include "item_commands.hpp"
#include "kanban_gui.hpp"
#include "structure.hpp"
#include "text_util.hpp"
#include "tree_view.hpp"

namespace tallyloom {
namespace {

// Maps the kind of the focused node to the title key of the add form for its child. Any kind not
// listed gives nullptr, which add_operation reports as an item that cannot take a child.
const char* add_title_key(NodeKind parent_kind) {
    switch (parent_kind) {
        case NodeKind::Portfolio: return "add_project";
        case NodeKind::Project: return "add_workpackage";
        case NodeKind::WorkPackage: return "add_task";
        case NodeKind::Task: return "add_activity";
        default: return nullptr;
    }
}

// Any kind not listed falls through to the activity title. show_details only passes items that
// command_target returned, so the portfolio never reaches this.
const char* details_title_key(NodeKind kind) {
    switch (kind) {
        case NodeKind::Project: return "details_project";
        case NodeKind::WorkPackage: return "details_workpackage";
        case NodeKind::Task: return "details_task";
        default: return "details_activity";
    }
}

// An absent date becomes an empty string, so the form and the details window show a blank field
// instead of failing.
std::string text_or_empty(const DateText& date) { return date.value_or(std::string()); }

// Where the session stood when a command began to wait on a dialog. An answer that comes
// after the portfolio was replaced, or changed by an undo or redo, is dropped: the
// dialog showed a state that is no longer there.
struct SessionMark {
    explicit SessionMark(const Session& session)
        : generation(session.generation()), revision(session.history().revision()) {}
    // Both counters must still equal the ones read at construction. A change in either one makes
    // the mark stale.
    bool current(const Session& session) const {
        return generation == session.generation() && revision == session.history().revision();
    }
    std::uint64_t generation;
    std::uint64_t revision;
};

}  // namespace

// The status field holds a localized label, so it is turned back into a state by
// parse_status_label. If it matches no label, fallback is used: add passes {STATUS_TODO, false},
// and edit passes the item's own status and cancelled flag, so that item keeps its state. Every
// other field is copied unchanged.
ItemInput KanbanGUI::form_input(const ItemFormValues& form, std::pair<int, bool> fallback) const {
    const auto [status, cancelled] = parse_status_label(QString::fromStdString(form.status)).value_or(fallback);
    ItemInput input;
    input.title = form.title;
    input.status = status;
    input.cancelled = cancelled;
    input.responsible = form.responsible;
    input.description = form.description;
    input.desired_start_date = form.desired_start_date;
    input.desired_end_date = form.desired_end_date;
    input.actual_dates_modified = form.actual_dates_modified;
    input.actual_start_date = form.actual_start_date;
    input.actual_end_date = form.actual_end_date;
    return input;
}

// Only an Invalid trial yields text. Nothing, Refused and Done give nullopt, which lets the form
// save. The text matches the warning that present shows for Invalid.
std::optional<QString> KanbanGUI::refusal_text(const CommandResult& trial) const {
    if (trial.outcome != CommandResult::Outcome::Invalid) return std::nullopt;
    return get_text("warning_change_refused") + "\n\n" + rule_text(trial.rule, trial.rule_values, trial.problem);
}

// Returns nullptr in two cases. With nothing selected, the user sees a warning. With the portfolio
// selected, no warning is shown. Callers return silently on nullptr in both cases.
BaseItem* KanbanGUI::command_target() {
    Node* target = get_selected_object();
    if (target == nullptr) {
        dialogs_->warning(root_, get_text("title_warning"), get_text("warning_no_item_selected"));
        return nullptr;
    }
    return target->kind() == NodeKind::Portfolio ? nullptr : static_cast<BaseItem*>(target);
}

QString KanbanGUI::item_type_label(const Node& item) const {
    const char* key = item_type_key(item.kind());
    // The key is dereferenced, so item_type_key must not return null. An empty key gives an empty
    // label.
    return *key ? get_text(key) : QString();
}

QString KanbanGUI::status_label(int status, bool cancelled) const {
    if (status == STATUS_TODO) return get_text("status_todo");
    if (status == STATUS_IN_PROGRESS) return get_text("status_inprogress");
    return get_text(cancelled ? "status_cancelled" : "status_done");
}

// Compares text with each translated label. If two labels translate to the same text, the later
// entry wins. For example, if "status_done" and "status_cancelled" read alike, the result is
// {STATUS_DONE, true}. Returns nullopt when no label matches.
std::optional<std::pair<int, bool>> KanbanGUI::parse_status_label(const QString& text) const {
    std::optional<std::pair<int, bool>> found;
    const std::pair<const char*, std::pair<int, bool>> states[] = {
        {"status_todo", {STATUS_TODO, false}},
        {"status_inprogress", {STATUS_IN_PROGRESS, false}},
        {"status_done", {STATUS_DONE, false}},
        {"status_cancelled", {STATUS_DONE, true}},
    };
    for (const auto& [key, state_pair] : states) {
        if (get_text(key) == text) found = state_pair;  // the later one wins
    }
    return found;
}

void KanbanGUI::present(const CommandResult& result) {
    // Whatever happened, the buttons follow the selection it leaves.
    struct Restate {
        KanbanGUI* gui;
        // The destructor runs on every return path below, including the early ones for Nothing,
        // Refused and Invalid.
        ~Restate() { gui->update_command_states(); }
    } restate{this};
    switch (result.outcome) {
        case CommandResult::Outcome::Nothing: return;
        // A refusal only reaches the status line. No dialog is shown.
        case CommandResult::Outcome::Refused: update_status(message_text(result.message)); return;
        case CommandResult::Outcome::Invalid:
            // The lead text, then the rule's own message, which names the item.
            dialogs_->warning(root_, get_text("title_warning"),
                              get_text("warning_change_refused") + "\n\n" +
                                  rule_text(result.rule, result.rule_values, result.problem));
            return;
        case CommandResult::Outcome::Done: break;
    }
    // The selection is looked up again by id. A tree result selects the node. Otherwise an item
    // shows its card, and the portfolio falls back to tree selection. If no node is found, nothing
    // is selected, but the message is still shown.
    Node* target = session().find(result.select);
    if (result.in_tree) {
        if (target != nullptr) select_tree_object(target);
    } else if (target != nullptr && target->kind() != NodeKind::Portfolio) {
        show_item_card(static_cast<BaseItem&>(*target));
    } else if (target != nullptr) {
        select_tree_object(target);
    }
    if (!result.message.empty()) update_status(message_text(result.message));
}

void KanbanGUI::add_operation() {
    Node* parent = focused_node();
    // Nothing focused and a kind without a child key both lead to the same error.
    const char* title_key = parent ? add_title_key(parent->kind()) : nullptr;
    if (title_key == nullptr) {
        dialogs_->error(root_, get_text("title_error"), get_text("error_cannot_add_child"));
        return;
    }
    // When the parent is the portfolio, 0 is passed as the parent id.
    const ItemId parent_id = parent->kind() == NodeKind::Portfolio ? 0 : static_cast<BaseItem*>(parent)->id();
    ItemFormRequest request{&translations_, current_language(), QApplication::font(), get_text(title_key), false,
                            std::nullopt, {}};
    // The mark is taken before the form opens. It guards both the live Save check and the final
    // add.
    const SessionMark mark(session());
    // The form's Save asks whether the new item would leave a portfolio that saves.
    request.check = [this, mark, parent_id](const ItemFormValues& form) -> std::optional<QString> {
        // When the session is stale, the check raises no refusal. The answer is then dropped at
        // the mark test after the form closes.
        if (!mark.current(session())) return std::nullopt;
        return refusal_text(add_item(session(), parent_id, form_input(form, {STATUS_TODO, false}), Run::Trial));
    };
    const std::optional<ItemFormValues> form = dialogs_->item_form(root_, request);
    if (!form || !mark.current(session())) return;
    // The same input now runs without Run::Trial, so it is applied only after a trial on the
    // current session allowed it.
    const CommandResult result = add_item(session(), parent_id, form_input(*form, {STATUS_TODO, false}));
    // The find bar learns the new item's id before present changes the selection.
    if (result.done()) find_bar_->show_added(result.select);
    present(result);
    // Saving the file only follows a change that was actually done.
    if (result.done() && form->save_file_after) save_portfolio();
}

void KanbanGUI::edit_operation() {
    // Read before command_target, which may warn and return. Later it decides whether the edited
    // item is reselected in the tree or keeps its card.
    const bool from_card = selected_card() != nullptr;
    BaseItem* target = command_target();
    if (target == nullptr) return;
    const ItemId id = target->id();
    const QString type_label = item_type_label(*target);
    // Passed as the fallback to form_input, so an unrecognized status label leaves the item's
    // status and cancelled flag as they were.
    const std::pair<int, bool> unchanged{target->status, target->cancelled};

    ItemFormRequest request{&translations_,
                            current_language(),
                            QApplication::font(),
                            format_text("title_edit_item", {{"item_type", type_label.toStdString()}}),
                            true,
                            std::pair{text_or_empty(target->actual_start_date), text_or_empty(target->actual_end_date)},
                            {{"title", target->title},
                             {"status", status_label(target->status, target->cancelled).toStdString()},
                             {"responsible", target->responsible},
                             {"description", target->description},
                             {"desired_start_date", text_or_empty(target->desired_start_date)},
                             {"actual_start_date", text_or_empty(target->actual_start_date)},
                             {"desired_end_date", text_or_empty(target->desired_end_date)},
                             {"actual_end_date", text_or_empty(target->actual_end_date)}}};
    // The status and actual dates of an item with sub-items follow them: shown, not edited.
    request.derived_progress = has_children(*target);
    const SessionMark mark(session());
    // Captures the item by id, not by pointer, and runs a trial edit on every check. A stale mark
    // skips the trial.
    request.check = [this, mark, id, unchanged](const ItemFormValues& form) -> std::optional<QString> {
        if (!mark.current(session())) return std::nullopt;
        return refusal_text(edit_item(session(), id, form_input(form, unchanged), Run::Trial));
    };
    const std::optional<ItemFormValues> form = dialogs_->item_form(root_, request);
    if (!form || !mark.current(session())) return;
    CommandResult result = edit_item(session(), id, form_input(*form, unchanged));
    // The edited card stays selected; an edited tree node keeps the tree's focus.
    if (result.done() && !from_card) result.in_tree = true;
    present(result);
    if (result.done() && form->save_file_after) save_portfolio();
}

void KanbanGUI::show_details() {
    const BaseItem* target = command_target();
    if (target == nullptr) return;
    DetailsRequest request{&translations_,
                           current_language(),
                           QApplication::font(),
                           get_text(details_title_key(target->kind())),
                           {{"Title", target->title},
                            {"Status", status_label(target->status, target->cancelled).toStdString()},
                            {"Responsible", target->responsible},
                            {"Description", target->description},
                            {"Creation Date", target->creation_date},
                            {"Desired Start Date", text_or_empty(target->desired_start_date)},
                            {"Actual Start Date", text_or_empty(target->actual_start_date)},
                            {"Desired End Date", text_or_empty(target->desired_end_date)},
                            {"Actual End Date", text_or_empty(target->actual_end_date)}}};
    // The item is found again by id when Edit is pressed, because the details window can outlive
    // it.
    request.edit = [this, id = target->id()] {
        BaseItem* item = session().find_item(id);
        if (item == nullptr) return;  // gone meanwhile (an undo)
        // edit_operation acts on the current selection. Showing this item's card first makes it
        // the target.
        if (get_selected_object() != item) show_item_card(*item);
        edit_operation();
    };
    dialogs_->item_details(root_, request);
}

void KanbanGUI::move_item_up() { move_item(-1); }

void KanbanGUI::move_item_down() { move_item(+1); }

// An offset of -1 moves the item up among its siblings and +1 moves it down. The offset is passed
// through to move_among_siblings unchanged.
void KanbanGUI::move_item(int offset) {
    // A moved card stays selected, so that pressing the button again moves it further
    // instead of its parent; a moved tree node stays the tree's focus.
    const bool from_card = selected_card() != nullptr;
    BaseItem* target = command_target();
    if (target == nullptr) return;
    CommandResult result = move_among_siblings(session(), target->id(), offset);
    if (result.done() && !from_card) result.in_tree = true;
    present(result);
}

void KanbanGUI::move_left() { move_status(-1); }

void KanbanGUI::move_right() { move_status(+1); }

void KanbanGUI::move_status(int direction) {
    // This command uses only the selected card. A tree selection alone is not enough and leads to
    // the warning.
    BaseItem* item = selected_card();
    if (item == nullptr) {
        dialogs_->warning(root_, get_text("title_warning"), get_text("warning_no_item_selected"));
        return;
    }
    // The qualified name calls the free command, not this member of the same name. The direction
    // is passed through unchanged.
    present(tallyloom::move_status(session(), item->id(), direction));
}

void KanbanGUI::cancel_operation() {
    const bool from_card = selected_card() != nullptr;
    BaseItem* target = command_target();
    if (target == nullptr) return;
    CommandResult result = cancel_item(session(), target->id());
    // A cancel started from a card skips present. Its message goes straight to the status line and
    // the card selection is cleared.
    if (result.done() && from_card) {
        // A cancelled card is not selected again; the tree keeps its focus.
        clear_card_selection();
        update_status(message_text(result.message));
        return;
    }
    // A cancel started from the tree keeps the tree's focus on the item.
    if (result.done()) result.in_tree = true;
    present(result);
}

void KanbanGUI::copy_operation() {
    Node* target = get_selected_object();
    // Copy reads the selection itself, so the portfolio gets a specific warning here instead of
    // command_target's silent refusal.
    if (target == nullptr || target->kind() == NodeKind::Portfolio) {
        dialogs_->warning(root_, get_text("title_warning"), get_text("warning_select_copy_item"));
        return;
    }
    const CommandResult result =
        copy_item(session(), static_cast<BaseItem*>(target)->id(), get_text("copy_title_suffix").toStdString());
    if (result.done()) find_bar_->show_added(result.select);
    present(result);
}

void KanbanGUI::delete_operation() {
    BaseItem* target = command_target();
    if (target == nullptr) return;
    const ItemId id = target->id();
    // Taken before the confirmation dialog. If the session changes while it waits, the deletion is
    // dropped.
    const SessionMark mark(session());
    if (!dialogs_->ask_yes_no(root_, get_text("title_confirm_delete"),
                              format_text("confirm_delete", {{"title", shorten_for_message(target->title)}}))) {
        return;
    }
    if (!mark.current(session())) return;
    present(delete_item(session(), id));
}

// Calls the free undo command. Its result is shown by present like any other command's result.
void KanbanGUI::undo() { present(tallyloom::undo(session())); }

// Calls the free redo command, shown through present the same way as undo.
void KanbanGUI::redo() { present(tallyloom::redo(session())); }

}  // namespace tallyloom
