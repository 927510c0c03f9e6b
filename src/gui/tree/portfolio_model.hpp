#pragma once
// The portfolio as Qt's item model, for the tree: one root row for the portfolio, under
// it the projects, and so on down. It reads the session directly and is told by it of
// every change, so views update only the rows a command touched.
#include <QAbstractItemModel>
#include <QPixmap>
#include <functional>

#include "item_roles.hpp"
#include "session.hpp"

namespace tallyloom {

class PortfolioModel : public QAbstractItemModel, public SessionObserver {
    Q_OBJECT

public:
    enum Role { IdRole = roles::Id, KindRole = roles::Kind, StatusRole = roles::Status };

    explicit PortfolioModel(Session& session, QObject* parent = nullptr);
    ~PortfolioModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Session& session() const { return session_; }
    // Every row anew, for a portfolio changed by other means than the session's commands.
    void reset() {
        beginResetModel();
        endResetModel();
    }

    // The row of a node (the portfolio or an item of the session's portfolio).
    QModelIndex index_of(const Node* node) const;
    Node* node_at(const QModelIndex& index) const;
    ItemId id_at(const QModelIndex& index) const;

    // The picture of a row by status * 2 + cancelled (none for the portfolio).
    std::function<QPixmap(int)> icon_for;
    // The accessible description of an item's row (status, responsible, due date).
    std::function<QString(const BaseItem&)> description_for;

    // SessionObserver
    void rows_about_to_be_inserted(const Node& holder, int first, int last) override;
    void rows_inserted(const Node& holder, int first, int last) override;
    void rows_about_to_be_removed(const Node& holder, int first, int last) override;
    void rows_removed(const Node& holder, int first, int last) override;
    void row_about_to_be_moved(const Node& from, int row, const Node& to, int to_row) override;
    void row_moved(const Node& from, int row, const Node& to, int to_row) override;
    void nodes_changed(const std::vector<const Node*>& nodes) override;
    void portfolio_about_to_be_replaced() override;
    void portfolio_replaced() override;

signals:
    // Rows after a change of places were renumbered, with everything they hold: the
    // views repaint what they show.
    void labels_changed();

private:
    Session& session_;
};

}  // namespace tallyloom
