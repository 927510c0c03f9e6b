#include "snapshot.hpp"

#include <cstddef>
#include <unordered_map>

#include "hierarchy.hpp"

namespace tallyloom {
namespace {

bool same_fields(const ItemFields& f, const BaseItem& item) {
    return f.status == item.status && f.cancelled == item.cancelled && f.title == item.title &&
           f.responsible == item.responsible && f.description == item.description &&
           f.creation_date == item.creation_date && f.desired_start_date == item.desired_start_date &&
           f.actual_start_date == item.actual_start_date && f.desired_end_date == item.desired_end_date &&
           f.actual_end_date == item.actual_end_date;
}

// Walks the live items beside the last copy. Each item is compared with the record at
// its own place and, failing that, with its two neighbours', which covers an item
// added, removed or moved by one place before it; a record is reused when its fields
// are equal and its children are the very records just made for the item's children.
class Freezer {
public:
    ItemRecordPtr freeze(const BaseItem& item, const std::vector<ItemRecordPtr>* previous, std::size_t index,
                         std::size_t depth) {
        const ItemRecordPtr* same = nullptr;
        const ItemRecord* pairing = nullptr;
        if (previous != nullptr) {
            const std::size_t n = previous->size();
            for (const std::ptrdiff_t offset : {0, 1, -1}) {
                const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(index) + offset;
                if (j < 0 || j >= static_cast<std::ptrdiff_t>(n)) continue;
                const ItemRecordPtr& candidate = (*previous)[static_cast<std::size_t>(j)];
                if (candidate->kind == item.kind() && same_fields(candidate->fields, item)) {
                    same = &candidate;
                    break;
                }
            }
            // An edited item still pairs its children with those of the record at its place.
            if (same != nullptr) {
                pairing = same->get();
            } else if (index < n && (*previous)[index]->kind == item.kind()) {
                pairing = (*previous)[index].get();
            }
        }

        const ItemList* list = item.child_list();
        if (list == nullptr || list->empty()) {
            if (same != nullptr && (*same)->children.empty()) return *same;
            return std::make_shared<const ItemRecord>(ItemRecord{item.kind(), fields_of(item), {}});
        }
        // One scratch list per depth keeps the walk free of allocations while nothing changed.
        if (_scratch.size() <= depth) _scratch.resize(depth + 1);
        _scratch[depth].clear();
        const std::vector<ItemRecordPtr>* previous_children = pairing != nullptr ? &pairing->children : nullptr;
        for (std::size_t i = 0; i < list->size(); ++i) {
            ItemRecordPtr child = freeze(*(*list)[i], previous_children, i, depth + 1);
            _scratch[depth].push_back(std::move(child));
        }
        std::vector<ItemRecordPtr>& children = _scratch[depth];
        if (same != nullptr && (*same)->children == children) return *same;
        return std::make_shared<const ItemRecord>(ItemRecord{item.kind(), fields_of(item), children});
    }

private:
    std::vector<std::vector<ItemRecordPtr>> _scratch;
};

ItemPtr item_from_record(const ItemRecord& record, ItemList children) {
    if (record.kind == NodeKind::Activity) return make_item(record.kind, record.fields);
    return make_item(record.kind, record.fields, std::move(children));
}

ItemPtr restore_item(const ItemRecord& record) {
    ItemList children;
    children.reserve(record.children.size());
    for (const ItemRecordPtr& child : record.children) children.push_back(restore_item(*child));
    return item_from_record(record, std::move(children));
}

std::unique_ptr<Portfolio> build_all(const PortfolioRecord& record) {
    auto portfolio = std::make_unique<Portfolio>(record.name);
    portfolio->projects.reserve(record.projects.size());
    for (const ItemRecordPtr& project : record.projects) portfolio->projects.push_back(restore_item(*project));
    return portfolio;
}

// One item to move from the live tree into the rebuilt one (and back, if the rebuilt one
// fails its check). The moves are made only once everything new is built: an exception
// while building leaves the live tree untouched.
struct Move {
    ItemPtr* from;
    ItemPtr* to;
};

class Rebuilder {
public:
    std::vector<Move> moves;

    // The items of `target`; `current` and `live` are the records and the objects of the
    // same list in the live tree (parallel, or both null when there is none).
    ItemList rebuild(const std::vector<ItemRecordPtr>& target, const std::vector<ItemRecordPtr>* current,
                     ItemList* live, std::vector<bool>* built = nullptr) {
        if (current == nullptr || live == nullptr || current->size() != live->size()) {
            current = nullptr;
            live = nullptr;
        }
        const std::size_t n = target.size();
        const std::size_t m = current != nullptr ? current->size() : 0;
        // First the items that did not change at all, wherever they are in the list.
        std::vector<std::ptrdiff_t> source(n, -1);
        std::vector<bool> taken(m, false);
        if (m > 0) {
            std::unordered_map<const ItemRecord*, std::size_t> places;
            auto find = [&](const ItemRecord* wanted, std::size_t i) -> std::ptrdiff_t {
                for (const std::ptrdiff_t offset : {0, 1, -1}) {
                    const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + offset;
                    if (j >= 0 && j < static_cast<std::ptrdiff_t>(m) && !taken[static_cast<std::size_t>(j)] &&
                        (*current)[static_cast<std::size_t>(j)].get() == wanted) {
                        return j;
                    }
                }
                if (places.empty()) {
                    for (std::size_t j = m; j-- > 0;) places[(*current)[j].get()] = j;
                }
                auto it = places.find(wanted);
                if (it == places.end() || taken[it->second]) return -1;
                return static_cast<std::ptrdiff_t>(it->second);
            };
            for (std::size_t i = 0; i < n; ++i) {
                const std::ptrdiff_t j = find(target[i].get(), i);
                if (j < 0) continue;
                const std::size_t k = static_cast<std::size_t>(j);
                if (!(*live)[k] || (*live)[k]->kind() != target[i]->kind) continue;
                source[i] = j;
                taken[k] = true;
            }
        }
        ItemList out;
        out.reserve(n);  // the places kept for moved items must not move again
        if (built != nullptr) built->assign(n, false);
        for (std::size_t i = 0; i < n; ++i) {
            if (source[i] >= 0) {
                out.push_back(nullptr);
                moves.push_back(Move{&(*live)[static_cast<std::size_t>(source[i])], &out.back()});
                continue;
            }
            // A changed item: its children are looked for among those of the live item
            // at the same place or, with the same title, at a neighbouring one (one that
            // moved over whole is not taken apart).
            const ItemRecord& record = *target[i];
            const std::vector<ItemRecordPtr>* pair_records = nullptr;
            ItemList* pair_items = nullptr;
            for (const std::ptrdiff_t offset : {0, 1, -1}) {
                const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + offset;
                if (j < 0 || j >= static_cast<std::ptrdiff_t>(m)) continue;
                const std::size_t k = static_cast<std::size_t>(j);
                if (taken[k] || !(*live)[k] || (*live)[k]->kind() != record.kind) continue;
                if (offset != 0 && (*current)[k]->fields.title != record.fields.title) continue;
                taken[k] = true;
                pair_records = &(*current)[k]->children;
                pair_items = (*live)[k]->child_list();
                break;
            }
            ItemList children = rebuild(record.children, pair_records, pair_items);
            out.push_back(item_from_record(record, std::move(children)));
            if (built != nullptr) (*built)[i] = true;
        }
        return out;
    }

    void apply() noexcept {
        for (const Move& move : moves) *move.to = std::move(*move.from);
    }
    // Puts every moved item back where it came from.
    void undo() noexcept {
        for (auto it = moves.rbegin(); it != moves.rend(); ++it) *it->from = std::move(*it->to);
        moves.clear();
    }
};

}  // namespace

std::shared_ptr<const PortfolioRecord> SnapshotBuilder::take(const Portfolio& portfolio) {
    auto record = std::make_shared<PortfolioRecord>();
    record->name = portfolio.name;
    record->projects.reserve(portfolio.projects.size());
    const std::vector<ItemRecordPtr>* previous = _last ? &_last->projects : nullptr;
    Freezer freezer;
    for (std::size_t i = 0; i < portfolio.projects.size(); ++i) {
        record->projects.push_back(freezer.freeze(*portfolio.projects[i], previous, i, 0));
    }
    _last = record;
    return record;
}

std::unique_ptr<Portfolio> restore_portfolio(const PortfolioRecord& record) {
    std::unique_ptr<Portfolio> portfolio = build_all(record);
    portfolio->validate();
    return portfolio;
}

std::unique_ptr<Portfolio> build_portfolio(const PortfolioRecord& record) { return build_all(record); }

std::unique_ptr<Portfolio> restore_portfolio_reusing(const PortfolioRecord& target, const PortfolioRecord& current,
                                                     Portfolio& live) {
    auto portfolio = std::make_unique<Portfolio>(target.name);
    Rebuilder rebuilder;
    std::vector<bool> built;
    portfolio->projects = rebuilder.rebuild(target.projects, &current.projects, &live.projects, &built);
    // The projects built anew go through the checks, each with all it holds. From the
    // moves on, only the checks can fail, and their failure puts the moves back.
    Portfolio checked;
    checked.projects.reserve(built.size());
    rebuilder.apply();
    for (std::size_t i = 0; i < built.size(); ++i) {
        if (built[i]) checked.projects.push_back(std::move(portfolio->projects[i]));
    }
    auto put_back = [&] {
        std::size_t next = 0;
        for (std::size_t i = 0; i < built.size(); ++i) {
            if (built[i]) portfolio->projects[i] = std::move(checked.projects[next++]);
        }
    };
    try {
        checked.validate();
    } catch (...) {
        put_back();
        rebuilder.undo();
        throw;
    }
    put_back();
    return portfolio;
}

}  // namespace tallyloom
