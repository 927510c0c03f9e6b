#pragma once
// The data roles the program's item models give beside Qt's own, shared by the tree's
// and the board's models and their delegates.
#include <Qt>

namespace tallyloom::roles {

enum : int {
    Id = Qt::UserRole + 1,  // ItemId as qulonglong; 0 for the portfolio
    Kind,                   // NodeKind as int
    Status,                 // status * 2 + cancelled; -1 for the portfolio
    Responsible,            // QString
    DesiredEnd,             // QString, empty when none
    Overdue,                // bool: the desired end has passed and the item is not Done
    Depth,                  // tree rows: 0 for the portfolio, 1 project ... 4 activity
    Branch,                 // tree rows: 0 no children, 1 closed, 2 open
    Progress,               // cards: QPoint(finished, total) of the sub-items; none for a leaf
    CardDate,               // cards: the date the card shows, with what it is ("Due ..."), or empty
};

}  // namespace tallyloom::roles
