/*
 * Maps item kinds, board statuses and portfolio rules to the translation keys the window looks up.
 * Each function only names a key; none of them builds message text.
 */
#include "command_result.hpp"

#include "hierarchy.hpp"

namespace tallyloom {

const char* item_type_key(NodeKind kind) {
    switch (kind) {
        case NodeKind::Project: return "item_project";
        case NodeKind::WorkPackage: return "item_workpackage";
        case NodeKind::Task: return "item_task";
        case NodeKind::Activity: return "item_activity";
        // Any kind not listed here, the portfolio among them, has no key and gives the empty
        // string.
        default: return "";
    }
}

const char* column_key(int status) {
    switch (status) {
        case STATUS_TODO: return "status_todo";
        case STATUS_IN_PROGRESS: return "status_inprogress";
        // Every status other than the two named ones gets the Done column's key, so even an
        // unexpected status still names a column.
        default: return "status_done";
    }
}

const char* rule_key(PortfolioRule rule) {
    switch (rule) {
        case PortfolioRule::empty_title: return "rule_empty_title";
        case PortfolioRule::title_not_text: return "rule_title_not_text";
        case PortfolioRule::invalid_status: return "rule_invalid_status";
        case PortfolioRule::invalid_cancellation: return "rule_invalid_cancellation";
        case PortfolioRule::invalid_text: return "rule_invalid_text";
        case PortfolioRule::invalid_date: return "rule_invalid_date";
        case PortfolioRule::desired_dates_reversed: return "rule_desired_dates_reversed";
        case PortfolioRule::actual_dates_reversed: return "rule_actual_dates_reversed";
        case PortfolioRule::text_too_long: return "rule_text_too_long";
        case PortfolioRule::item_text_too_long: return "rule_item_text_too_long";
        // PortfolioRule::other leaves the switch with the empty key, so the caller keeps the
        // rule's English message.
        case PortfolioRule::other: break;
    }
    return "";
}

}  // namespace tallyloom
