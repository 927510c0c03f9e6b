#pragma once
// A node of the hierarchy named so that it can be found again in another reading of the
// same file, where every id is new: the title and the place of each item on the way down
// from the portfolio. The title lets the node be found again when another program put
// items before it; which of its siblings of the same title it is tells those apart.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "models.hpp"

namespace tallyloom {

struct NodeStep {
    std::size_t row = 0;         // place in the holder's child list, from 0
    std::string title;           // node_path_title of the item's title
    std::size_t occurrence = 0;  // how many siblings before it have that title too

    bool operator==(const NodeStep&) const = default;
};

// From the first project level down; empty for the portfolio itself.
using NodePath = std::vector<NodeStep>;

// At most this many bytes of a title are kept in a step (cut before a whole character),
// so that a huge title does not make a huge state file.
inline constexpr std::size_t NODE_PATH_TITLE_BYTES = 256;

// The title as a step keeps it.
std::string node_path_title(std::string_view title);

// The path of `node` in its linked portfolio (structure.hpp keeps holders and rows).
NodePath node_path_of(const Node& node);

// The node the path leads to in `portfolio`. Each step takes the child of its title and
// occurrence; when there are fewer siblings of that title now, the one nearest to its
// row. When no child has the title, the walk ends there and the node reached is given:
// the nearest ancestor still there, the portfolio at least.
// `whole`, when given, tells whether every step was found.
Node& resolve_node_path(Portfolio& portfolio, const NodePath& path, bool* whole = nullptr);

}  // namespace tallyloom
