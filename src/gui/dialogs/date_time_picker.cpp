#include "date_time_picker.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "calendar_picker.hpp"
#include "dates.hpp"

namespace tallyloom {

DateTimePicker::DateTimePicker(QWidget* owner, QLineEdit* target, const QString& value, int empty_hour,
                               const QString& title, const QStringList& weekday_labels,
                               const QString& time_label, const QString& save_label, const QFont& font,
                               const QWidget* anchor, const std::optional<QLocale>& locale)
    : QDialog(owner), target_(target) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(title);
    setFont(font);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(10);

    // A date the file would accept, typed with one-digit parts, still opens on its day.
    const std::optional<MinuteStamp> stamp = parse_minute_timestamp(value.trimmed().toStdString());
    const QString day = stamp ? QStringLiteral("%1-%2-%3")
                                    .arg(stamp->year, 4, 10, QLatin1Char('0'))
                                    .arg(stamp->month, 2, 10, QLatin1Char('0'))
                                    .arg(stamp->day, 2, 10, QLatin1Char('0'))
                              : value;
    calendar_ = new CalendarPicker(this, day, weekday_labels, font);
    calendar_->set_locale(locale);
    grid->addWidget(calendar_, 0, 0, 1, 2);

    auto* time = new QLabel(time_label + QLatin1Char(':'), this);
    grid->addWidget(time, 1, 0, Qt::AlignRight | Qt::AlignVCenter);

    auto* time_box = new QWidget(this);
    auto* time_layout = new QHBoxLayout(time_box);
    time_layout->setContentsMargins(2, 0, 2, 0);
    time_layout->setSpacing(2);
    hour_box_ = new TimeSpinBox(23, time_box);
    minute_box_ = new TimeSpinBox(59, time_box);
    // The field's own time is kept; an empty or unreadable one starts at the hour given.
    hour_box_->setValue(stamp ? stamp->hour : empty_hour);
    minute_box_->setValue(stamp ? stamp->minute : 0);
    time_layout->addWidget(hour_box_);
    time_layout->addWidget(new QLabel(QStringLiteral(":"), time_box));
    time_layout->addWidget(minute_box_);
    grid->addWidget(time_box, 1, 1, Qt::AlignLeft | Qt::AlignVCenter);

    save_button_ = new QPushButton(save_label, this);
    save_button_->setAutoDefault(false);
    grid->addWidget(save_button_, 2, 0, 1, 2, Qt::AlignHCenter);
    connect(save_button_, &QPushButton::clicked, this, [this] { save(); });

    // No button of the picker presses itself on Return, the calendar's arrows included.
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    save_button_->setFocus();

    adjustSize();
    if (anchor != nullptr) move(position_beside(anchor->rect().translated(anchor->mapToGlobal(QPoint(0, 0))), size(),
                                                anchor->screen()->availableGeometry()));
    show();
    // Keys go to the picker from the start: Esc then closes the picker, not the form.
    raise();
    activateWindow();
}

QPoint DateTimePicker::position_beside(const QRect& anchor, const QSize& size, const QRect& screen) {
    constexpr int gap = 4;
    // Below the field first, as a drop-down opens: the field and its row stay in view.
    const QPoint candidates[] = {
        {anchor.left(), anchor.bottom() + 1 + gap},           // below the field
        {anchor.left(), anchor.top() - gap - size.height()},  // above it
        {anchor.right() + 1 + gap, anchor.top()},             // right of it
        {anchor.left() - gap - size.width(), anchor.top()},   // left of it
    };
    for (const QPoint& place : candidates) {
        if (screen.contains(QRect(place, size))) return place;
    }
    // No side has room: the first choice, kept on the screen.
    const QPoint first = candidates[0];
    return {std::clamp(first.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())),
            std::clamp(first.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()))};
}

QString DateTimePicker::timestamp() const {
    return calendar_->get_date() + QLatin1Char(' ') + hour_box_->text() + QLatin1Char(':') +
           minute_box_->text();
}

void DateTimePicker::save() {
    if (target_) target_->setText(timestamp());
    close();
}

}  // namespace tallyloom
