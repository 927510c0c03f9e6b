#pragma once
// The startup dialog, shown once over the finished main window before its event loop
// runs: continue the session kept in the recovery file, create a new portfolio, open a
// portfolio file, or cancel, which ends the program. A choice closes the dialog only when
// its action succeeded.
#include <QDialog>
#include <QPointer>
#include <functional>

#include "dialog_service.hpp"

class QLabel;
class QListWidget;
class QPushButton;

namespace tallyloom {

class StartupDialog {
public:
    // Builds the window over `parent` as `request` describes and shows it. Each choice but
    // Cancel goes to `act`, which reports whether its action succeeded.
    StartupDialog(QWidget* parent, const StartupRequest& request, std::function<bool(StartupChoice)> act);
    ~StartupDialog();
    StartupDialog(const StartupDialog&) = delete;
    StartupDialog& operator=(const StartupDialog&) = delete;

    // Waits until the window is closed; true when the program is to go on.
    bool show();

    // What a button does: Cancel closes the window; any other choice is acted on and
    // closes it once that succeeded. Continue does nothing when it is not offered.
    void choose(StartupChoice choice);
    // Opens the recent file in this row of the list; the window closes once it is open, and
    // a file that is gone leaves the list.
    void open_recent(int row);
    // Closes the window as a successful choice would (a choice made outside it).
    void finish();

    bool result() const { return result_; }
    bool is_open() const { return open_; }
    QDialog* window() const { return window_; }
    QLabel* prompt_label() const { return prompt_; }
    QPushButton* continue_button() const { return continue_; }
    QPushButton* create_button() const { return create_; }
    QPushButton* open_button() const { return open_button_; }
    QPushButton* cancel_button() const { return cancel_; }
    // The dark-red note on the stored session (why it cannot be continued and where it is
    // kept, what must be corrected in it, or that another copy holds it); null when none.
    QLabel* warning_label() const { return warning_; }
    // The recent files offered above the buttons; null when there are none.
    QListWidget* recent_list() const { return recent_; }

private:
    void close_window();

    std::function<bool(StartupChoice)> act_;
    std::function<bool(const QString&)> open_recent_;
    std::function<void(QWidget*, std::function<void()>)> attach_;
    bool can_continue_ = false;
    bool result_ = false;
    bool open_ = true;
    QPointer<QDialog> window_;
    QLabel* prompt_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* warning_ = nullptr;
    QListWidget* recent_ = nullptr;
};

}  // namespace tallyloom
