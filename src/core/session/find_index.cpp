/*
 * Keeps a search index of every item in the session's portfolio and answers find queries from it.
 * Each item owns a slot in parallel arrays: folded texts, due minute, level, done flag, item
 * pointer and id. order_ lists the slots in tree order and at_ gives each slot's place in that
 * list, so any subtree is one contiguous range. As a session observer the index patches slots and
 * order on inserts, removals, moves and field changes. It bumps version_ as it does, so older
 * FindResults stop being current. find filters the slots, narrowing from the previous search when
 * it can, then adds ancestors to give rows in tree order.
 */
#include "find_index.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>

#include "hierarchy.hpp"
#include "progress.hpp"
#include "search_fold.hpp"
#include "structure.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace {

constexpr char kFieldBreak = '\x1f';  // white space to find_words, so no word spans two fields
// An item with no usable due date counts as never due, so overdue_only never matches it because
// its due is never below now.
constexpr std::int64_t kNoDue = std::numeric_limits<std::int64_t>::max();

// Minutes in an order that follows the calendar (not a count of real minutes).
std::int64_t minute_number(const MinuteStamp& t) {
    // Example: year 1, month 1, day 1 at 00:00 gives ((1*13+1)*32+1)*24*60 = 646560. The factors
    // 13 and 32 leave room for months up to 12 and days up to 31, so later stamps always give
    // larger numbers.
    return ((((static_cast<std::int64_t>(t.year) * 13 + t.month) * 32 + t.day) * 24 + t.hour) *
            60) +
           t.minute;
}

std::int64_t due_of(const BaseItem& item) {
    // A missing or empty end date, or one parse_minute_timestamp rejects, counts as no due date.
    if (!item.desired_end_date || item.desired_end_date->empty()) return kNoDue;
    const std::optional<MinuteStamp> end = parse_minute_timestamp(*item.desired_end_date);
    return end ? minute_number(*end) : kNoDue;
}

// set_fields compares this hash of the three texts with the stored one to skip folding them again
// when nothing changed.
std::uint64_t hash_texts(const BaseItem& item) {
    const std::hash<std::string_view> h;
    std::uint64_t v = h(item.title);
    v = v * 0x9E3779B97F4A7C15ull ^ h(item.responsible);
    v = v * 0x9E3779B97F4A7C15ull ^ h(item.description);
    return v;
}

const ItemList& list_of(const Node& holder) {
    // The static empty list stands for an item that has no child list.
    static const ItemList none;
    if (holder.kind() == NodeKind::Portfolio) return static_cast<const Portfolio&>(holder).projects;
    const ItemList* list = static_cast<const BaseItem&>(holder).child_list();
    return list != nullptr ? *list : none;
}

bool same_filters(const FindQuery& a, const FindQuery& b) {
    // The text is not compared here; narrows judges the words separately.
    return a.overdue_only == b.overdue_only && a.responsible == b.responsible &&
           a.hide_finished == b.hide_finished;
}

// Every item matching `now` matches `before` too: each earlier word is part of a new one.
bool narrows(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    // Example: before {"ab"} and now {"abc", "x"} narrows, because "abc" contains "ab". An empty
    // `before` always narrows.
    return std::all_of(before.begin(), before.end(), [&](const std::string& old) {
        return std::any_of(now.begin(), now.end(), [&](const std::string& word) {
            return word.find(old) != std::string::npos;
        });
    });
}

}  // namespace

std::vector<std::string> find_words(const std::string& text) {
    const std::string folded = fold_for_search(text);
    std::vector<std::string> words;
    std::string word;
    // A byte decode_utf8 cannot read (n == 0) is kept in the word as one byte, so the loop always
    // moves forward.
    for (std::size_t i = 0; i < folded.size();) {
        char32_t cp = 0;
        std::size_t n = decode_utf8(folded, i, cp);
        const bool space = n != 0 && is_unicode_space(cp);
        if (n == 0) n = 1;
        if (space) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(folded, i, n);
        }
        i += n;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool FindQuery::active() const {
    // Text made only of spaces has no words and does not make the query active. also_found is not
    // considered.
    return overdue_only || hide_finished || responsible.has_value() || !find_words(text).empty();
}

// ---- result -------------------------------------------------------------------------------

void FindResult::clear() {
    active = false;
    // With index_ null, shown() gives No and current() gives false.
    index_ = nullptr;
    version_ = 0;
    rows.clear();
    matches.clear();
    shown_by_slot_.clear();
}

FindResult::Shown FindResult::shown(ItemId id) const {
    if (index_ == nullptr) return Shown::No;
    const auto it = index_->slot_of_.find(id);
    // An id the index does not know, or a slot beyond this result's table, is not shown.
    if (it == index_->slot_of_.end() || it->second >= shown_by_slot_.size()) return Shown::No;
    return static_cast<Shown>(shown_by_slot_[it->second]);
}

ItemId FindResult::step(ItemId from, int direction) const {
    if (matches.empty()) return 0;
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == from; });
    // A starting id that is not among the rows goes to the first match going forward, or the last
    // going back.
    if (row == rows.end())
        return direction >= 0 ? rows[matches.front()].id : rows[matches.back()].id;
    const auto at = static_cast<std::size_t>(row - rows.begin());
    if (direction >= 0) {
        // Example: with matches {1, 4, 7} and the start at row 4, forward gives 7 and 7 wraps to
        // 1. Going back, lower_bound finds 4 and the step takes 1.
        const auto next = std::upper_bound(matches.begin(), matches.end(), at);
        return rows[next != matches.end() ? *next : matches.front()].id;
    }
    const auto next = std::lower_bound(matches.begin(), matches.end(), at);
    return rows[next != matches.begin() ? *(next - 1) : matches.back()].id;
}

// A result stays current only while the index's version is the one it was made at.
bool FindResult::current() const { return index_ != nullptr && version_ == index_->version_; }

std::size_t FindResult::first_row_from(std::size_t at) const {
    // The rows follow the index's tree order, so their places there only grow.
    const auto row = std::partition_point(rows.begin(), rows.end(),
                                          [&](const Row& r) { return index_->at_[r.slot] < at; });
    return static_cast<std::size_t>(row - rows.begin());
}

std::size_t FindResult::position(ItemId id) const {
    if (!current() || shown(id) != Shown::Match) return 0;
    // The position counts from 1. 0 means the id is not a match in a current result.
    const std::size_t at = index_->at_[index_->slot_of_.at(id)];
    const auto place = std::partition_point(matches.begin(), matches.end(), [&](std::size_t row) {
        return index_->at_[rows[row].slot] < at;
    });
    return static_cast<std::size_t>(place - matches.begin()) + 1;
}

std::pair<std::size_t, std::size_t> FindResult::rows_within(const Node& holder) const {
    if (!current()) return {0, 0};
    if (holder.kind() == NodeKind::Portfolio) return {0, rows.size()};
    const auto& item = static_cast<const BaseItem&>(holder);
    if (shown(item.id()) == Shown::No) return {0, 0};
    const std::size_t own = index_->at_[index_->slot_of_.at(item.id())];
    // The range covers only rows strictly inside the holder's subtree: from just after its own
    // place to the end of its subtree. The portfolio gives every row.
    return {first_row_from(own + 1), first_row_from(index_->end_of_subtree(item))};
}

// ---- index --------------------------------------------------------------------------------

FindIndex::FindIndex(Session& session) : session_(session) {
    // The index is built before it starts observing, so no notice arrives while it is half filled.
    build();
    session_.add_observer(this);
}

FindIndex::~FindIndex() { session_.remove_observer(this); }

void FindIndex::build() {
    texts_.clear();
    text_at_.clear();
    text_size_.clear();
    responsible_at_.clear();
    responsible_size_.clear();
    source_hash_.clear();
    due_.clear();
    level_.clear();
    done_.clear();
    item_.clear();
    id_.clear();
    free_.clear();
    slot_of_.clear();
    order_.clear();
    at_.clear();
    // wasted_ counts the bytes of texts_ that no slot points to any more.
    wasted_ = 0;
    moving_ = nullptr;
    moving_slots_.clear();
    const std::size_t count = Structure::size(session_.portfolio());
    slot_of_.reserve(count);
    order_.reserve(count);
    for (const ItemPtr& project : session_.portfolio().projects) add_subtree(*project, order_);
    // renumber(0) fills at_ for the whole new order.
    renumber(0);
    // The version is bumped so every result made before the rebuild stops being current.
    changed();
}

void FindIndex::add_subtree(BaseItem& top, std::vector<Slot>& out) {
    // Working from a stack, with children pushed in reverse, the first child is taken first. This
    // appends the subtree to `out` in tree order.
    std::vector<BaseItem*> stack{&top};
    while (!stack.empty()) {
        BaseItem& item = *stack.back();
        stack.pop_back();
        Slot s;
        // A freed slot is reused; otherwise every parallel array grows by one. A new array must be
        // pushed here too, or the slots fall out of step.
        if (!free_.empty()) {
            s = free_.back();
            free_.pop_back();
        } else {
            s = static_cast<Slot>(level_.size());
            text_at_.push_back(0);
            text_size_.push_back(0);
            responsible_at_.push_back(0);
            responsible_size_.push_back(0);
            source_hash_.push_back(0);
            due_.push_back(kNoDue);
            level_.push_back(0);
            done_.push_back(0);
            item_.push_back(nullptr);
            id_.push_back(0);
            at_.push_back(0);
        }
        // A level of 0 marks a free slot (drop sets it), so live slots are told apart by a nonzero
        // level.
        level_[s] = static_cast<std::uint8_t>(level_of(item));
        item_[s] = &item;
        id_[s] = item.id();
        // text_size_ is reset before set_fields adds it to wasted_, so a reused slot's old bytes
        // are not counted twice after drop already counted them.
        text_size_[s] = 0;
        slot_of_[item.id()] = s;
        // force makes a new slot fold its texts even if its hash happens to equal the stale stored
        // one.
        set_fields(s, item, true);
        out.push_back(s);
        if (const ItemList* children = item.child_list()) {
            for (auto it = children->rbegin(); it != children->rend(); ++it)
                stack.push_back(it->get());
        }
    }
}

void FindIndex::set_fields(Slot s, const BaseItem& item, bool force) {
    // The done flag and due minute are always refreshed; the texts only when their hash differs.
    done_[s] = item.status == STATUS_DONE ? 1 : 0;
    due_[s] = due_of(item);
    const std::uint64_t hash = hash_texts(item);
    if (!force && hash == source_hash_[s]) return;
    source_hash_[s] = hash;
    wasted_ += text_size_[s];
    const std::size_t at = texts_.size();
    // The texts go to the end of texts_ as title, break, responsible with spaces stripped, break,
    // description. The slot's old bytes become waste.
    append_folded(item.title, texts_);
    texts_.push_back(kFieldBreak);
    const std::size_t responsible = texts_.size();
    append_folded(strip_unicode_space(item.responsible), texts_);
    responsible_size_[s] = static_cast<std::uint32_t>(texts_.size() - responsible);
    texts_.push_back(kFieldBreak);
    append_folded(item.description, texts_);
    text_at_[s] = at;
    // responsible_at_ is relative to the slot's start, so compaction only needs to move text_at_.
    responsible_at_[s] = static_cast<std::uint32_t>(responsible - at);
    text_size_[s] = static_cast<std::uint32_t>(texts_.size() - at);
}

void FindIndex::drop(Slot s) {
    wasted_ += text_size_[s];
    text_size_[s] = 0;
    // The slot stays in every array, only freed. The caller removes its entries from order_.
    slot_of_.erase(id_[s]);
    item_[s] = nullptr;
    level_[s] = 0;
    free_.push_back(s);
}

FindIndex::Slot FindIndex::slot(const Node& item) const {
    return slot_of_.at(static_cast<const BaseItem&>(item).id());
}

// Following last children down reaches the subtree's last item in tree order; one past its place
// is the end of the subtree.
std::size_t FindIndex::end_of_subtree(const BaseItem& item) const {
    const BaseItem* last = &item;
    for (const ItemList* list = last->child_list(); list != nullptr && !list->empty();
         list = last->child_list()) {
        last = list->back().get();
    }
    return at_[slot(*last)] + 1;
}

std::size_t FindIndex::place_for(const Node& holder, int row) const {
    // Example: a first child whose subtree ends at place 6 gives 7 for row 1, so new rows start at
    // 7. Row 0 goes just after the holder, or at 0 under the portfolio.
    if (row > 0) return end_of_subtree(*list_of(holder)[static_cast<std::size_t>(row - 1)]);
    return holder.kind() == NodeKind::Portfolio ? 0 : at_[slot(holder)] + 1;
}

void FindIndex::insert_order(std::size_t at, const std::vector<Slot>& slots) {
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), slots.begin(), slots.end());
    // Every slot from `at` on has shifted, so at_ is renumbered from there.
    renumber(at);
}

void FindIndex::renumber(std::size_t from) {
    for (std::size_t i = from; i < order_.size(); ++i)
        at_[order_[i]] = static_cast<std::uint32_t>(i);
}

void FindIndex::changed() { ++version_; }

void FindIndex::compact_if_wasteful() {
    // Compaction runs only when the waste is both at least 1 MiB and at least half the buffer.
    // Example: 1.5 MiB wasted of 2 MiB compacts; 1.5 MiB of 4 MiB does not.
    if (wasted_ < (std::size_t{1} << 20) || wasted_ < texts_.size() / 2) return;
    std::string kept;
    kept.reserve(texts_.size() - wasted_);
    for (Slot s = 0; s < level_.size(); ++s) {
        // Free slots are skipped, so their bytes are left behind.
        if (level_[s] == 0) continue;
        const std::size_t at = kept.size();
        kept.append(texts_, text_at_[s], text_size_[s]);
        text_at_[s] = at;
    }
    texts_ = std::move(kept);
    wasted_ = 0;
}

std::size_t FindIndex::memory_bytes() const {
    // An estimate from element sizes and capacities; the id-table part assumes a node layout
    // rather than measuring it.
    const std::size_t per_slot = sizeof(std::size_t) + 4 * sizeof(std::uint32_t) +
                                 sizeof(std::uint64_t) + sizeof(std::int64_t) +
                                 2 * sizeof(std::uint8_t) + sizeof(BaseItem*) + sizeof(ItemId) +
                                 sizeof(std::uint32_t) /* at_ */;
    // A node of the id table: the next pointer, the pair and the cached hash.
    const std::size_t per_id =
        sizeof(void*) + sizeof(std::pair<const ItemId, Slot>) + sizeof(std::size_t);
    return texts_.capacity() + level_.capacity() * per_slot + order_.capacity() * sizeof(Slot) +
           free_.capacity() * sizeof(Slot) + slot_of_.size() * per_id +
           slot_of_.bucket_count() * sizeof(void*);
}

// ---- following the session ----------------------------------------------------------------

void FindIndex::rows_inserted(const Node& holder, int first, int last) {
    // This runs after the insertion, so the list holds the new rows. Their subtrees get slots in
    // tree order and go in at the first row's place.
    const ItemList& list = list_of(holder);
    std::vector<Slot> slots;
    for (int r = first; r <= last; ++r) add_subtree(*list[static_cast<std::size_t>(r)], slots);
    insert_order(place_for(holder, first), slots);
    changed();
}

void FindIndex::rows_about_to_be_removed(const Node& holder, int first, int last) {
    const ItemList& list = list_of(holder);
    // This runs before the removal, while the items are still listed. Their subtrees form one
    // contiguous range, from the first row's place to the end of the last row's subtree.
    const std::size_t begin = at_[slot(*list[static_cast<std::size_t>(first)])];
    const std::size_t end = end_of_subtree(*list[static_cast<std::size_t>(last)]);
    for (std::size_t i = begin; i < end; ++i) drop(order_[i]);
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                 order_.begin() + static_cast<std::ptrdiff_t>(end));
    renumber(begin);
    compact_if_wasteful();
    changed();
}

void FindIndex::row_about_to_be_moved(const Node& from, int row, const Node& /*to*/,
                                      int /*to_row*/) {
    // The moving subtree's slots are cut out of order_ and kept in moving_slots_. Their at_ values
    // stay stale until row_moved puts them back at the item's new holder and row.
    BaseItem& item = *list_of(from)[static_cast<std::size_t>(row)];
    const std::size_t begin = at_[slot(item)];
    const std::size_t end = end_of_subtree(item);
    moving_ = &item;
    moving_slots_.assign(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                         order_.begin() + static_cast<std::ptrdiff_t>(end));
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                 order_.begin() + static_cast<std::ptrdiff_t>(end));
    renumber(begin);
    changed();
}

void FindIndex::row_moved(const Node& /*from*/, int /*row*/, const Node& /*to*/, int /*to_row*/) {
    // A move notice with no earlier about-to-be-moved notice is ignored, and the version is not
    // bumped.
    if (moving_ == nullptr) return;
    insert_order(place_for(*moving_->parent(), moving_->row()), moving_slots_);
    moving_ = nullptr;
    moving_slots_.clear();
    changed();
}

void FindIndex::nodes_changed(const std::vector<const Node*>& nodes) {
    for (const Node* node : nodes) {
        // The portfolio node has no slot.
        if (node->kind() == NodeKind::Portfolio) continue;
        const auto& item = static_cast<const BaseItem&>(*node);
        const auto it = slot_of_.find(item.id());
        // Nodes the index has no slot for are skipped.
        if (it != slot_of_.end()) set_fields(it->second, item, false);
    }
    compact_if_wasteful();
    changed();
}

// Every search of the old portfolio stops being current before any observer hears of the
// new one: a view that takes its new focus meanwhile must not read the old items.
void FindIndex::portfolio_about_to_be_replaced() { changed(); }

void FindIndex::portfolio_replaced() { build(); }

// ---- finding ------------------------------------------------------------------------------

FindResult FindIndex::find(const FindQuery& query) const {
    FindResult result;
    find(query, result);
    return result;
}

void FindIndex::prepare(FindResult& into) const {
    const std::size_t slots = level_.size();
    // Room only: a search shown now keeps its lists, and the next one may narrow from them.
    auto room = [slots](auto& list) {
        // Only capacity grows: resizing up then back leaves the contents alone.
        if (list.capacity() >= slots) return;
        const std::size_t kept = list.size();
        list.resize(slots);
        list.resize(kept);
    };
    room(into.rows);
    room(into.matches);
    room(into.shown_by_slot_);
    room(previous_.matched);
    room(previous_.spare);
}

void FindIndex::find(const FindQuery& query, FindResult& result) const {
    result.clear();
    std::vector<std::string> words = find_words(query.text);
    // An inactive query leaves the result cleared and inactive, and the previous search untouched.
    if (words.empty() && !query.overdue_only && !query.hide_finished && !query.responsible)
        return;
    result.active = true;
    result.index_ = this;
    result.version_ = version_;

    std::string person;
    if (query.responsible) person = fold_for_search(strip_unicode_space(*query.responsible));
    // The clock is read only when the overdue filter needs it.
    const std::int64_t now = query.overdue_only ? minute_number(current_minute()) : 0;
    auto matches = [&](Slot s) {
        if (query.hide_finished && done_[s]) return false;
        if (query.overdue_only && (done_[s] || due_[s] >= now)) return false;
        const std::string_view text(texts_.data() + text_at_[s], text_size_[s]);
        // The person is compared whole, not as a substring. Both sides are folded and stripped of
        // spaces.
        if (query.responsible && text.substr(responsible_at_[s], responsible_size_[s]) != person)
            return false;
        for (const std::string& word : words) {
            // Every word must appear somewhere in the slot's combined text.
            if (text.find(word) == std::string_view::npos) return false;
        }
        return true;
    };

    // Typing on narrows: what the longer words match is among what the shorter ones did.
    // Overdue items change with the clock, so that filter is never narrowed.
    std::vector<Slot> matched = std::move(previous_.spare);
    // The spare buffer from the search before last is reused for the new matches.
    matched.clear();
    if (previous_.version == version_ && !query.overdue_only &&
        same_filters(previous_.filters, query) && narrows(previous_.words, words)) {
        for (Slot s : previous_.matched) {
            if (matches(s)) matched.push_back(s);
        }
    } else {
        // Without narrowing, every live slot is tested.
        for (Slot s = 0; s < level_.size(); ++s) {
            if (level_[s] != 0 && matches(s)) matched.push_back(s);
        }
    }

    // The rows: each match with those of its ancestors not shown yet, in tree order.
    result.shown_by_slot_.assign(level_.size(), 0);
    result.matches.reserve(matched.size());
    // Each slot is a row at most once.
    result.rows.reserve(std::min(level_.size(), matched.size() + matched.size() / 4));
    for (Slot s : matched)
        result.shown_by_slot_[s] = static_cast<std::uint8_t>(FindResult::Shown::Match);
    // Kept out of `matched`: a narrowing search looks only at what the words matched.
    for (const ItemId id : query.also_found) {
        const auto it = slot_of_.find(id);
        if (it != slot_of_.end())
            result.shown_by_slot_[it->second] = static_cast<std::uint8_t>(FindResult::Shown::Match);
    }
    // path[l] holds the last slot met at level l, and shown_at[l] says whether it already has a
    // row. Both are indexed by level, so levels must stay below 5.
    Slot path[5] = {};
    bool shown_at[5] = {};
    for (Slot s : order_) {
        const int level = level_[s];
        path[level] = s;
        // Meeting a slot starts a new branch at its level, so that level and every deeper one have
        // no row yet.
        for (int l = level; l < 5; ++l) shown_at[l] = false;
        if (result.shown_by_slot_[s] != static_cast<std::uint8_t>(FindResult::Shown::Match))
            continue;
        // Example: a level-3 match whose level-1 and level-2 ancestors have no rows adds both as
        // Ancestor rows, then itself. A later match under the same level-2 item adds only itself.
        for (int l = 1; l < level; ++l) {
            if (shown_at[l]) continue;
            shown_at[l] = true;
            result.shown_by_slot_[path[l]] = static_cast<std::uint8_t>(FindResult::Shown::Ancestor);
            result.rows.push_back(FindResult::Row{id_[path[l]], item_[path[l]], false, path[l]});
        }
        // A match marks its own level as shown, so it gets no second row as an ancestor of a
        // deeper match.
        shown_at[level] = true;
        // matches holds row indices into rows, in tree order.
        result.matches.push_back(result.rows.size());
        result.rows.push_back(FindResult::Row{id_[s], item_[s], true, s});
    }

    // The words, filters and matches are kept for the next search to narrow from. The old match
    // list becomes the spare buffer.
    previous_.version = version_;
    previous_.words = std::move(words);
    previous_.filters = query;
    previous_.spare = std::move(previous_.matched);
    previous_.matched = std::move(matched);
}

std::vector<std::string> FindIndex::responsible_people() const {
    // People are keyed by their folded text, keeping the first spelling met in tree order with its
    // spaces stripped. The string_view keys point into texts_.
    std::unordered_map<std::string_view, std::string> people;
    for (Slot s : order_) {
        if (responsible_size_[s] == 0) continue;
        const std::string_view key(texts_.data() + text_at_[s] + responsible_at_[s],
                                   responsible_size_[s]);
        if (people.find(key) == people.end())
            people.emplace(key, strip_unicode_space(item_[s]->responsible));
    }
    std::vector<std::pair<std::string_view, std::string>> sorted(people.begin(), people.end());
    // The sort goes by the folded key first, so the names come out in folded order.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> out;
    out.reserve(sorted.size());
    for (auto& [key, name] : sorted) out.push_back(std::move(name));
    return out;
}

}  // namespace tallyloom
