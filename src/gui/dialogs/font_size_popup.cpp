#include "font_size_popup.hpp"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace tallyloom {

FontSizeSpinBox::FontSizeSpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    setAlignment(Qt::AlignCenter);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setKeyboardTracking(true);
    connect(lineEdit(), &QLineEdit::textChanged, this, &FontSizeSpinBox::text_value_changed);
}

QString FontSizeSpinBox::text_value() const { return lineEdit()->text(); }

void FontSizeSpinBox::set_text_value(const QString& text) { lineEdit()->setText(text); }

QValidator::State FontSizeSpinBox::validate(QString& input, int&) const {
    if (input.size() > 2) return QValidator::Invalid;
    for (QChar c : input) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

void FontSizeSpinBox::stepBy(int steps) {
    bool ok = false;
    const int shown = text_value().toInt(&ok);
    const int next = ok ? std::clamp(shown + steps, minimum, maximum) : minimum;
    set_text_value(QString::number(next));
    selectAll();
}

// Six characters wide, with the arrows beside them.
QSize FontSizeSpinBox::sizeHint() const {
    ensurePolished();
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QFontMetrics metrics(font());
    const QSize text(metrics.horizontalAdvance(QString(6, QLatin1Char('0'))) + 4,
                     lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this);
}

FontSizePopup::FontSizePopup(QWidget* parent, const Texts& texts, int current_size, const QString& font_family,
                             int default_size, std::function<void(FontSizePopup*, const QString&)> on_save)
    : QDialog(parent), font_family_(font_family) {
    setWindowTitle(texts.title);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(520, 300);
    // Cancel, Escape and the window manager's close all end in finished().
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);

    auto* label = new QLabel(texts.label, this);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addSpacing(8);

    spin_box_ = new FontSizeSpinBox(this);
    spin_box_->set_text_value(QString::number(current_size));
    layout->addWidget(spin_box_, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    sample_ = new QLabel(texts.sample, this);
    sample_->setAlignment(Qt::AlignCenter);
    sample_->setTextFormat(Qt::PlainText);
    // Long lines wrap, and a large sample is cut at its area's edges rather than pushing
    // the buttons out of the fixed-size window.
    sample_->setWordWrap(true);
    sample_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(sample_, 1);
    layout->addSpacing(20);

    auto* buttons = new QWidget(this);
    auto* row = new QGridLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setHorizontalSpacing(10);  // 5 px on either side of each button
    save_button_ = new QPushButton(texts.save, buttons);
    restore_button_ = new QPushButton(texts.restore, buttons);
    cancel_button_ = new QPushButton(texts.cancel, buttons);
    // Side by side, or one under the other when the row would be wider than the screen
    // (a large font with long translations).
    int row_width = 2 * row->horizontalSpacing() + 2 * 24;
    for (QPushButton* b : {save_button_, restore_button_, cancel_button_}) row_width += b->sizeHint().width();
    const int room = screen() ? screen()->availableGeometry().width() - 40 : 1880;
    const bool stacked = row_width > room;
    row->setVerticalSpacing(10);
    row->addWidget(save_button_, 0, 0);
    row->addWidget(restore_button_, stacked ? 1 : 0, stacked ? 0 : 1);
    row->addWidget(cancel_button_, stacked ? 2 : 0, stacked ? 0 : 2);
    // Enter in the spin box saves; on a focused button it presses that button.
    for (QPushButton* b : {save_button_, restore_button_, cancel_button_}) b->setAutoDefault(true);
    save_button_->setDefault(true);
    layout->addWidget(buttons, 0, Qt::AlignHCenter);

    connect(spin_box_, &FontSizeSpinBox::text_value_changed, this, [this] { update_sample(); });
    connect(save_button_, &QPushButton::clicked, this,
            [this, on_save = std::move(on_save)] { on_save(this, text_value()); });
    connect(restore_button_, &QPushButton::clicked, this,
            [this, default_size] { spin_box_->set_text_value(QString::number(default_size)); });
    connect(cancel_button_, &QPushButton::clicked, this, &QDialog::reject);

    // A large font needs more than the usual size: the window grows to hold the label, the
    // box, the buttons and at least two lines of sample text at the window's own size.
    const int sample_room = 2 * QFontMetrics(font()).lineSpacing();
    const QSize needed = layout->sizeHint() + QSize(0, sample_room);
    setFixedSize(std::max(width(), needed.width()), std::max(height(), needed.height()));

    update_sample();
    show();
    spin_box_->setFocus();
    spin_box_->selectAll();
}

void FontSizePopup::update_sample() {
    bool ok = false;
    const int size = text_value().toInt(&ok);
    if (!ok || size < FontSizeSpinBox::minimum || size > FontSizeSpinBox::maximum) return;
    sample_->setFont(QFont(font_family_, size));
}

}  // namespace tallyloom
