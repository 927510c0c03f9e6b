/*
 * Gives node_path_of and resolve_node_path their work. node_path_of climbs from a node to the
 * portfolio through parent(), records one step per item, then reverses the steps so they run from
 * the top. resolve_node_path walks down from the portfolio, and child_for picks each child. Titles
 * are compared only after node_path_title on both sides, so a recorded title and a live title are
 * cut alike.
 */
#include "node_path.hpp"

#include <algorithm>

namespace tallyloom {
namespace {

// A non-portfolio node is taken as a BaseItem; its child_list may be null, which both callers
// check.
const ItemList* children_of(const Node& node) {
    if (node.kind() == NodeKind::Portfolio) return &static_cast<const Portfolio&>(node).projects;
    return static_cast<const BaseItem&>(node).child_list();
}

BaseItem* child_for(const ItemList& children, const NodeStep& step) {
    std::vector<std::size_t> rows;  // of the children with the step's title
    for (std::size_t row = 0; row < children.size(); ++row) {
        if (node_path_title(children[row]->title) == step.title) rows.push_back(row);
    }
    if (rows.empty()) return nullptr;
    // Enough same-titled siblings remain: take the one of that occurrence. E.g. occurrence 1 with
    // the title at rows 2, 4 and 7 gives row 4.
    if (step.occurrence < rows.size()) return children[rows[step.occurrence]].get();
    // Too few remain: take the one nearest the recorded row. min_element keeps the first on a tie,
    // so rows 3 and 7 around row 5 give row 3.
    const auto distance = [&](std::size_t row) { return row > step.row ? row - step.row : step.row - row; };
    const auto nearest =
        std::min_element(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
    return children[*nearest].get();
}

}  // namespace

std::string node_path_title(std::string_view title) {
    if (title.size() <= NODE_PATH_TITLE_BYTES) return std::string(title);
    std::size_t end = NODE_PATH_TITLE_BYTES;
    // Back to the first byte of a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
    return std::string(title.substr(0, end));
}

NodePath node_path_of(const Node& node) {
    NodePath path;
    for (const Node* at = &node; at->kind() != NodeKind::Portfolio && at->parent() != nullptr; at = at->parent()) {
        const auto& item = static_cast<const BaseItem&>(*at);
        // A negative row counts as 0; occurrence counts only the same-titled siblings before that
        // row.
        NodeStep step{static_cast<std::size_t>(std::max(item.row(), 0)), node_path_title(item.title), 0};
        const ItemList* siblings = children_of(*at->parent());
        for (std::size_t row = 0; siblings != nullptr && row < step.row && row < siblings->size(); ++row) {
            if (node_path_title((*siblings)[row]->title) == step.title) ++step.occurrence;
        }
        path.push_back(std::move(step));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

Node& resolve_node_path(Portfolio& portfolio, const NodePath& path, bool* whole) {
    Node* at = &portfolio;
    std::size_t found = 0;
    for (const NodeStep& step : path) {
        const ItemList* children = children_of(*at);
        BaseItem* next = children ? child_for(*children, step) : nullptr;
        if (next == nullptr) break;
        at = next;
        ++found;
    }
    // False when a step's title was not found and the walk stopped above the target.
    if (whole != nullptr) *whole = found == path.size();
    return *at;
}

}  // namespace tallyloom
