/*
 * Builds the Move to dialog: a prompt, a filter field, a list with one row per choice of the
 * request, and OK and Cancel. Each row keeps its choice's id in its UserRole data, and folded_
 * keeps a folded copy of the same choice's label and title at the same index, which apply_filter
 * uses to hide rows while the user types. chosen() reads the id of the highlighted row only while
 * that row is visible, and the OK button is enabled or disabled to match it. choose() runs the
 * dialog modally and returns chosen() on acceptance. The event filter passes arrow and page keys
 * from the filter field on to the list.
 */
#include "move_to_dialog.hpp"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "display_text.hpp"
#include "find_index.hpp"
#include "search_fold.hpp"

namespace tallyloom {
namespace {

constexpr int kMostChars = 100;      // the widest the dialog grows for a text, in characters
constexpr int kTitleBarExtra = 160;  // the title bar's icon and buttons, in pixels
// Only this many of the longest row texts are measured for the width, however many rows there are.
constexpr std::size_t kMeasuredRows = 32;
// The list is made tall enough for between 8 and 16 rows: 3 choices still get 8 rows of height, 40
// get 16.
constexpr int kLeastRows = 8;
constexpr int kMostRows = 16;

}  // namespace

MoveToDialog::MoveToDialog(QWidget* parent, const MoveToRequest& request) : QDialog(parent), request_(request) {
    setWindowTitle(request_.title);
    setFont(request_.font);
    setObjectName("move_to_dialog");

    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(get_text("move_to_prompt"), this);
    label->setWordWrap(true);
    layout->addWidget(label);
    filter_ = new QLineEdit(this);
    filter_->setObjectName("move_to_filter");
    filter_->setPlaceholderText(get_text("move_to_filter"));
    filter_->setAccessibleName(get_text("move_to_filter"));
    filter_->setClearButtonEnabled(true);
    // Routes the filter field's key presses through eventFilter below before the field handles
    // them.
    filter_->installEventFilter(this);
    layout->addWidget(filter_);
    list_ = new QListWidget(this);
    list_->setObjectName("move_to_list");
    list_->setAccessibleName(get_text("move_to_prompt"));
    list_->setUniformItemSizes(true);
    layout->addWidget(list_, 1);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(get_text("move_to_ok"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(get_text("dialog_cancel"));
    buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons_);

    // folded_[i] must belong to row i: apply_filter indexes folded_ by row number, so rows are
    // only ever added here, in choice order.
    folded_.reserve(request_.choices.size());
    for (const ParentChoice& choice : request_.choices) {
        // The folded text holds the whole title, not the elided one shown, so a word near the end
        // of a long title still matches.
        folded_.push_back(fold_for_search(choice.label + " " + choice.title));
        auto* row = new QListWidgetItem(
            QString::fromStdString(choice.label) + QStringLiteral(": ") + elide_for_display(choice.title, DISPLAY_CARD_LIMIT),
            list_);
        row->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(choice.id));
    }
    // Highlights the first holder, so Enter works without moving the highlight.
    list_->setCurrentRow(0);

    connect(filter_, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(list_, &QListWidget::currentRowChanged, this,
            [this] { buttons_->button(QDialogButtonBox::Ok)->setEnabled(chosen().has_value()); });
    connect(buttons_, &QDialogButtonBox::accepted, this, [this] {
        // Accepts only while a visible holder is highlighted, so the dialog never closes as
        // accepted with nothing chosen.
        if (chosen()) accept();
    });
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Runs after the list is filled, because the width is measured from the rows' texts.
    fit_to_content();
    filter_->setFocus();
}

void MoveToDialog::fit_to_content() {
    const QFontMetrics metrics(font());
    const int chars = metrics.averageCharWidth();
    const QRect screen = (parentWidget() != nullptr ? parentWidget()->screen() : this->screen())->availableGeometry();
    // Within reason: no wider than a long line of text, nor than most of the screen.
    const int widest = std::max(chars * 50, std::min(chars * kMostChars, screen.width() * 9 / 10));
    const QMargins margins = layout()->contentsMargins();
    const int frame = margins.left() + margins.right() + 2 * list_->frameWidth();
    // The window's title is shown whole beside the title bar's icon and buttons.
    int width = std::max({sizeHint().width(), chars * 50, metrics.horizontalAdvance(windowTitle()) + kTitleBarExtra});
    // The holders with the longest texts are the widest, near enough: only a few are
    // measured, however many there are.
    std::vector<std::pair<qsizetype, int>> rows;  // text length, row
    rows.reserve(static_cast<std::size_t>(list_->count()));
    for (int row = 0; row < list_->count(); ++row) rows.emplace_back(list_->item(row)->text().size(), row);
    const std::size_t measured = std::min<std::size_t>(rows.size(), kMeasuredRows);
    // Moves the longest texts, by character count, to the front; with 500 holders only the first
    // 32 are then measured.
    std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(measured), rows.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list_);
    for (std::size_t i = 0; i < measured; ++i) {
        // Cut to 200 characters, since anything longer is capped at widest anyway.
        const QString text = list_->item(rows[i].second)->text().left(kMostChars * 2);
        // The row's text plus two characters of padding, the scroll bar and the list's frame.
        width = std::max(width, metrics.horizontalAdvance(text) + 2 * chars + scroll_bar + frame);
    }
    width = std::min(width, widest);

    // Enough rows of the list to choose among, more when there are more holders.
    const int shown_rows = std::clamp(list_->count(), kLeastRows, kMostRows);
    // An empty list has no row to measure, so the font's line height stands in.
    const int row_height = list_->count() > 0 ? list_->sizeHintForRow(0) : metrics.height();
    // Everything but the list: the prompt, the filter field, the buttons and the margins.
    const int above_and_below = sizeHint().height() - list_->sizeHint().height();
    int height = std::max(sizeHint().height(), above_and_below + shown_rows * row_height + 2 * list_->frameWidth());
    height = std::min(height, screen.height() * 9 / 10);
    resize(width, height);
}

QString MoveToDialog::get_text(const std::string& key) const {
    // Without a translation table, an empty table shared by every call is looked up instead.
    static const TranslationTable no_texts;
    return QString::fromStdString(
        translated_text(request_.translations ? *request_.translations : no_texts, request_.language, key));
}

void MoveToDialog::apply_filter() {
    // Every word typed must occur, in any case and with or without accents.
    const std::vector<std::string> words = find_words(filter_->text().toStdString());
    int first = -1;
    for (int row = 0; row < list_->count(); ++row) {
        const std::string& text = folded_[static_cast<std::size_t>(row)];
        bool keep = true;
        // With no words typed every row is kept.
        for (const std::string& word : words) keep = keep && text.find(word) != std::string::npos;
        list_->item(row)->setHidden(!keep);
        if (keep && first < 0) first = row;
    }
    // The highlight stays on a holder that is still shown, else goes to the first one.
    QListWidgetItem* current = list_->currentItem();
    if (current == nullptr || current->isHidden()) {
        // With nothing left visible, first is -1 and the highlight is cleared, so chosen() gives
        // nullopt and OK is disabled.
        list_->setCurrentRow(first);
        if (first < 0) list_->setCurrentItem(nullptr);
    }
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(chosen().has_value());
}

std::vector<ItemId> MoveToDialog::shown() const {
    std::vector<ItemId> ids;
    for (int row = 0; row < list_->count(); ++row) {
        // Ids in list order, skipping rows the filter hides.
        if (!list_->item(row)->isHidden()) ids.push_back(list_->item(row)->data(Qt::UserRole).toULongLong());
    }
    return ids;
}

std::optional<ItemId> MoveToDialog::chosen() const {
    const QListWidgetItem* current = list_->currentItem();
    // A highlight on a hidden row counts as no choice.
    if (current == nullptr || current->isHidden()) return std::nullopt;
    return static_cast<ItemId>(current->data(Qt::UserRole).toULongLong());
}

std::optional<ItemId> MoveToDialog::choose() {
    if (exec() != QDialog::Accepted) return std::nullopt;
    // Reads the highlight after the window has closed; it is the one Enter, OK or a double click
    // accepted.
    return chosen();
}

bool MoveToDialog::eventFilter(QObject* watched, QEvent* event) {
    // The arrows in the filter field move the highlight in the list, so the hands stay on
    // the keys.
    if (watched == filter_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp ||
            key->key() == Qt::Key_PageDown) {
            // A copy is delivered synchronously to the list, which moves its highlight; returning
            // true keeps the field from handling the key. Other keys and events reach the field as
            // usual.
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(list_, &copy);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tallyloom
