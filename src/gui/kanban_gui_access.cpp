// What screen readers hear of the tree's rows and the board's cards beyond their text.
#include "kanban_gui.hpp"

namespace tallyloom {

// Builds the extra text screen readers hear for a row or card. It always gives the status. It adds
// the responsible person and the due date when they are set, and an overdue note when item_overdue
// finds that the end has passed and the item is not Done. The parts are joined by a localized
// separator.
bool KanbanGUI::item_overdue(const BaseItem& item, const std::string& now) {
    const std::string end = item.desired_end_date.value_or("");
    return !end.empty() && end < now && item.status != STATUS_DONE;
}

QString KanbanGUI::accessible_description(const BaseItem& item, const std::string& now) const {
    QStringList parts;
    parts << format_text("access_status", {{"status", status_label(item.status, item.cancelled).toStdString()}});
    if (!item.responsible.empty()) parts << format_text("access_responsible", {{"name", item.responsible}});
    const std::string end = item.desired_end_date.value_or("");
    if (!end.empty()) parts << format_text("access_due", {{"date", end}});
    // The caller's single now is passed in, so this note agrees with the card's overdue marking.
    if (item_overdue(item, now)) parts << get_text("access_overdue");
    return parts.join(get_text("access_separator"));
}

}  // namespace tallyloom
