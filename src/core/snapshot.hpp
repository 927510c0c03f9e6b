#pragma once
// Frozen copies of a portfolio for the undo history. Every item becomes an immutable
// record, and a new copy reuses each record of the previous one whose item (and whole
// sub-tree) has not changed since, so a step that changed one card costs little more
// than that card and the records above it.
#include <memory>
#include <string>
#include <unordered_map>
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

class SnapshotBuilder {
public:
    // A frozen copy of `portfolio`, sharing every unchanged record with the last copy.
    std::shared_ptr<const PortfolioRecord> take(const Portfolio& portfolio);
    // Forgets the last copy (its records stay alive while snapshots hold them).
    void reset() { _last.clear(); }

private:
    ItemRecordPtr record_of(const BaseItem& item, std::unordered_map<const BaseItem*, ItemRecordPtr>& next);
    std::unordered_map<const BaseItem*, ItemRecordPtr> _last;
};

// New live objects built from the records, as Portfolio::from_dict builds them from the
// dictionary form, and checked the same way (throws PortfolioError).
std::unique_ptr<Portfolio> restore_portfolio(const PortfolioRecord& record);

}  // namespace tallyloom
