#include "move_commands.hpp"

#include "change_set.hpp"
#include "hierarchy.hpp"
#include "structure.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace {

// The translation key of the kind that holds `kind`'s items.
const char* holder_type_key(NodeKind kind) {
    switch (kind) {
        case NodeKind::WorkPackage:
            return item_type_key(NodeKind::Project);
        case NodeKind::Task:
            return item_type_key(NodeKind::WorkPackage);
        case NodeKind::Activity:
            return item_type_key(NodeKind::Task);
        default:
            return "item_portfolio";
    }
}

}  // namespace

Message wrong_parent_message(const BaseItem& item) {
    return Message{
        "status_item_wrong_parent",
        {},
        {{"item_type", item_type_key(item.kind())}, {"parent_type", holder_type_key(item.kind())}}};
}

CommandResult move_to_parent(Session& session, ItemId id, ItemId parent_id) {
    BaseItem* item = session.find_item(id);
    Node* parent = session.find(parent_id);
    if (item == nullptr || parent == nullptr || parent == item->parent())
        return CommandResult::nothing();
    // The level check alone keeps the item out of its own sub-tree, whose holders are all
    // deeper than the item; the second test says so for whoever changes the first.
    if (level_of(*parent) != level_of(*item) - 1 || is_within(*parent, *item)) {
        return CommandResult::refused(wrong_parent_message(*item));
    }
    ChangeSet changes(session);
    changes.move(*item, *parent, children_of(*parent)->size());
    if (auto problem = changes.check()) return CommandResult::invalid(*problem);
    changes.commit(id);
    CommandResult result;
    result.outcome = CommandResult::Outcome::Done;
    // The holder by its number and its title: the number alone means little to the user.
    const auto& holder = static_cast<const BaseItem&>(*parent);
    result.message = Message{"status_item_moved_to_parent",
                             {{"parent", label_of(holder)}, {"title", shorten_for_message(holder.title)}},
                             {{"item_type", item_type_key(item->kind())}}};
    result.select = id;
    result.in_tree = true;
    return result;
}

std::vector<ParentChoice> valid_parents(const Session& session, ItemId id) {
    std::vector<ParentChoice> out;
    const BaseItem* item = Structure::find(session.portfolio(), id);
    if (item == nullptr) return out;
    const int wanted = level_of(*item) - 1;
    if (wanted < 1) return out;
    static constexpr const char* kPrefix[] = {"", "P", "WP", "T"};
    // Depth first down to the wanted level, each label its holder's numbers and its own.
    struct Frame {
        const ItemList* list;
        std::size_t next;
        std::string numbers;
    };
    std::vector<Frame> stack{{&session.portfolio().projects, 0, ""}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.list->size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t row = frame.next++;
        const BaseItem& holder = *(*frame.list)[row];
        const int level = static_cast<int>(stack.size());
        std::string numbers = frame.numbers.empty() ? std::to_string(row + 1)
                                                    : frame.numbers + "." + std::to_string(row + 1);
        if (level == wanted) {
            if (&holder != item->parent())
                out.push_back(ParentChoice{holder.id(), kPrefix[level] + numbers, holder.title});
        } else if (const ItemList* children = holder.child_list()) {
            stack.push_back(Frame{children, 0, std::move(numbers)});
        }
    }
    return out;
}

}  // namespace tallyloom
