#pragma once
// What a card says about an item's progress: how many of its sub-items are finished, and
// which one of its dates it shows.
#include <optional>
#include <string>

#include "dates.hpp"
#include "models.hpp"

namespace tallyloom {

// The direct sub-items of an item and how many of them are finished. Done and cancelled
// both count as finished, as the roll-up counts them: an item is Done exactly when
// `finished == total`.
struct ChildProgress {
    int finished = 0;
    int total = 0;
    int cancelled = 0;  // of the finished ones
    // False for an item without sub-items: its card shows no count and no bar.
    bool shown() const { return total > 0; }
};

// One pass over the item's own list: O(its children).
ChildProgress child_progress(const BaseItem& item);

// The date a card shows, and what kind of date it is.
struct CardDate {
    enum class Kind {
        None,       // no date fits: the card shows no date
        Due,        // the desired end
        Started,    // the actual start
        Done,       // the actual end
        Cancelled,  // the actual end of a cancelled item
    };
    Kind kind = Kind::None;
    std::string date;      // as the item holds it
    bool overdue = false;  // Due, and that minute has passed
};

// By status: To Do shows when it is due; In Progress when it is due, or when it started
// if it has no due date; Done (and cancelled) when it ended. A date that is missing
// gives no date rather than another one.
CardDate card_date(const BaseItem& item, const MinuteStamp& now);

// Not Done and its desired end is before `now` (a desired end that does not read as a
// date is never overdue).
bool is_overdue(const BaseItem& item, const MinuteStamp& now);

// The minute `current_minute_timestamp` names, for the two functions above.
MinuteStamp current_minute();

}  // namespace tallyloom
