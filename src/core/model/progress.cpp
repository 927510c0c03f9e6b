/*
 * Works out what an item's card shows: how many of its direct sub-items are finished, whether it
 * is overdue, and the one date to display. The date functions take the current minute as an
 * argument, so a caller can read the clock once through current_minute and pass the same stamp to
 * both.
 */
#include "progress.hpp"

#include "clock.hpp"
#include "hierarchy.hpp"

namespace tallyloom {
namespace {

// An empty date string is treated like a missing date.
bool has_text(const DateText& date) { return date && !date->empty(); }

}  // namespace

ChildProgress child_progress(const BaseItem& item) {
    ChildProgress progress;
    const ItemList* children = item.child_list();
    // An activity has no child list, so all its counts stay zero.
    if (children == nullptr) return progress;
    for (const ItemPtr& child : *children) {
        ++progress.total;
        if (child->status == STATUS_DONE) {
            ++progress.finished;
            // A cancelled child also has status Done, so it counts once as finished and again as
            // cancelled.
            if (child->cancelled) ++progress.cancelled;
        }
    }
    return progress;
}

bool is_overdue(const BaseItem& item, const MinuteStamp& now) {
    if (item.status == STATUS_DONE || !has_text(item.desired_end_date)) return false;
    const std::optional<MinuteStamp> end = parse_minute_timestamp(*item.desired_end_date);
    // A desired end that does not parse gives no stamp, and the item is then not overdue.
    return end && *end < now;
}

CardDate card_date(const BaseItem& item, const MinuteStamp& now) {
    CardDate out;
    if (item.status == STATUS_DONE) {
        if (has_text(item.actual_end_date)) {
            out.kind = item.cancelled ? CardDate::Kind::Cancelled : CardDate::Kind::Done;
            out.date = *item.actual_end_date;
        }
    } else if (has_text(item.desired_end_date)) {
        out.kind = CardDate::Kind::Due;
        out.date = *item.desired_end_date;
        out.overdue = is_overdue(item, now);
    } else if (item.status == STATUS_IN_PROGRESS && has_text(item.actual_start_date)) {
        out.kind = CardDate::Kind::Started;
        out.date = *item.actual_start_date;
    }
    return out;
}

MinuteStamp current_minute() {
    // The program's own timestamp always reads back.
    return *parse_minute_timestamp(current_minute_timestamp());
}

}  // namespace tallyloom
