#pragma once
// The rows the tree shows, one after another: the portfolio's row, then its nodes depth
// first, the rows of a branch only while that branch is open. A view over it lays out
// a flat list, so a change costs the view what it changes instead of a walk over every
// open branch; indentation and the branch arrows are drawn by the tree's delegate.
//
// Which branches are open is kept by item id, so it follows an item through any change
// and comes back with it after an undo. A branch is open unless its item is Done, until
// the user opens or closes it; that choice holds while the item keeps its status.
#include <QAbstractListModel>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "find_index.hpp"
#include "portfolio_model.hpp"

namespace tallyloom {

class TreeRowsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { DepthRole = roles::Depth, BranchRole = roles::Branch };

    explicit TreeRowsModel(PortfolioModel& source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    PortfolioModel& source() const { return source_; }
    Node* node_at(int row) const;
    Node* node_at(const QModelIndex& index) const { return index.isValid() ? node_at(index.row()) : nullptr; }
    // The row of a node, or -1 while a closed branch hides it.
    int row_of(const Node* node) const;
    QModelIndex index_of(const Node* node) const;
    // The last row of a node's branch as shown (the node's own row when it is closed).
    int last_row_of(const Node* node) const;

    bool has_children(const Node* node) const;
    bool is_open(const Node* node) const;
    // Opens or closes a branch. `by_user` records the choice, to hold while the item
    // keeps its status; a branch the program opens to show a node does not count.
    void set_open(const Node* node, bool open, bool by_user);
    // Opens every closed branch above `node`, so that it has a row.
    void reveal(const Node* node);
    // The node that must stay in sight: no branch closes over it by itself.
    void set_kept(const Node* node) { kept_ = node; }

    // Shows only the rows of `found` (the found items and their holders, in tree order)
    // below the portfolio's row. Branches cannot be opened or closed meanwhile; the open
    // ones are kept for afterwards.
    void set_filter(const FindResult& found);
    // Room for up to `rows` filtered rows, written once so that the first filter does not
    // wait for memory.
    void prepare_filter(std::size_t rows);
    // Every row again, with the branches open as the user left them.
    void clear_filter();
    bool filtered() const { return filtered_; }
    // Whether a filtered row is a found item (the portfolio's and holders' rows are not).
    bool is_match(int row) const;

signals:
    // A branch was opened or closed (by the user or the program).
    void branch_toggled(const QModelIndex& row, bool open);
    // The portfolio changed while the rows are filtered: the filter is to be worked out
    // again. Rows of removed items are gone already.
    void filter_outdated();

private:
    struct Choice {
        bool open = false;
        int status = 0;  // status * 2 + cancelled when chosen
    };

    // Rows of `node` as shown: itself, and its children's while it is open.
    int total(const Node* node) const;
    bool rule_open(const BaseItem& item) const;
    // Open by the user's choice while the item keeps the status it had then, else by the rule.
    bool wanted_open(const BaseItem& item);
    // Appends `node`'s rows (itself and, while open, its sub-tree's) to `out`, settling
    // the open state of every branch met by the rule or the user's choice.
    void flatten(const Node* node, std::vector<Node*>& out, bool settle);
    // Open state of a branch by the rule or the user's choice; sets it.
    void settle(const BaseItem& item);
    void adjust_totals(const Node* from, int delta);
    bool holds_kept(const Node* node) const;
    void rebuild();

    void on_rows_about_to_be_removed(const QModelIndex& parent, int first, int last);
    void on_rows_inserted(const QModelIndex& parent, int first, int last);
    void on_rows_about_to_be_moved(const QModelIndex& from, int first, int last, const QModelIndex& to, int row);
    void on_rows_moved(const QModelIndex& from, int first, int last, const QModelIndex& to, int row);
    void on_data_changed(const QModelIndex& top, const QModelIndex& bottom);
    void on_labels_changed();
    void remove_filtered_rows(const Node& holder, int first, int last);

    PortfolioModel& source_;
    std::vector<Node*> rows_;
    // Rows of each open branch's sub-tree, itself included, by item id (a closed branch
    // or a leaf has one row and no entry).
    std::unordered_map<ItemId, int> totals_;
    std::unordered_map<ItemId, Choice> choices_;
    const Node* kept_ = nullptr;
    // The item a move in the portfolio is taking, between its two halves.
    const Node* moving_ = nullptr;
    int moving_count_ = 0;

    bool filtered_ = false;
    std::vector<bool> matches_;  // beside rows_ while filtered
    // The rows as they were before the filter, given back when it ends unless the
    // portfolio changed meanwhile: a whole new list costs a walk of every open branch.
    std::vector<Node*> unfiltered_;
    bool unfiltered_current_ = false;
};

}  // namespace tallyloom
