/*
 * A month calendar for choosing one day. The constructor reads the starting date from text, builds
 * year and month arrows around a month label, seven weekday headings and a 6×7 grid of checkable
 * day buttons, then draws the month. Navigation changes only the displayed year and month, clamped
 * to FIRST_YEAR..LAST_YEAR. render_month recomputes day_dates_ from them and relabels, enables and
 * checks each button. A click selects the date stored for its button in day_dates_, and get_date
 * reads the selection back as zero-padded YYYY-MM-DD.
 */
#include "calendar_picker.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <ctime>
#include <optional>

#include "clock.hpp"

namespace tallyloom {

using namespace std::chrono;

namespace {

// Monday first, matching calendar_grid's columns; these are used when no labels are given, or to
// fill out a short list.
const QStringList ENGLISH_WEEKDAYS = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Today by the local clock, used when the starting text holds no date; tm_year counts from 1900
// and tm_mon from 0, hence the offsets.
year_month_day local_today() {
    const std::tm tm = tallyloom::local_time_now();
    return year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
           day{static_cast<unsigned>(tm.tm_mday)};
}

bool is_ascii_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// The caller has already checked both are ASCII digits; '0' and '7' give 7.
int two_digits(QChar a, QChar b) { return (a.unicode() - u'0') * 10 + (b.unicode() - u'0'); }

// Reads "YYYY-MM-DD" or "YYYY-MM- D" (a blank-padded day) from exactly 10 characters.
std::optional<year_month_day> parse_iso_day(QStringView s) {
    // Only a dash at positions 4 and 7 passes; every other position is checked digit by digit, so
    // signs or stray spaces are refused.
    if (s.size() != 10 || s[4] != u'-' || s[7] != u'-') return std::nullopt;
    int y = 0;
    for (int i = 0; i < 4; ++i) {
        if (!is_ascii_digit(s[i])) return std::nullopt;
        y = y * 10 + (s[i].unicode() - u'0');
    }
    if (!is_ascii_digit(s[5]) || !is_ascii_digit(s[6])) return std::nullopt;
    const int m = two_digits(s[5], s[6]);
    int d = 0;
    // The day is either a space then one digit ("2024-03- 5" gives 5) or two digits.
    if (s[8] == u' ' && is_ascii_digit(s[9]))
        d = s[9].unicode() - u'0';
    else if (is_ascii_digit(s[8]) && is_ascii_digit(s[9]))
        d = two_digits(s[8], s[9]);
    else
        return std::nullopt;
    // Year 0 is no calendar year of ours.
    if (y < CalendarPicker::FIRST_YEAR) return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    // ok() rejects month 00 or 13 and days the month lacks: 2023-02-29 gives nullopt, while
    // 2024-02-29 passes.
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

// Width of a button whose text area is `chars` average characters of `font`.
int button_width(const QPushButton& button, const QFont& font, int chars) {
    QStyleOptionButton option;
    option.initFrom(&button);
    const QStyle* style = button.style();
    // The text area plus the style's button margin and a frame width on each side; with 7 px
    // average characters and 3 characters, that is 21 px plus the frame.
    const int frame = style->pixelMetric(QStyle::PM_ButtonMargin, &option, &button) +
                      2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &button);
    return QFontMetrics(font).averageCharWidth() * chars + frame;
}

}  // namespace

year_month_day initial_date(const QString& value) {
    // Only the first ten characters count, so text carrying more after the date still gives its
    // day; shorter or unparsable text falls back to today.
    if (value.size() >= 10) {
        if (auto parsed = parse_iso_day(QStringView(value).left(10))) return *parsed;
    }
    return local_today();
}

std::array<year_month_day, 42> calendar_grid(int y, unsigned m) {
    const sys_days first{year{y} / month{m} / day{1}};
    // iso_encoding: Monday 1 ... Sunday 7, so this is the number of days back to Monday.
    const sys_days start = first - days{weekday{first}.iso_encoding() - 1};
    // Six weeks hold any month: at most 6 leading days plus 31 days is 37 of the 42 cells.
    std::array<year_month_day, 42> grid{};
    for (int i = 0; i < 42; ++i) grid[static_cast<std::size_t>(i)] = year_month_day{start + days{i}};
    return grid;
}

CalendarPicker::CalendarPicker(QWidget* parent, const QString& value, const QStringList& weekday_labels,
                               const QFont& font)
    : QFrame(parent), selected_date_(initial_date(value)), default_font_(font) {
    weekday_labels_ = weekday_labels.isEmpty() ? ENGLISH_WEEKDAYS : weekday_labels;
    // Seven columns need seven headings, whatever the translation file holds.
    while (weekday_labels_.size() < 7) weekday_labels_.append(ENGLISH_WEEKDAYS.at(weekday_labels_.size()));
    while (weekday_labels_.size() > 7) weekday_labels_.removeLast();

    display_year_ = static_cast<int>(selected_date_.year());
    display_month_ = static_cast<unsigned>(selected_date_.month());

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);

    // Header: « ◀, the month label taking all spare width, ▶ »: a year or a month at a step.
    auto* header = new QWidget(this);
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setContentsMargins(0, 0, 0, 4);  // with the grid spacing: 6 px below
    header_layout->setSpacing(8);
    // The arrows take the application's font rather than the picker's, and are sized to 3 average
    // characters of it.
    const QFont theme_font = QApplication::font();
    previous_year_button_ = new QPushButton(QStringLiteral("«"), header);
    previous_button_ = new QPushButton(QStringLiteral("◀"), header);
    next_button_ = new QPushButton(QStringLiteral("▶"), header);
    next_year_button_ = new QPushButton(QStringLiteral("»"), header);
    for (QPushButton* arrow : {previous_year_button_, previous_button_, next_button_, next_year_button_}) {
        arrow->setFont(theme_font);
        arrow->setAutoDefault(false);
        arrow->setFixedWidth(button_width(*arrow, theme_font, 3));
    }
    month_label_ = new QLabel(header);
    month_label_->setFont(default_font_);
    month_label_->setAlignment(Qt::AlignCenter);
    month_label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    header_layout->addWidget(previous_year_button_);
    header_layout->addWidget(previous_button_);
    header_layout->addWidget(month_label_, 1);
    header_layout->addWidget(next_button_);
    header_layout->addWidget(next_year_button_);
    grid->addWidget(header, 0, 0, 1, 7);
    connect(previous_button_, &QPushButton::clicked, this, [this] { previous_month(); });
    connect(next_button_, &QPushButton::clicked, this, [this] { next_month(); });
    connect(previous_year_button_, &QPushButton::clicked, this, [this] { previous_year(); });
    connect(next_year_button_, &QPushButton::clicked, this, [this] { next_year(); });

    const int char_width = QFontMetrics(default_font_).averageCharWidth();
    for (int column = 0; column < 7; ++column) {
        auto* heading = new QLabel(weekday_labels_.at(column), this);
        heading->setFont(default_font_);
        heading->setAlignment(Qt::AlignCenter);
        // Five average characters keep every column wide enough for its heading.
        heading->setMinimumWidth(char_width * 5);
        heading->setContentsMargins(0, 0, 0, 1);
        weekday_headings_[static_cast<std::size_t>(column)] = heading;
        grid->addWidget(heading, 1, column);
    }

    for (int index = 0; index < DAY_BUTTON_COUNT; ++index) {
        auto* button = new QPushButton(this);
        button->setFont(default_font_);
        // The chosen day is shown as a checked (sunken) button; render_month sets the state.
        button->setCheckable(true);
        button->setAutoDefault(false);
        // Fixed: the style would otherwise widen every text button to its minimum of ~80 px.
        button->setFixedWidth(button_width(*button, default_font_, 4));
        day_buttons_[static_cast<std::size_t>(index)] = button;
        // Button index i sits at row 2 + i/7 and column i%7, the same order as calendar_grid's
        // dates, so day_dates_[i] is the date of button i.
        grid->addWidget(button, 2 + index / 7, index % 7);
        connect(button, &QPushButton::clicked, this, [this, index] { select_day(index); });
    }

    // Fills day_dates_ and the buttons before any click can reach select_day.
    render_month();
}

void CalendarPicker::set_locale(const std::optional<QLocale>& locale) {
    locale_ = locale;
    render_month();
}

void CalendarPicker::previous_month() { change_month(-1); }

void CalendarPicker::next_month() { change_month(1); }

void CalendarPicker::change_month(int amount) {
    // 64-bit so that no amount can overflow; then clamp to the browsable range.
    const long long first = static_cast<long long>(FIRST_YEAR) * 12;
    const long long last = static_cast<long long>(LAST_YEAR) * 12 + 11;
    // Months counted from year 0: March 2024 is 2024*12 + 2 = 24290, and an amount of -1 gives
    // 24289, February 2024. The clamp keeps the result between January of FIRST_YEAR and December
    // of LAST_YEAR.
    long long count = static_cast<long long>(display_year_) * 12 + (display_month_ - 1) + amount;
    count = std::clamp(count, first, last);
    display_year_ = static_cast<int>(count / 12);  // count is positive, so this rounds down
    display_month_ = static_cast<unsigned>(count % 12) + 1;
    render_month();
}

void CalendarPicker::render_month() {
    // With a locale the label reads as the month's standalone name and the year; without one it is
    // numeric, as "2024-03".
    if (locale_) {
        month_label_->setText(locale_->standaloneMonthName(static_cast<int>(display_month_), QLocale::LongFormat) +
                              QLatin1Char(' ') + QString::number(display_year_));
    } else {
        month_label_->setText(QStringLiteral("%1-%2")
                                  .arg(display_year_, 4, 10, QLatin1Char('0'))
                                  .arg(display_month_, 2, 10, QLatin1Char('0')));
    }
    // At the range's ends the arrows that would leave it are disabled; in January of FIRST_YEAR,
    // for example, both backward arrows are off.
    previous_button_->setEnabled(display_year_ > FIRST_YEAR || display_month_ > 1);
    next_button_->setEnabled(display_year_ < LAST_YEAR || display_month_ < 12);
    previous_year_button_->setEnabled(display_year_ > FIRST_YEAR);
    next_year_button_->setEnabled(display_year_ < LAST_YEAR);

    day_dates_ = calendar_grid(display_year_, display_month_);
    const month shown{display_month_};
    for (std::size_t i = 0; i < day_buttons_.size(); ++i) {
        QPushButton* button = day_buttons_[i];
        const year_month_day& d = day_dates_[i];
        // Days of neighbouring months stay in the grid as blank, disabled, unchecked buttons, so
        // each column keeps its weekday.
        if (d.month() != shown) {
            button->setText(QString());
            button->setEnabled(false);
            button->setChecked(false);
        } else {
            button->setText(QString::number(static_cast<unsigned>(d.day())));
            button->setEnabled(true);
            // The selected day's button is checked only while its month is displayed; the
            // selection itself survives browsing away and back.
            button->setChecked(d == selected_date_);
        }
    }
}

void CalendarPicker::select_day(int index) {
    if (index < 0 || index >= DAY_BUTTON_COUNT) return;
    const year_month_day& d = day_dates_[static_cast<std::size_t>(index)];
    // A cell of a neighbouring month is refused; its button is disabled, but a direct call could
    // still name it.
    if (static_cast<int>(d.year()) != display_year_ || d.month() != month{display_month_}) return;
    selected_date_ = d;
    // Re-rendering moves the checked state from the previously chosen day to this one.
    render_month();
}

QString CalendarPicker::get_date() const {
    // The year is padded to four digits and the month and day to two, as in 2024-03-05, the form
    // parse_iso_day reads back.
    return QStringLiteral("%1-%2-%3")
        .arg(static_cast<int>(selected_date_.year()), 4, 10, QLatin1Char('0'))
        .arg(static_cast<unsigned>(selected_date_.month()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<unsigned>(selected_date_.day()), 2, 10, QLatin1Char('0'));
}

bool CalendarPicker::is_day_sunken(int index) const {
    return day_buttons_.at(static_cast<std::size_t>(index))->isChecked();
}

}  // namespace tallyloom
