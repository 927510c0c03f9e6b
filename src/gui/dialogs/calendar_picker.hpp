#pragma once
// A small month calendar that the user clicks to choose a day. It knows nothing of
// times, translations or items: it starts from a text, shows six weeks of a month and
// answers with the chosen day as "YYYY-MM-DD".
#include <QFont>
#include <QFrame>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>

class QLabel;
class QPushButton;

namespace tallyloom {

// The day named by the first 10 characters of `value` ("YYYY-MM-DD"; the day may also be a
// blank and one digit, as the portfolio reader allows), else today on the local clock
// (tallyloom::now()). Whatever follows the first 10 characters, such as a time, is ignored.
std::chrono::year_month_day initial_date(const QString& value);

// The 42 consecutive days shown for a month: six full weeks, Monday first, starting on the
// Monday on or before the 1st.
std::array<std::chrono::year_month_day, 42> calendar_grid(int year, unsigned month);

class CalendarPicker : public QFrame {
    Q_OBJECT

public:
    static constexpr int DAY_BUTTON_COUNT = 42;
    // Browsing stays within these years, so the grid of every reachable month is a range of
    // real dates (the days that spill over into year 0 or 10000 are only ever shown blank).
    static constexpr int FIRST_YEAR = 1;
    static constexpr int LAST_YEAR = 9999;

    // An empty `weekday_labels` gives the English abbreviations; a list of another length is
    // cut or padded with them so that there are always seven headings.
    explicit CalendarPicker(QWidget* parent, const QString& value = QString(),
                            const QStringList& weekday_labels = QStringList(),
                            const QFont& font = QFont());

    // Names the months in the label after `locale` ("May 2024"); without one the label
    // reads "2024-05".
    void set_locale(const std::optional<QLocale>& locale);

    void previous_month();
    void next_month();
    void previous_year() { change_month(-12); }
    void next_year() { change_month(12); }
    // Moves the shown month by `amount` months (either sign, any size) and renders it; the
    // move stops at January of FIRST_YEAR and December of LAST_YEAR.
    void change_month(int amount);
    void render_month();
    // A click on day button `index` (0 to 41): chooses its day when it belongs to the shown
    // month, otherwise does nothing.
    void select_day(int index);
    // The chosen day as "YYYY-MM-DD".
    QString get_date() const;

    std::chrono::year_month_day selected_date() const { return selected_date_; }
    int display_year() const { return display_year_; }
    unsigned display_month() const { return display_month_; }
    const QStringList& weekday_labels() const { return weekday_labels_; }
    const QFont& default_font() const { return default_font_; }
    QLabel* month_label() const { return month_label_; }
    QPushButton* previous_button() const { return previous_button_; }
    QPushButton* next_button() const { return next_button_; }
    QPushButton* previous_year_button() const { return previous_year_button_; }
    QPushButton* next_year_button() const { return next_year_button_; }
    QLabel* weekday_heading(int column) const { return weekday_headings_.at(column); }
    QPushButton* day_button(int index) const { return day_buttons_.at(index); }
    // The day that button `index` currently stands for.
    std::chrono::year_month_day day_button_date(int index) const { return day_dates_.at(index); }
    // True when button `index` is drawn sunken, which marks the chosen day.
    bool is_day_sunken(int index) const;

private:
    std::chrono::year_month_day selected_date_;
    int display_year_ = 1;
    unsigned display_month_ = 1;
    QStringList weekday_labels_;
    QFont default_font_;
    QLabel* month_label_ = nullptr;
    QPushButton* previous_button_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* previous_year_button_ = nullptr;
    QPushButton* next_year_button_ = nullptr;
    std::optional<QLocale> locale_;
    std::array<QLabel*, 7> weekday_headings_{};
    std::array<QPushButton*, DAY_BUTTON_COUNT> day_buttons_{};
    std::array<std::chrono::year_month_day, DAY_BUTTON_COUNT> day_dates_{};
};

}  // namespace tallyloom
