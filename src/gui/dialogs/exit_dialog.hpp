#pragma once
// The save-choice dialog: save the unsaved changes, discard them, or cancel the action
// that would lose them (closing the window, or replacing the portfolio).
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "dialog_service.hpp"

class QLabel;
class QPushButton;
class QWidget;

namespace tallyloom {

class ExitDialog {
public:
    // Builds and shows the window over `parent`, modal for the whole application. Without
    // a note key the second paragraph is left out and the window is 30 px lower.
    ExitDialog(QWidget* parent, TextLookup get_text, const std::string& prompt_key = "exit_save_prompt",
               const std::optional<std::string>& note_key = std::string("exit_recovery_note"));
    ~ExitDialog();
    ExitDialog(const ExitDialog&) = delete;
    ExitDialog& operator=(const ExitDialog&) = delete;

    // Waits until the window is closed and gives the answer: EXIT_SAVE, EXIT_DISCARD or
    // EXIT_CANCEL (also when the window was closed without a button).
    std::string show();
    void finish(const std::string& choice);
    void cancel();

    const std::string& choice() const { return choice_; }
    bool is_open() const { return open_; }
    QDialog* window() const { return window_; }
    QLabel* prompt_label() const { return prompt_; }
    QLabel* note_label() const { return note_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* discard_button() const { return discard_; }
    QPushButton* cancel_button() const { return cancel_; }

private:
    QPointer<QDialog> window_;
    bool open_ = true;
    QLabel* prompt_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::string choice_ = EXIT_CANCEL;
};

}  // namespace tallyloom
