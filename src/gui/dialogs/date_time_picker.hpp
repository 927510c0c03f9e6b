#pragma once
// The small date-time picker window that fills a date field of the item form.
#include <QDialog>
#include <QFont>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

#include "time_spin_box.hpp"

class QLineEdit;
class QPushButton;

namespace tallyloom {

class CalendarPicker;

// The working day that a date without a time falls into: a start field takes its
// beginning, an end field its close, whether the date is typed alone or picked.
inline constexpr int WORKDAY_START_HOUR = 9;
inline constexpr int WORKDAY_END_HOUR = 17;

// A dialog window owned by the form, so it stays above it: a calendar, the hour and the
// minute, and a Save button that writes "YYYY-MM-DD HH:MM" into the form's date field and
// closes the window. A field without a readable time opens at `empty_hour`. It takes no input grab of its own: it belongs to the modal form, so it
// is not blocked. It opens below `anchor` (the field it fills, as a drop-down opens under
// its box; above it when there is no room below) with the keyboard focus, and Esc closes
// it alone, leaving the field and the form as they were.
class DateTimePicker : public QDialog {
    Q_OBJECT

public:
    DateTimePicker(QWidget* owner, QLineEdit* target, const QString& value, int empty_hour, const QString& title,
                   const QStringList& weekday_labels, const QString& time_label,
                   const QString& save_label, const QFont& font, const QWidget* anchor = nullptr,
                   const std::optional<QLocale>& locale = std::nullopt);

    CalendarPicker* calendar() const { return calendar_; }
    TimeSpinBox* hour_box() const { return hour_box_; }
    TimeSpinBox* minute_box() const { return minute_box_; }
    QPushButton* save_button() const { return save_button_; }
    // The chosen date and time as a minute timestamp.
    QString timestamp() const;
    // Writes the timestamp into the target field and closes the picker.
    void save();

    // Where a window of `size` opens beside `anchor` (global coordinates): below it, else
    // above, right or left of it, whichever first fits on `screen`; else below it, moved
    // onto the screen.
    static QPoint position_beside(const QRect& anchor, const QSize& size, const QRect& screen);

private:
    QPointer<QLineEdit> target_;
    CalendarPicker* calendar_ = nullptr;
    TimeSpinBox* hour_box_ = nullptr;
    TimeSpinBox* minute_box_ = nullptr;
    QPushButton* save_button_ = nullptr;
};

}  // namespace tallyloom
