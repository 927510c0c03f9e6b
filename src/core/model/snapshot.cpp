/*
 * Turns frozen records back into live items, rebuilding each sub-tree children first so that every
 * holder receives its finished child list. Nothing is validated or linked here.
 */
#include "snapshot.hpp"

namespace tallyloom {
namespace {

ItemPtr item_from_record(const ItemRecord& record, ItemList children) {
    // An activity is made without a child list; any children in its record are dropped.
    if (record.kind == NodeKind::Activity) return make_item(record.kind, record.fields);
    return make_item(record.kind, record.fields, std::move(children));
}

ItemPtr restore_item(const ItemRecord& record) {
    ItemList children;
    children.reserve(record.children.size());
    // Recursion follows the record tree, whose depth is that of the plan.
    for (const ItemRecordPtr& child : record.children) children.push_back(restore_item(*child));
    return item_from_record(record, std::move(children));
}

std::unique_ptr<Portfolio> build_all(const PortfolioRecord& record) {
    auto portfolio = std::make_unique<Portfolio>(record.name);
    portfolio->projects.reserve(record.projects.size());
    for (const ItemRecordPtr& project : record.projects) portfolio->projects.push_back(restore_item(*project));
    return portfolio;
}

}  // namespace

std::unique_ptr<Portfolio> build_portfolio(const PortfolioRecord& record) { return build_all(record); }

}  // namespace tallyloom
