#pragma once
// Frozen copies of a portfolio for the recovery writer: every item becomes an immutable
// record that the writer thread reads while the window goes on changing the live items.
// Structure::freeze makes them, reusing each record whose sub-tree has not changed.
#include <memory>
#include <string>
#include <vector>

#include "models.hpp"

namespace tallyloom {

struct ItemRecord;
using ItemRecordPtr = std::shared_ptr<const ItemRecord>;

struct ItemRecord {
    NodeKind kind;
    ItemFields fields;
    std::vector<ItemRecordPtr> children;
};

struct PortfolioRecord {
    std::string name;
    std::vector<ItemRecordPtr> projects;
};

// The records as live objects, unchecked: for writing them out.
std::unique_ptr<Portfolio> build_portfolio(const PortfolioRecord& record);

}  // namespace tallyloom
