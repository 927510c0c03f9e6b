#pragma once
// The live shape of a portfolio: each item knows its holder and its place, the portfolio
// finds each item by its id, and each item keeps a frozen copy of itself for the
// recovery writer until something in its sub-tree changes. Every change of a linked
// portfolio's lists goes through these functions, so all three stay exact at a cost that
// follows the change (the item, its siblings after it, its ancestors), never the plan.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "models.hpp"
#include "snapshot.hpp"

namespace tallyloom {

class Structure {
public:
    // Links every item to its holder and place and indexes it by id; O(items). For a
    // portfolio whose lists were filled directly (reading a file, building a test).
    static void link(Portfolio& portfolio);

    // The item with this id in the linked portfolio, or null (deleted, never there).
    static BaseItem* find(const Portfolio& portfolio, ItemId id);
    // The portfolio (id 0) or an item.
    static Node* find_node(Portfolio& portfolio, ItemId id);
    // Number of linked items.
    static std::size_t size(const Portfolio& portfolio) { return portfolio.items_by_id_.size(); }

    // Puts `item` (with its sub-tree) into `holder`'s list at `row` (clamped to the end),
    // links and indexes it. Returns the item.
    static BaseItem& insert(Portfolio& portfolio, Node& holder, std::size_t row, ItemPtr item);
    // Takes `item` (with its sub-tree) out of the portfolio; it keeps no holder or place.
    static ItemPtr remove(Portfolio& portfolio, BaseItem& item);
    // Moves `item` to `row` of `holder`'s list, where `row` counts the list without the
    // item (so moving within one list to its own row changes nothing).
    static void move(Portfolio& portfolio, BaseItem& item, Node& holder, std::size_t row);

    // Drops the frozen copies of `node` and its ancestors: their fields changed.
    static void touch(Node& node);
    // The portfolio's frozen copy, reusing every item's copy that is still current; a
    // change since the last copy costs its path from the project down.
    static std::shared_ptr<const PortfolioRecord> freeze(const Portfolio& portfolio);

    // True when `node` is `portfolio` or an item linked into it.
    static bool contains(const Portfolio& portfolio, const Node& node);

private:
    static ItemRecordPtr freeze_item(const BaseItem& item);
};

// Level of an item: 1 project ... 4 activity; 0 for the portfolio.
int level_of(const Node& node);
// The item's number, P1, WP1.2, T1.2.3, A1.2.3.4, from its place and its ancestors'.
std::string label_of(const BaseItem& item);
// The label, a colon, a space and the title.
std::string display_text_of(const BaseItem& item);
// The id by which the session finds `node` again: the item's own, 0 for the portfolio
// (and for no node).
ItemId id_of(const Node* node);
// The holders above `node`, nearest first, ending with the portfolio.
std::vector<Node*> ancestors_of(const Node& node);
// True when `ancestor` is `node` or holds it at any depth.
bool is_within(const Node& node, const Node& ancestor);
// The item's live list of siblings (its holder's child list).
ItemList& sibling_list(BaseItem& item);
const ItemList& sibling_list(const BaseItem& item);

}  // namespace tallyloom
