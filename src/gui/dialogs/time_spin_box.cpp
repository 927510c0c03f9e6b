#include "time_spin_box.hpp"

#include <QLineEdit>
#include <algorithm>

namespace tallyloom {

TimeSpinBox::TimeSpinBox(int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(0, maximum);
    setSingleStep(1);
    setValue(0);
    // Connected after the spin box's own handler, so the value has been read from the raw
    // text before the text is rewritten.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) { normalise(text); });
}

QString TimeSpinBox::normalized_text(const QString& text, int maximum) {
    if (text.isEmpty()) return QStringLiteral("00");
    int value = 0;
    for (const QChar c : text) {
        if (!c.isDigit()) return QStringLiteral("00");
        // Saturate: any number past the maximum ends up as the maximum anyway.
        value = std::min(value * 10 + c.digitValue(), maximum + 1);
    }
    return QStringLiteral("%1").arg(std::min(value, maximum), 2, 10, QLatin1Char('0'));
}

void TimeSpinBox::set_text(const QString& text) { lineEdit()->setText(text); }

QValidator::State TimeSpinBox::validate(QString&, int&) const {
    // Every text is let through; the normaliser turns it into two digits right after.
    return QValidator::Acceptable;
}

int TimeSpinBox::valueFromText(const QString& text) const {
    return normalized_text(text, maximum()).toInt();
}

QString TimeSpinBox::textFromValue(int value) const {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

void TimeSpinBox::normalise(const QString& text) {
    if (normalising_) return;
    const QString normal = normalized_text(text, maximum());
    if (normal == text) return;
    normalising_ = true;
    lineEdit()->setText(normal);
    normalising_ = false;
}

}  // namespace tallyloom
