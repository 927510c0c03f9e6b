/*
 * Shows a TreeRowsModel's flat rows in a one-column QTableView and makes them act as a tree.
 * TreeRowPainter indents each row by its depth role and draws the branch arrow, and the view turns
 * clicks, double-clicks and arrow keys into set_open calls on the rows model. Model resets,
 * inserts, data changes, vertical scrolls and font changes each queue one deferred fit_column; it
 * measures only the rows on screen and only widens content_width_, which just a reset or font
 * change sets back to zero. Until set_rows is called rows_ is null, and node lookups answer null.
 * The current row is passed to the rows model as its kept node.
 */
#include "tree_view.hpp"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

#include "structure.hpp"

namespace tallyloom {

// Fixed section sizes keep every row the same height, and a minimum of 1 lets set_row_height go
// below the style's default.
TreeView::TreeView(QWidget* parent) : QTableView(parent) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setMinimumSectionSize(1);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setItemDelegate(new TreeRowPainter(this));
}

// Each change to the rows only queues a fit, so a burst of inserts or data changes is measured
// once.
void TreeView::set_rows(TreeRowsModel* rows) {
    rows_ = rows;
    setModel(rows);
    connect(rows, &QAbstractItemModel::modelReset, this, [this] {
        content_width_ = 0;
        schedule_fit();
    });
    connect(rows, &QAbstractItemModel::rowsInserted, this, &TreeView::schedule_fit);
    connect(rows, &QAbstractItemModel::dataChanged, this, &TreeView::schedule_fit);
    // A screen reader hears that the row's branch was opened or closed.
    connect(rows, &TreeRowsModel::branch_toggled, this, [this](const QModelIndex& row, bool) {
        // The state-change event names the states that changed, not their new values, so both
        // expanded and collapsed are marked and the screen reader reads the row's state anew.
        if (!QAccessible::isActive() || !row.isValid()) return;
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(this, changed);
        event.setChild(row.row());
        QAccessible::updateAccessibility(&event);
    });
}

// At most one zero-delay timer is queued at a time; it runs once the pending events, and with them
// the layout, have been handled.
void TreeView::schedule_fit() {
    if (fit_pending_) return;
    fit_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        fit_pending_ = false;
        fit_column();
    });
}

// Example: depth 2, indentation 20, icon 16 and text 100 give 100 + 40 + 16 + 30 = 186 pixels.
int TreeView::row_width(const QModelIndex& index) const {
    const QFontMetrics metrics(font());
    const int depth = index.data(TreeRowsModel::DepthRole).toInt();
    const int text = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // The portfolio's row has no icon.
    if (depth == 0) return text + 40;
    return text + depth * indentation_ + iconSize().width() + 30;
}

bool TreeView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    // A row counts as cut off when a horizontal scroll has moved its content start left of the
    // viewport, or when its measured right end lies past the viewport's width.
    const bool cut = index.isValid() && (content_left(index) < 0 ||
                                         row_width(index) - horizontalOffset() > viewport()->width());
    // Returning true after ignoring keeps the base class from showing the tooltip of a row that is
    // fully visible.
    if (!cut) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), index.data(Qt::ToolTipRole).toString(), viewport(), visualRect(index));
    return true;
}

void TreeView::set_row_height(int pixels) { verticalHeader()->setDefaultSectionSize(pixels); }

int TreeView::row_height() const { return verticalHeader()->defaultSectionSize(); }

Node* TreeView::current_node() const { return rows_ ? rows_->node_at(currentIndex()) : nullptr; }

// The branches above the node are opened first; if it still has no row afterwards, the current row
// and selection stay as they were.
void TreeView::select_node(const Node* node) {
    if (rows_ == nullptr || node == nullptr) return;
    rows_->reveal(node);
    const QModelIndex at = rows_->index_of(node);
    if (!at.isValid()) return;
    setCurrentIndex(at);
    selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(at);
}

// Example: with indentation 20, a depth 1 row whose left edge is at 0 has its arrow at x 20 to 39,
// and its content starts at 40.
QRect TreeView::arrow_rect(const QModelIndex& index) const {
    const QRect row = visualRect(index);
    const int depth = index.data(TreeRowsModel::DepthRole).toInt();
    return QRect(row.left() + depth * indentation_, row.top(), indentation_, row.height());
}

int TreeView::content_left(const QModelIndex& index) const { return arrow_rect(index).right() + 1; }

// rowAt answers -1 above and below the rows: the first row is then clamped to 0, and the last
// falls back to the model's last row when the rows end above the viewport's bottom.
void TreeView::fit_column() {
    if (rows_ != nullptr && rows_->rowCount() > 0) {
        const int first = std::max(0, rowAt(0));
        int last = rowAt(viewport()->height() - 1);
        if (last < 0) last = rows_->rowCount() - 1;
        for (int row = first; row <= last; ++row) content_width_ = std::max(content_width_, row_width(rows_->index(row, 0)));
    }
    // The width never drops below the viewport less 4 pixels or below 100; it is set only when it
    // differs, so an unchanged fit causes no new layout.
    const int width = std::max({content_width_, viewport()->width() - 4, 100});
    if (columnWidth(0) != width) setColumnWidth(0, width);
}

void TreeView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    if (dy != 0) schedule_fit();
}

void TreeView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        content_width_ = 0;
        schedule_fit();
    }
}

// Leaves and the portfolio's row are ignored; any other branch is flipped and recorded as the
// user's choice.
void TreeView::toggle(const QModelIndex& index) {
    const Node* node = rows_ ? rows_->node_at(index) : nullptr;
    if (node == nullptr || !rows_->has_children(node) || node->kind() == NodeKind::Portfolio) return;
    rows_->set_open(node, !rows_->is_open(node), true);
}

// Only unmodified keys are handled here; with a modifier, or on an empty row, the table's usual
// navigation applies.
void TreeView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const Node* node = rows_ ? rows_->node_at(current) : nullptr;
    if (node != nullptr && event->modifiers() == Qt::NoModifier) {
        const bool branch = node->kind() != NodeKind::Portfolio && rows_->has_children(node);
        switch (event->key()) {
            case Qt::Key_Left:
                // Left closes an open branch, and on a closed branch or a leaf it moves up to the
                // parent.
                if (branch && rows_->is_open(node)) {
                    rows_->set_open(node, false, true);
                } else if (node->parent() != nullptr) {
                    select_node(node->parent());
                }
                return;
            case Qt::Key_Right:
                // Right opens a closed branch; on a branch that is already open, the portfolio's
                // row included, it steps to the next row, which is its first child.
                if (branch && !rows_->is_open(node)) {
                    rows_->set_open(node, true, true);
                } else if (rows_->has_children(node) && rows_->is_open(node)) {
                    const QModelIndex below = rows_->index(current.row() + 1, 0);
                    setCurrentIndex(below);
                }
                return;
            case Qt::Key_Plus:
                if (branch) rows_->set_open(node, true, true);
                return;
            case Qt::Key_Minus:
                if (branch) rows_->set_open(node, false, true);
                return;
            default: break;
        }
    }
    QTableView::keyPressEvent(event);
}

QModelIndex TreeView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // One column: Home and End go to the first and last rows, as in any tree, not to the
    // ends of the row.
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void TreeView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    // A left press on the arrow toggles the branch and goes no further, so the selection does not
    // change.
    if (at.isValid() && event->button() == Qt::LeftButton && arrow_rect(at).contains(event->position().toPoint())) {
        toggle(at);
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

void TreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && event->button() == Qt::LeftButton) {
        // A double click on the arrow does not toggle, since its first press already did; on the
        // rest of the row it toggles.
        if (!arrow_rect(at).contains(event->position().toPoint())) toggle(at);
        event->accept();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void TreeView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // The viewport's width is the column's smallest width, so the fit runs at once instead of
    // being queued.
    fit_column();
}

void TreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    Node* node = rows_ ? rows_->node_at(current) : nullptr;
    // The current node is kept in sight by the rows model: no branch closes over it by itself.
    if (rows_) rows_->set_kept(node);
    emit current_node_changed(node);
}

// ---- painting -----------------------------------------------------------------------------

TreeRowPainter::TreeRowPainter(TreeView* view) : QStyledItemDelegate(view), view_(view) {}

void TreeRowPainter::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = view_;
    QStyle* style = widget->style();
    // The selection covers the whole row, arrow included, as in a tree.
    QStyleOptionViewItem background = opt;
    background.text.clear();
    background.icon = QIcon();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    const int depth = index.data(TreeRowsModel::DepthRole).toInt();
    const int branch = index.data(TreeRowsModel::BranchRole).toInt();
    const int indent = view_->indentation();
    const int left = opt.rect.left() + depth * indent;
    // A nonzero branch role marks a row with children, and 2 draws it open; the portfolio's row,
    // at depth 0, gets no arrow and its content starts 4 pixels in.
    if (branch != 0 && depth > 0) {
        QStyleOption arrow;
        arrow.rect = QRect(left, opt.rect.top(), indent, opt.rect.height());
        arrow.palette = opt.palette;
        arrow.state = QStyle::State_Children | QStyle::State_Item;
        if (branch == 2) arrow.state |= QStyle::State_Open;
        if (opt.state & QStyle::State_Selected) arrow.state |= QStyle::State_Selected;
        style->drawPrimitive(QStyle::PE_IndicatorBranch, &arrow, painter, widget);
    }
    QStyleOptionViewItem content = opt;
    content.rect.setLeft(left + (depth > 0 ? indent : 4));
    // The focus frame is dropped from the content pass.
    content.state &= ~QStyle::State_HasFocus;
    content.backgroundBrush = Qt::NoBrush;
    // The background is drawn already; the content draws no second one.
    content.showDecorationSelected = false;
    style->drawControl(QStyle::CE_ItemViewItem, &content, painter, widget);
}

QSize TreeRowPainter::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(view_->row_height());
    // The width grows by one indentation per level plus one for the arrow: depth 2 at 20 pixels
    // adds 60.
    size.rwidth() += (index.data(TreeRowsModel::DepthRole).toInt() + 1) * view_->indentation();
    return size;
}

}  // namespace tallyloom
