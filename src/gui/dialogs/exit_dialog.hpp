#pragma once
// The save-choice dialog: save the unsaved changes, discard them, or cancel the action
// that would lose them (closing the window, or replacing the portfolio).
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QWidget;

namespace tallyloom {

inline constexpr const char* EXIT_SAVE = "save";
inline constexpr const char* EXIT_DISCARD = "discard";
inline constexpr const char* EXIT_CANCEL = "cancel";

using TextLookup = std::function<QString(const std::string&)>;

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

// True when the caller may go on: discard allows at once, save only when the save
// callback reports success, anything else refuses.
bool save_choice_allows_action(const std::string& choice, const std::function<bool()>& save_callback);
// The same decision, under the name the close command uses.
inline bool exit_choice_allows_close(const std::string& choice, const std::function<bool()>& save_callback) {
    return save_choice_allows_action(choice, save_callback);
}

}  // namespace tallyloom
