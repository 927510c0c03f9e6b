#pragma once
// The font size popup: a spin box of 6 to 72 points, a sample that follows its text, and
// Save, Restore default and Cancel. It only collects the size; the window controller
// checks and applies it when Save is pressed. Nobody waits for it: it is built, shown,
// and destroys itself when closed.
#include <QAbstractSpinBox>
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace tallyloom {

// The spin box of the popup, 6 to 72 in steps of 1. Its text is the popup's value, and it
// keeps no number apart from it, so leaving the box never rewrites what was typed. An edit
// from the keyboard or a paste is kept only when the text it gives is empty, or digits
// only and at most two long; the program's own settings (the start value, the restore
// button) are not checked.
class FontSizeSpinBox : public QAbstractSpinBox {
    Q_OBJECT

public:
    static constexpr int minimum = 6;
    static constexpr int maximum = 72;

    explicit FontSizeSpinBox(QWidget* parent = nullptr);

    QString text_value() const;
    void set_text_value(const QString& text);

    QValidator::State validate(QString& input, int& pos) const override;
    // The arrows and the Up and Down keys: one step from the number shown, kept within
    // 6 to 72; from a text that is no number, the steps start at 6.
    void stepBy(int steps) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void text_value_changed(const QString& text);

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
};

class FontSizePopup : public QDialog {
    Q_OBJECT

public:
    struct Texts {
        QString title;         // menu_set_font
        QString label;         // font_size_label
        QString sample;        // font_preview_text
        QString save;          // dialog_save
        QString restore;       // btn_restore_default_font
        QString cancel;        // dialog_cancel
    };

    // Builds and shows the popup, modal over `parent`, with `current_size` as its text.
    // `on_save` runs when Save is pressed; the popup stays open until someone closes it.
    FontSizePopup(QWidget* parent, const Texts& texts, int current_size, const QString& font_family,
                  int default_size, std::function<void(FontSizePopup*, const QString&)> on_save);

    QString text_value() const { return spin_box_->text_value(); }
    FontSizeSpinBox* spin_box() const { return spin_box_; }
    QLabel* sample() const { return sample_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* restore_button() const { return restore_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }

    // Shows the sample at the size the text names, when it is a whole number from 6 to
    // 72; otherwise the sample stays as it is.
    void update_sample();

private:
    FontSizeSpinBox* spin_box_ = nullptr;
    QLabel* sample_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QPushButton* restore_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QString font_family_;
};

}  // namespace tallyloom
