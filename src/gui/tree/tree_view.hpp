#pragma once
// The hierarchy tree: the rows of a TreeRowsModel in a table of one column, drawn as a
// tree (indentation, branch arrows, status icons). Rows are all one height, so showing
// and changing a plan of any size costs what is on screen and what changed.
#include <QStyledItemDelegate>
#include <QTableView>

#include "tree_rows_model.hpp"

namespace tallyloom {

class TreeView : public QTableView {
    Q_OBJECT

public:
    explicit TreeView(QWidget* parent = nullptr);

    void set_rows(TreeRowsModel* rows);
    TreeRowsModel* rows() const { return rows_; }

    // Every row this high.
    void set_row_height(int pixels);
    int row_height() const;
    // Pixels each level is indented by.
    int indentation() const { return indentation_; }
    void set_indentation(int pixels) { indentation_ = pixels; }

    // The node of the current row (the focused node), or null.
    Node* current_node() const;
    // Makes `node` current and selected, opening the branches above it and scrolling to it.
    void select_node(const Node* node);
    // The rectangle of the branch arrow of a row, in viewport coordinates.
    QRect arrow_rect(const QModelIndex& index) const;
    // Where a row's own content (icon and text) starts, in viewport coordinates.
    int content_left(const QModelIndex& index) const;

    // The column is as wide as the widest row shown so far needs, and at least as wide
    // as the viewport: a row wider than the pane scrolls across. Only the rows on screen
    // are measured, so this costs the same for a plan of any size.
    void fit_column();
    // The width a row needs: indentation, arrow, icon, text and a margin.
    int row_width(const QModelIndex& index) const;

signals:
    void current_node_changed(Node* node);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    // A row's tooltip shows its text only when the pane cuts that text off.
    bool viewportEvent(QEvent* event) override;

private:
    void toggle(const QModelIndex& index);
    void schedule_fit();

    TreeRowsModel* rows_ = nullptr;
    int indentation_ = 20;
    int content_width_ = 0;  // of the widest row measured since the rows were reset
    bool fit_pending_ = false;
};

// Draws a row of the tree: indentation by depth, the branch arrow, the icon and the text.
class TreeRowPainter : public QStyledItemDelegate {
public:
    explicit TreeRowPainter(TreeView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TreeView* view_;
};

}  // namespace tallyloom
