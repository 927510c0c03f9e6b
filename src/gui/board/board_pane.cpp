#include "board_pane.hpp"

#include <QEvent>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <algorithm>

#include "item_delegates.hpp"

namespace tallyloom {

BoardPane::BoardPane(Board& board, std::function<QPixmap()> cancelled_icon, QWidget* parent)
    : QWidget(parent), board_(board) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(10);
    grid->setRowStretch(1, 1);
    static const char* const names[3] = {"todo_list", "inprogress_list", "done_list"};
    for (int c = 0; c < 3; ++c) {
        grid->setColumnStretch(c, 1);
        auto* heading = new QLabel(this);
        heading->setAlignment(Qt::AlignCenter);
        // A heading wider than its column at a large font goes on in a second line; it
        // never widens the board. A word that does not fit shows whole in the tooltip.
        heading->setWordWrap(true);
        heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        heading->setMinimumWidth(1);
        heading->installEventFilter(this);
        grid->addWidget(heading, 0, c);
        headings_[static_cast<std::size_t>(c)] = heading;

        auto* list = new QListView(this);
        list->setObjectName(names[c]);
        list->setModel(&board_.column(c));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // Cards wrap their text to the column's width and grow in height instead.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setResizeMode(QListView::Adjust);
        // Lays the cards out again when only the width changes too: a list lays out
        // again only for a change of height otherwise.
        list->setWordWrap(true);
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setItemDelegate(new CardDelegate(cancelled_icon, list));
        list->installEventFilter(this);
        grid->addWidget(list, 1, c);
        lists_[static_cast<std::size_t>(c)] = list;
        // One selection across the board: a card selected in one column drops the others'.
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, c] {
            if (!lists_[static_cast<std::size_t>(c)]->selectionModel()->hasSelection()) {
                emit selection_changed();
                return;
            }
            for (int other = 0; other < 3; ++other) {
                if (other == c) continue;
                QItemSelectionModel* selection = lists_[static_cast<std::size_t>(other)]->selectionModel();
                const QSignalBlocker blocker(selection);
                selection->clearSelection();
                lists_[static_cast<std::size_t>(other)]->viewport()->update();
            }
            emit selection_changed();
        });
    }
    // Over the three columns; clicks go through to the lists below it. Not in the grid:
    // a hidden item spanning the columns would take the rows' spacing away.
    empty_hint_ = new QLabel(this);
    empty_hint_->setObjectName("empty_hint");
    empty_hint_->setAlignment(Qt::AlignCenter);
    empty_hint_->setWordWrap(true);
    empty_hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette quiet = empty_hint_->palette();
    quiet.setColor(QPalette::WindowText, quiet.color(QPalette::PlaceholderText));
    empty_hint_->setPalette(quiet);
    empty_hint_->hide();
}

int BoardPane::column_of(const QObject* object) const {
    for (int c = 0; c < 3; ++c) {
        const QListView* list = lists_[static_cast<std::size_t>(c)];
        if (object == list || object == list->viewport()) return c;
    }
    return -1;
}

int BoardPane::selected_column() const {
    for (int c = 0; c < 3; ++c) {
        if (lists_[static_cast<std::size_t>(c)]->selectionModel()->hasSelection()) return c;
    }
    return -1;
}

BaseItem* BoardPane::selected_item() const {
    const int c = selected_column();
    if (c < 0) return nullptr;
    const QModelIndexList rows = lists_[static_cast<std::size_t>(c)]->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? nullptr : board_.column(c).item_at(rows.first());
}

bool BoardPane::select(ItemId id) {
    clear_selection();
    const auto [column, row] = board_.place_of(id);
    if (column < 0) return false;
    QListView* list = lists_[static_cast<std::size_t>(column)];
    const QModelIndex at = board_.column(column).index(row);
    list->setCurrentIndex(at);  // selects the card and makes it the anchor and the active row
    list->scrollTo(at);
    list->setFocus();
    return true;
}

void BoardPane::clear_selection() {
    for (QListView* list : lists_) {
        const QSignalBlocker blocker(list->selectionModel());
        list->selectionModel()->clearSelection();
        list->viewport()->update();
    }
    emit selection_cleared();
}

void BoardPane::move_selection(int from_column, int direction) {
    QListView* from = lists_[static_cast<std::size_t>(from_column)];
    for (int c = from_column + direction; c >= 0 && c < 3; c += direction) {
        QListView* to = lists_[static_cast<std::size_t>(c)];
        const int count = to->model()->rowCount();
        if (count == 0) continue;
        const int wanted = std::max(0, from->currentIndex().row());
        const QModelIndex at = to->model()->index(std::min(wanted, count - 1), 0);
        clear_selection();
        to->setCurrentIndex(at);
        to->scrollTo(at);
        to->setFocus(Qt::TabFocusReason);
        return;
    }
}

void BoardPane::set_texts(const std::array<QString, 3>& headings, const QString& hint) {
    for (int c = 0; c < 3; ++c) {
        headings_[static_cast<std::size_t>(c)]->setText(headings[static_cast<std::size_t>(c)]);
        explain_cut_heading(headings_[static_cast<std::size_t>(c)]);
    }
    empty_hint_->setText(hint);
}

void BoardPane::explain_cut_heading(QLabel* heading) {
    if (fitting_) return;  // the font set below comes back as a font change
    fitting_ = true;
    const QFont base = font();
    int widest = 0;
    for (const QString& word : heading->text().split(u' ', Qt::SkipEmptyParts)) {
        widest = std::max(widest, QFontMetrics(base).horizontalAdvance(word));
    }
    // A word wider than the column is drawn smaller, down to 6 pt, so that it shows
    // whole; the tooltip gives the heading at the usual size.
    const int room = heading->contentsRect().width();
    QFont fitted = base;
    if (widest > room && room > 0 && base.pointSizeF() > 0) {
        fitted.setPointSizeF(std::max(6.0, base.pointSizeF() * room / widest * 0.95));
    }
    if (heading->font() != fitted) heading->setFont(fitted);
    heading->setToolTip(fitted != base ? heading->text() : QString());
    fitting_ = false;
}

void BoardPane::set_hint_visible(bool visible) {
    empty_hint_->setVisible(visible);
    if (visible) place_empty_hint();
}

void BoardPane::place_empty_hint() {
    empty_hint_->setGeometry(lists_[0]->geometry().united(lists_[2]->geometry()));
    empty_hint_->raise();
}

bool BoardPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) {
        for (QLabel* heading : headings_) {
            if (watched == heading) explain_cut_heading(heading);
        }
    }
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        (watched == lists_[0] || watched == lists_[2]) && !empty_hint_->isHidden()) {
        // Not isVisible(): the lists' first move and resize arrive while the window is
        // being shown, before the hint counts as visible.
        place_empty_hint();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tallyloom
