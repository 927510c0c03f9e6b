#pragma once
// The hour or minute box of the date-time picker.
#include <QSpinBox>
#include <QString>
#include <QValidator>

namespace tallyloom {

// The hour or minute box of the picker. Every change of its text, typed or made by the
// arrows, is normalised at once: digits are read as a number, lowered to the maximum and
// written with two digits; any other text, the empty one included, becomes "00".
class TimeSpinBox : public QSpinBox {
    Q_OBJECT

public:
    TimeSpinBox(int maximum, QWidget* parent = nullptr);

    // The normalised form of `text` for a box whose largest value is `maximum`.
    static QString normalized_text(const QString& text, int maximum);

    // Replaces the text as an edit would (the normaliser runs on it).
    void set_text(const QString& text);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;

private:
    void normalise(const QString& text);
    bool normalising_ = false;
};

}  // namespace tallyloom
