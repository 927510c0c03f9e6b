#pragma once
// Frozen copies of a portfolio for the undo history and the recovery file. Every item
// becomes an immutable record, and a new copy reuses each record of the previous one
// whose item (and whole sub-tree) has not changed since, so a step that changed one card
// costs little more than that card and the records above it.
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

class SnapshotBuilder {
public:
    // A frozen copy of `portfolio`, sharing every unchanged record with the last copy.
    std::shared_ptr<const PortfolioRecord> take(const Portfolio& portfolio);
    // Forgets the last copy (its records stay alive while snapshots hold them).
    void reset() { _last.reset(); }
    // The live portfolio has just been rebuilt to match `record` exactly: the next copy
    // compares against it.
    void assume(std::shared_ptr<const PortfolioRecord> record) { _last = std::move(record); }

private:
    std::shared_ptr<const PortfolioRecord> _last;
};

// New live objects built from the records, as Portfolio::from_dict builds them from the
// dictionary form, and checked the same way (throws PortfolioError).
std::unique_ptr<Portfolio> restore_portfolio(const PortfolioRecord& record);

// Builds `target` as restore_portfolio does, but moves over from `live` every item whose
// record in `current` (a copy taken of `live` as it is now) is also a record of
// `target`, instead of building its sub-tree anew: an undo step that changed one card
// rebuilds only that card and the items above it, and every other object stays the same.
// Only the parts built anew are checked, with the projects holding them; the rest is
// the live portfolio unchanged. On success `live` is left hollowed out, to be dropped.
// When the check fails, every moved item is put back and the PortfolioError is thrown.
std::unique_ptr<Portfolio> restore_portfolio_reusing(const PortfolioRecord& target, const PortfolioRecord& current,
                                                     Portfolio& live);

// The records as live objects, unchecked: for writing them out.
std::unique_ptr<Portfolio> build_portfolio(const PortfolioRecord& record);

}  // namespace tallyloom
