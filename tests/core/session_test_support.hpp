#pragma once
// Reading a session's portfolio in the tests of its commands.
#include <stdexcept>
#include <string>

#include "hierarchy.hpp"
#include "session.hpp"

namespace tallyloom {

// The item with the tree's label `label` ("T1.1.2"); throws when there is none.
inline BaseItem& by_label(Session& s, const std::string& label) {
    for (const HierarchyEntry& e : walk_portfolio(s.portfolio())) {
        if (e.label == label) return *e.item;
    }
    throw std::runtime_error("no item " + label);
}

// The whole portfolio as the file would hold it, to compare before and after.
inline std::string dump(const Session& s) { return s.portfolio().to_dict().dump(); }

}  // namespace tallyloom
