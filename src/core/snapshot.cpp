/*
 * Turns a live portfolio into frozen records and back. SnapshotBuilder::take walks each project
 * depth-first through record_of, which builds the children's records before their parent's. A
 * parent's record is reused from _last only when kind, child records and fields all match, so one
 * changed item gives new records for itself and its ancestors only. restore_portfolio rebuilds
 * fresh live items from the records through restore_item and then validates the whole tree.
 */
#include "snapshot.hpp"

namespace tallyloom {
namespace {

ItemFields fields_of(const BaseItem& item) {
    return ItemFields{item.title,
                      item.status,
                      item.responsible,
                      item.description,
                      item.creation_date,
                      item.desired_start_date,
                      item.actual_start_date,
                      item.desired_end_date,
                      item.actual_end_date,
                      item.cancelled};
}

// Compares every stored field with the live item; any single difference makes record_of build a
// new record.
bool same_fields(const ItemFields& f, const BaseItem& item) {
    return f.status == item.status && f.cancelled == item.cancelled && f.title == item.title &&
           f.responsible == item.responsible && f.description == item.description &&
           f.creation_date == item.creation_date && f.desired_start_date == item.desired_start_date &&
           f.actual_start_date == item.actual_start_date && f.desired_end_date == item.desired_end_date &&
           f.actual_end_date == item.actual_end_date;
}

ItemPtr restore_item(const ItemRecord& record) {
    ItemList children;
    children.reserve(record.children.size());
    for (const ItemRecordPtr& child : record.children) children.push_back(restore_item(*child));
    // Activities are made without a child list.
    if (record.kind == NodeKind::Activity) return make_item(record.kind, record.fields);
    return make_item(record.kind, record.fields, std::move(children));
}

}  // namespace

ItemRecordPtr SnapshotBuilder::record_of(const BaseItem& item, std::unordered_map<const BaseItem*, ItemRecordPtr>& next) {
    std::vector<ItemRecordPtr> children;
    if (const ItemList* list = item.child_list()) {
        children.reserve(list->size());
        for (const ItemPtr& child : *list) children.push_back(record_of(*child, next));
    }
    ItemRecordPtr record;
    // The address alone proves nothing (a freed item's place is reused), so the content
    // is compared; the children compare by record, which is shared exactly when unchanged.
    if (auto it = _last.find(&item); it != _last.end() && it->second->kind == item.kind() &&
                                     it->second->children == children && same_fields(it->second->fields, item)) {
        record = it->second;
    } else {
        record = std::make_shared<const ItemRecord>(ItemRecord{item.kind(), fields_of(item), std::move(children)});
    }
    // Every visited item goes into `next`, reused or new, so the following take() can reuse it;
    // items no longer in the tree drop out.
    next.emplace(&item, record);
    return record;
}

std::shared_ptr<const PortfolioRecord> SnapshotBuilder::take(const Portfolio& portfolio) {
    std::unordered_map<const BaseItem*, ItemRecordPtr> next;
    // The last copy's item count is a close guess of how many items this walk will visit.
    next.reserve(_last.size());
    auto record = std::make_shared<PortfolioRecord>();
    record->name = portfolio.name;
    record->projects.reserve(portfolio.projects.size());
    for (const ItemPtr& project : portfolio.projects) record->projects.push_back(record_of(*project, next));
    // Replacing rather than merging keeps the map to the items of this copy alone.
    _last = std::move(next);
    return record;
}

std::unique_ptr<Portfolio> restore_portfolio(const PortfolioRecord& record) {
    auto portfolio = std::make_unique<Portfolio>(record.name);
    portfolio->projects.reserve(record.projects.size());
    for (const ItemRecordPtr& project : record.projects) portfolio->projects.push_back(restore_item(*project));
    // Validation runs only once the whole tree is built; if it throws, the unique_ptr frees the
    // partly restored portfolio.
    portfolio->validate();
    return portfolio;
}

}  // namespace tallyloom
