// The item commands: add, edit, view, reorder, move across the board, cancel, copy and
// delete. Each finds its target, refuses with a warning box or a status message when it
// cannot act, and otherwise records one undo step, changes the model, refreshes the views
// and marks the portfolio changed.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include "clock.hpp"
#include "hierarchy.hpp"
#include "kanban_gui.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace {

// Gives the translation key for an item's type name; the portfolio and any kind not listed yield
// nullptr, which item_type_label turns into an empty label.
const char* type_key(NodeKind kind) {
    switch (kind) {
        case NodeKind::Project: return "item_project";
        case NodeKind::WorkPackage: return "item_workpackage";
        case NodeKind::Task: return "item_task";
        case NodeKind::Activity: return "item_activity";
        default: return nullptr;
    }
}

// Gives the add form's title key from the kind of the parent, so each level can only gain the next
// level down (portfolio to project, project to work package, and so on); an activity or any other
// kind yields nullptr, which add_operation reports as a parent that cannot take a child.
const char* add_title_key(NodeKind parent_kind) {
    switch (parent_kind) {
        case NodeKind::Portfolio: return "add_project";
        case NodeKind::Project: return "add_workpackage";
        case NodeKind::WorkPackage: return "add_task";
        case NodeKind::Task: return "add_activity";
        default: return nullptr;
    }
}

// Any kind not named here, activities included, falls to the activity details title.
const char* details_title_key(NodeKind kind) {
    switch (kind) {
        case NodeKind::Project: return "details_project";
        case NodeKind::WorkPackage: return "details_workpackage";
        case NodeKind::Task: return "details_task";
        default: return "details_activity";
    }
}

// Names the column for a status in status messages; every status other than to-do and in-progress
// counts as done, and the cancelled flag is not looked at.
const char* column_key(int status) {
    switch (status) {
        case STATUS_TODO: return "status_todo";
        case STATUS_IN_PROGRESS: return "status_inprogress";
        default: return "status_done";
    }
}

// An item whose child list is null, because its kind cannot hold sub-items, counts as having none;
// items with sub-items get their status and dates from them, so several commands refuse or skip a
// status change for them.
bool has_children(const BaseItem& item) {
    const ItemList* children = item.child_list();
    return children != nullptr && !children->empty();
}

// Turns an absent date into empty text for the forms and the details window.
std::string text_or_empty(const DateText& date) { return date.value_or(std::string()); }

// The reverse of text_or_empty: empty text becomes an absent date, so a cleared actual date is
// stored as no date at all.
DateText empty_to_null(const std::string& text) { return text.empty() ? DateText() : DateText(text); }

// Looks the item up by address, not by value, and returns -1 when it is not in the list; for a
// list A, B, C and item B the result is 1.
std::ptrdiff_t position_in(const ItemList& list, const BaseItem* item) {
    auto it = std::find_if(list.begin(), list.end(), [item](const ItemPtr& p) { return p.get() == item; });
    return it == list.end() ? -1 : it - list.begin();
}

// Writes the values a command worked out into the item (its creation date stays).
void set_own_values(BaseItem& item, ItemFields&& fields) {
    item.title = std::move(fields.title);
    item.status = fields.status;
    item.cancelled = fields.cancelled;
    item.responsible = std::move(fields.responsible);
    item.description = std::move(fields.description);
    item.desired_start_date = std::move(fields.desired_start_date);
    item.actual_start_date = std::move(fields.actual_start_date);
    item.desired_end_date = std::move(fields.desired_end_date);
    item.actual_end_date = std::move(fields.actual_end_date);
}

}  // namespace

// Walks the parent links upward, nearest first, and stops before the portfolio; for a task this
// gives its work package, then its project. The cast relies on every node below the portfolio
// being a BaseItem.
std::vector<const BaseItem*> KanbanGUI::holders_of(const Node& node) const {
    std::vector<const BaseItem*> holders;
    for (const Node* up = get_parent(&node); up != nullptr && up->kind() != NodeKind::Portfolio; up = get_parent(up)) {
        holders.push_back(static_cast<const BaseItem*>(up));
    }
    return holders;
}

// Runs the portfolio checks on a change that has not been made yet and turns a PortfolioError into
// the warning text; no value means the change passes. Exceptions of other types are not caught
// here.
std::optional<QString> KanbanGUI::refusal_of(const PlannedChange& change) const {
    try {
        check_planned_change(change);
    } catch (const PortfolioError& e) {
        return get_text("warning_change_refused") + "\n\n" + QString::fromStdString(e.what());
    }
    return std::nullopt;
}

// The same check as refusal_of, but the refusal is shown in a warning box over the main window;
// the commands call it just before they change anything.
bool KanbanGUI::change_allowed(const PlannedChange& change) {
    const std::optional<QString> refusal = refusal_of(change);
    if (refusal) dialogs->warning(root, get_text("title_warning"), *refusal);
    return !refusal;
}

// Starts from the target's current fields, so everything the form does not carry stays as it was.
ItemFields KanbanGUI::edited_fields(const BaseItem& target, const ItemFormValues& form) const {
    ItemFields fields = fields_of(target);
    fields.title = form.title;
    fields.responsible = form.responsible;
    fields.description = form.description;
    // A cleared desired date stays an empty text, as the user left it.
    fields.desired_start_date = form.desired_start_date;
    fields.desired_end_date = form.desired_end_date;
    // An item with sub-items keeps the status and dates they give it.
    if (has_children(target)) return fields;

    // A status text that matches no label keeps the item's current status and cancelled flag.
    const auto parsed = parse_status_label(QString::fromStdString(form.status));
    const auto [new_status, cancelled] = parsed.value_or(std::pair<int, bool>{target.status, target.cancelled});
    const int old_status = target.status;
    fields.status = new_status;
    fields.cancelled = cancelled;
    // The actual dates follow the status change: to-do to in-progress stamps the start; done back
    // to in-progress clears only the end and keeps the start; any move to done fills a missing
    // start and stamps the end; any move to to-do clears both.
    if (old_status != new_status) {
        const std::string stamp = current_minute_timestamp();
        if (new_status == STATUS_TODO) {
            fields.actual_start_date.reset();
            fields.actual_end_date.reset();
        } else if (new_status == STATUS_IN_PROGRESS) {
            if (old_status == STATUS_TODO) {
                fields.actual_start_date = stamp;
            } else {
                fields.actual_end_date.reset();
            }
        } else {
            if (!fields.actual_start_date || fields.actual_start_date->empty()) fields.actual_start_date = stamp;
            fields.actual_end_date = stamp;
        }
    }
    // Actual dates the user typed win over the stamps set above, and an emptied field clears the
    // date.
    if (form.actual_dates_modified) {
        fields.actual_start_date = empty_to_null(form.actual_start_date);
        fields.actual_end_date = empty_to_null(form.actual_end_date);
    }
    return fields;
}

// Returns null after a warning when nothing is selected, and returns null with no message when the
// portfolio itself is selected.
BaseItem* KanbanGUI::command_target() {
    Node* target = get_selected_object();
    if (target == nullptr) {
        dialogs->warning(root, get_text("title_warning"), get_text("warning_no_item_selected"));
        return nullptr;
    }
    return target->kind() == NodeKind::Portfolio ? nullptr : static_cast<BaseItem*>(target);
}

QString KanbanGUI::item_type_label(const Node& item) const {
    const char* key = type_key(item.kind());
    return key ? get_text(key) : QString();
}

// Every status past in-progress shows as done or cancelled; the cancelled flag matters only there.
QString KanbanGUI::status_label(int status, bool cancelled) const {
    if (status == STATUS_TODO) return get_text("status_todo");
    if (status == STATUS_IN_PROGRESS) return get_text("status_inprogress");
    return get_text(cancelled ? "status_cancelled" : "status_done");
}

// Reads a label back by comparing it with each translated text. If two keys share one text, the
// later wins: when done and cancelled translate alike, the text parses as done and cancelled. No
// match gives no value.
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

// The parent comes from the tree's current item, not from a selected card.
void KanbanGUI::add_operation() {
    Node* parent = tree_object(tree->currentItem());
    const char* title_key = parent ? add_title_key(parent->kind()) : nullptr;
    if (title_key == nullptr) {
        dialogs->error(root, get_text("title_error"), get_text("error_cannot_add_child"));
        return;
    }
    // The form is modal; an undo or redo made while it is open bumps the generation, and the
    // parent pointer may then name an object that is gone.
    const std::uint64_t generation = _portfolio_generation;
    std::vector<const BaseItem*> holders;
    // The new item's holders are the parent and everything above it; for a new project the list
    // stays empty.
    if (parent->kind() != NodeKind::Portfolio) {
        holders = holders_of(*parent);
        holders.insert(holders.begin(), static_cast<const BaseItem*>(parent));
    }
    // The new item as the form's values make it.
    auto build = [this, parent](const ItemFormValues& form) {
        const auto parsed = parse_status_label(QString::fromStdString(form.status));
        const auto [status, cancelled] = parsed.value_or(std::pair<int, bool>{STATUS_TODO, false});
        ItemFields fields;
        fields.title = form.title;
        fields.status = status;
        fields.responsible = form.responsible;
        fields.description = form.description;
        fields.desired_start_date = form.desired_start_date;
        fields.desired_end_date = form.desired_end_date;
        fields.cancelled = cancelled;
        ItemPtr item = make_item(CHILD_TYPE.at(parent->kind()), std::move(fields));
        // A new item that starts in progress or done gets its actual dates stamped with one minute
        // timestamp.
        if (status == STATUS_IN_PROGRESS || status == STATUS_DONE) {
            const std::string stamp = current_minute_timestamp();
            item->actual_start_date = stamp;
            if (status == STATUS_DONE) item->actual_end_date = stamp;
        }
        return item;
    };
    ItemFormRequest request{&translations, current_language(), QApplication::font(), get_text(title_key), false,
                            std::nullopt, {}};
    // Returns no refusal once the portfolio has been replaced, because the captured parent and
    // holders may then point at objects that are gone and the add is dropped anyway.
    request.check = [this, generation, holders, build](const ItemFormValues& form) -> std::optional<QString> {
        if (generation != _portfolio_generation) return std::nullopt;
        const ItemPtr item = build(form);
        return refusal_of(PlannedChange{holders, nullptr, nullptr, item.get()});
    };
    const std::optional<ItemFormValues> form = dialogs->item_form(root, request);
    // An undo or redo pressed while the form was open replaced every object.
    if (!form || generation != _portfolio_generation) return;
    ItemPtr item = build(*form);
    if (!change_allowed(PlannedChange{holders, nullptr, nullptr, item.get()})) return;
    // The undo step is recorded only after every check has passed, so a refused add leaves the
    // history as it was, and it is taken before the insert so that undo gives the portfolio
    // without the item.
    record_undo_state();
    BaseItem* added = item.get();
    children_of(*parent)->push_back(std::move(item));
    focus_new_item_after_add(parent, added, format_text("status_item_added", {{"item_type", item_type_label(*added).toStdString()}}));
    mark_portfolio_changed();
    if (form->save_file_after) save_portfolio();
}

void KanbanGUI::edit_operation() {
    BaseItem* target = command_target();
    if (target == nullptr) return;
    const QString type_label = item_type_label(*target);

    ItemFormRequest request{&translations,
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
    // Tells the form that status and dates come from the sub-items, matching the early return in
    // edited_fields.
    request.derived_progress = has_children(*target);
    const std::uint64_t generation = _portfolio_generation;
    const std::vector<const BaseItem*> holders = holders_of(*target);
    request.check = [this, generation, target, holders](const ItemFormValues& form) -> std::optional<QString> {
        if (generation != _portfolio_generation) return std::nullopt;
        const ItemFields fields = edited_fields(*target, form);
        return refusal_of(PlannedChange{holders, target, &fields, nullptr});
    };
    const std::optional<ItemFormValues> form = dialogs->item_form(root, request);
    if (!form || generation != _portfolio_generation) return;
    // Worked out again from the final form values, so the timestamps are taken at the moment of
    // saving.
    ItemFields fields = edited_fields(*target, *form);
    if (!change_allowed(PlannedChange{holders, target, &fields, nullptr})) return;

    record_undo_state();
    set_own_values(*target, std::move(fields));
    refresh_views(format_text("status_item_saved", {{"item_type", type_label.toStdString()}}));
    mark_portfolio_changed();
    if (form->save_file_after) save_portfolio();
}

void KanbanGUI::show_details() {
    const BaseItem* target = command_target();
    if (target == nullptr) return;
    DetailsRequest request{&translations,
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
    dialogs->item_details(root, request);
}

void KanbanGUI::move_item_up() { move_item(-1); }

void KanbanGUI::move_item_down() { move_item(+1); }

// Swaps the target with its previous (-1) or next (+1) sibling.
void KanbanGUI::move_item(int offset) {
    // A moved card stays selected, so that pressing the button again moves it further
    // instead of its parent; a moved tree node stays selected through the rebuild.
    const bool from_card = get_selected_kanban_selection().has_value();
    // The target comes from the card or tree selection, whichever is current.
    BaseItem* target = command_target();
    if (target == nullptr) return;
    const ChildList sibling_list = siblings_of(*target);
    ItemList& siblings = *sibling_list;
    const std::ptrdiff_t index = position_in(siblings, target);
    const std::ptrdiff_t neighbour = index + offset;
    const std::string type = item_type_label(*target).toStdString();
    // An index of -1 means the target is not in its sibling list; for the first of three items and
    // an offset of -1 the neighbour is -1, so the status says it is already first.
    if (index < 0 || neighbour < 0 || neighbour >= static_cast<std::ptrdiff_t>(siblings.size())) {
        update_status(format_text(offset < 0 ? "status_item_already_first" : "status_item_already_last",
                                  {{"item_type", type}}));
        return;
    }
    record_undo_state();
    // Only the owning pointers swap places; the item stays at the same address, so target is still
    // valid for restore_kanban_selection after the refresh.
    std::swap(siblings[index], siblings[neighbour]);
    refresh_views(format_text(offset < 0 ? "status_item_moved_up" : "status_item_moved_down", {{"item_type", type}}));
    if (from_card) restore_kanban_selection(target);
    mark_portfolio_changed();
}

void KanbanGUI::move_left() { move_status(-1); }

void KanbanGUI::move_right() { move_status(+1); }

// Works only from a selected card, not from the tree.
void KanbanGUI::move_status(int direction) {
    const auto selection = get_selected_kanban_selection();
    if (!selection) {
        dialogs->warning(root, get_text("title_warning"), get_text("warning_no_item_selected"));
        return;
    }
    BaseItem* item = selection->item;
    if (item == nullptr) {
        dialogs->warning(root, get_text("title_warning"), get_text("warning_no_associated_item"));
        return;
    }
    const int old_status = item->status;
    // The status moves at most one column per press and stops at the ends; a done item moved right
    // keeps its status and gets the already-in-that-column message.
    const int new_status = std::clamp(old_status + direction, STATUS_TODO, STATUS_DONE);
    const std::string type = item_type_label(*item).toStdString();
    if (has_children(*item)) {
        update_status(format_text("status_item_managed_by_children", {{"item_type", type}}));
        return;
    }
    if (new_status == old_status) {
        update_status(format_text("status_item_already_status",
                                  {{"item_type", type}, {"status", get_text(column_key(old_status)).toStdString()}}));
        return;
    }
    ItemFields fields = fields_of(*item);
    fields.status = new_status;
    const std::string stamp = current_minute_timestamp();
    // A drag across two columns passes the middle one: each column reached has its rule.
    const int step = new_status > old_status ? 1 : -1;
    // The loop goes one column at a time, so it treats the statuses as consecutive numbers. From
    // to-do to done it passes in-progress and stamps the start, then stamps the end; from done to
    // to-do it clears the end, then the start. A move to done keeps a start date that is already
    // there.
    for (int reached = old_status + step; reached != new_status + step; reached += step) {
        if (step < 0) {
            if (reached == STATUS_TODO) {
                fields.actual_start_date.reset();
            } else {
                fields.actual_end_date.reset();
            }
        } else if (reached == STATUS_IN_PROGRESS) {
            fields.actual_start_date = stamp;
        } else {
            fields.actual_end_date = stamp;
        }
    }
    if (!change_allowed(PlannedChange{holders_of(*item), item, &fields, nullptr})) return;
    record_undo_state();
    // The card is taken out of its column only after the check has passed, so a refused move
    // leaves it in place.
    delete selection->list->takeItem(selection->row);
    // Only the status and the actual dates are written; the cancelled flag and all other fields
    // stay as they were.
    item->status = fields.status;
    item->actual_start_date = std::move(fields.actual_start_date);
    item->actual_end_date = std::move(fields.actual_end_date);
    refresh_views(format_text("status_item_status_changed",
                              {{"item_type", type}, {"status", get_text(column_key(new_status)).toStdString()}}));
    restore_kanban_selection(item);
    mark_portfolio_changed();
}

// Cancelling marks the item done and cancelled but leaves its actual dates unstamped, unlike a
// move into the done column.
void KanbanGUI::cancel_operation() {
    BaseItem* target = command_target();
    if (target == nullptr) return;
    const std::string type = item_type_label(*target).toStdString();
    if (has_children(*target)) {
        update_status(format_text("status_item_managed_by_children", {{"item_type", type}}));
        return;
    }
    ItemFields fields = fields_of(*target);
    fields.status = STATUS_DONE;
    fields.cancelled = true;
    if (!change_allowed(PlannedChange{holders_of(*target), target, &fields, nullptr})) return;
    record_undo_state();
    target->status = STATUS_DONE;
    target->cancelled = true;
    refresh_views(format_text("status_item_cancelled", {{"item_type", type}}));
    mark_portfolio_changed();
}

// The copy is appended at the end of the sibling list, not placed next to the original.
void KanbanGUI::copy_operation() {
    Node* target_node = get_selected_object();
    if (target_node == nullptr || target_node->kind() == NodeKind::Portfolio) {
        dialogs->warning(root, get_text("title_warning"), get_text("warning_select_copy_item"));
        return;
    }
    auto* target = static_cast<BaseItem*>(target_node);
    ItemPtr copy = duplicate_item(*target, get_text("copy_title_suffix").toStdString());
    const std::string type = item_type_label(*target).toStdString();
    const ChildList sibling_list = siblings_of(*target);
    ItemList& siblings = *sibling_list;
    if (position_in(siblings, target) < 0) return;  // not in the tree as last built
    // The copy is checked as a new item under the same holders as the original.
    if (!change_allowed(PlannedChange{holders_of(*target), nullptr, nullptr, copy.get()})) return;
    record_undo_state();
    BaseItem* added = copy.get();
    siblings.push_back(std::move(copy));
    refresh_views(format_text("status_item_copied", {{"item_type", type}}));
    mark_portfolio_changed();
    // Selected after the refresh, so that its tree node already exists.
    select_tree_object(added);
}

// The confirmation box is modal; an undo or redo made while it is open replaces every object,
// which the generation check below catches before the target is used.
void KanbanGUI::delete_operation() {
    BaseItem* target = command_target();
    if (target == nullptr) return;
    const std::uint64_t generation = _portfolio_generation;
    if (!dialogs->ask_yes_no(root, get_text("title_confirm_delete"),
                             format_text("confirm_delete", {{"title", shorten_for_message(target->title)}}))) {
        return;
    }
    if (generation != _portfolio_generation) return;
    const std::string type = item_type_label(*target).toStdString();
    const ChildList sibling_list = siblings_of(*target);
    ItemList& siblings = *sibling_list;
    const std::ptrdiff_t index = position_in(siblings, target);
    if (index < 0) return;
    // A planned change that has a target but no new fields stands for the target's removal.
    if (!change_allowed(PlannedChange{holders_of(*target), target, nullptr, nullptr})) return;
    record_undo_state();
    siblings.erase(siblings.begin() + index);
    refresh_views(format_text("status_item_deleted", {{"item_type", type}}));
    mark_portfolio_changed();
}

}  // namespace tallyloom
