#pragma once
// Find: which items match what the user typed and the quick filters, kept ready for every
// keystroke. The index holds each item's title, responsible and description folded for
// search (search_fold.hpp) and the items in tree order, and follows the session change
// by change, so it is built once and never again until the portfolio is replaced.
// Finding reads the index only: it never changes the portfolio, the history or the flags.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "session.hpp"

namespace tallyloom {

struct FindQuery {
    // Words separated by white space; an item matches when each one occurs, in any case
    // and with or without accents, in its title, its responsible or its description.
    std::string text{};
    // Only items that are not Done and whose desired end has passed.
    bool overdue_only = false;
    // Only the items of this person (compared as find compares texts, without the white
    // space around it); responsible_people lists the choices.
    std::optional<std::string> responsible{};
    // No Done items, cancelled ones included.
    bool hide_finished = false;
    // Items shown as found whatever the query says: those the user added while searching,
    // who would otherwise lose sight of them at once. They make no query active.
    std::vector<ItemId> also_found{};

    // False when there is nothing to filter by: the views show everything.
    bool active() const;
};

class FindIndex;

// What a search found, for the portfolio as it was then: run the search again after any
// change (the session's observer says when).
class FindResult {
public:
    struct Row {
        ItemId id;
        BaseItem* item;
        bool match;  // false for an ancestor shown to hold a match
        std::uint32_t slot = 0;  // the index's own, for finding a row by tree order
    };
    enum class Shown : std::uint8_t { No, Ancestor, Match };

    // False for an inactive query: nothing is filtered and the other members are empty.
    bool active = false;
    // The matches and their ancestors in tree order, parents before children: the rows
    // of the filtered tree.
    std::vector<Row> rows;
    // The places in `rows` of the matches, in tree order.
    std::vector<std::size_t> matches;

    std::size_t count() const { return matches.size(); }
    // Nothing found, nothing asked for; the lists keep their room for the next search.
    void clear();
    // Whether an item is in the filtered tree, and why (for a board card, a tree row).
    Shown shown(ItemId id) const;
    // The next match after `from` in tree order (`direction` +1), or the one before it
    // (-1), going round at either end. From an ancestor row it is the nearest match
    // below (or above) it; from an item not in `rows` (or 0), the first (or last) match.
    // 0 when nothing matches. O(rows): meant for a key press.
    ItemId step(ItemId from, int direction) const;
    // The place of a match among the matches, counted from 1 ("2 of 5"); 0 for an item
    // that is not a match, or once the portfolio has changed since the search.
    // O(log rows): meant for every change of the selection.
    std::size_t position(ItemId id) const;
    // The rows below `holder` (all of them for the portfolio) as [first, last) in `rows`;
    // empty when the holder has no row or the portfolio has changed since the search.
    // O(log rows).
    std::pair<std::size_t, std::size_t> rows_within(const Node& holder) const;
    // Whether the portfolio is as it was when the search ran.
    bool current() const;

private:
    friend class FindIndex;
    // The first row at or after the place `at` in the index's tree order.
    std::size_t first_row_from(std::size_t at) const;

    const FindIndex* index_ = nullptr;
    std::uint64_t version_ = 0;
    std::vector<std::uint8_t> shown_by_slot_;
};

class FindIndex final : public SessionObserver {
public:
    // Indexes the session's portfolio (linear in its size and its texts) and follows it.
    explicit FindIndex(Session& session);
    ~FindIndex() override;
    FindIndex(const FindIndex&) = delete;
    FindIndex& operator=(const FindIndex&) = delete;

    // A linear scan of the index; when the query only narrows the previous one (a word
    // typed on), only the previous matches are looked at again.
    FindResult find(const FindQuery& query) const;
    // The same into `into`, whose lists keep their room: a keystroke at 200,000 items
    // otherwise spends much of its time having fresh pages of memory mapped.
    void find(const FindQuery& query, FindResult& into) const;
    // Gives `into` and the index's own lists room for a search that finds everything, and
    // writes to it once, so that no keystroke waits for memory (fresh pages are slow to
    // come on a virtual machine). Cheap when they have the room already.
    void prepare(FindResult& into) const;

    // The people named as responsible, each once (the first spelling in tree order of
    // those that compare equal), sorted as find compares them; O(items).
    std::vector<std::string> responsible_people() const;

    std::size_t size() const { return slot_of_.size(); }
    // Bytes held by the index now, folded texts and tables together.
    std::size_t memory_bytes() const;

    // ---- SessionObserver ----
    void rows_inserted(const Node& holder, int first, int last) override;
    void rows_about_to_be_removed(const Node& holder, int first, int last) override;
    void row_about_to_be_moved(const Node& from, int row, const Node& to, int to_row) override;
    void row_moved(const Node& from, int row, const Node& to, int to_row) override;
    void nodes_changed(const std::vector<const Node*>& nodes) override;
    void portfolio_about_to_be_replaced() override;
    void portfolio_replaced() override;

private:
    friend class FindResult;
    using Slot = std::uint32_t;

    void build();
    // Slots for `item` and its sub-tree, in tree order, appended to `out`.
    void add_subtree(BaseItem& item, std::vector<Slot>& out);
    void set_fields(Slot slot, const BaseItem& item, bool force);
    void drop(Slot slot);
    Slot slot(const Node& item) const;
    // The place in tree order just after `item` and everything below it.
    std::size_t end_of_subtree(const BaseItem& item) const;
    // Where an item standing at `row` of `holder`'s list goes in tree order.
    std::size_t place_for(const Node& holder, int row) const;
    void insert_order(std::size_t at, const std::vector<Slot>& slots);
    void renumber(std::size_t from);
    void changed();
    void compact_if_wasteful();

    Session& session_;
    // Per slot: the folded "title \x1f responsible \x1f description" in `texts_`.
    std::string texts_;
    std::vector<std::size_t> text_at_;
    std::vector<std::uint32_t> text_size_;
    std::vector<std::uint32_t> responsible_at_;  // from text_at_
    std::vector<std::uint32_t> responsible_size_;
    std::vector<std::uint64_t>
        source_hash_;  // of the unfolded texts: a change of status alone folds nothing
    std::vector<std::int64_t> due_;    // desired end as a minute number; none: the largest
    std::vector<std::uint8_t> level_;  // 1 project ... 4 activity; 0 for a free slot
    std::vector<std::uint8_t> done_;
    std::vector<BaseItem*> item_;
    std::vector<ItemId> id_;  // beside the item, so that listing rows reads no item
    std::vector<Slot> free_;
    std::unordered_map<ItemId, Slot> slot_of_;
    std::vector<Slot> order_;        // slots in tree order
    std::vector<std::uint32_t> at_;  // slot -> its place in order_
    std::size_t wasted_ = 0;         // bytes of texts_ no slot uses
    std::uint64_t version_ = 0;      // counts changes, so a narrowing never reads a stale search

    // A move in progress: the sub-tree taken out of the order, put back where it lands.
    BaseItem* moving_ = nullptr;
    std::vector<Slot> moving_slots_;

    // The previous search, to narrow from.
    struct Previous {
        std::uint64_t version = ~std::uint64_t{0};
        std::vector<std::string> words;
        FindQuery filters;
        std::vector<Slot> matched;
        std::vector<Slot> spare;  // the list before, its room reused for the next search
    };
    mutable Previous previous_;
};

// The words of a query as find compares them: folded and split at white space.
std::vector<std::string> find_words(const std::string& text);

}  // namespace tallyloom
