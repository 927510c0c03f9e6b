#pragma once
// The startup dialog, shown once over the finished main window before its event loop
// runs: continue the session kept in the recovery file, create a new portfolio, open a
// portfolio file, or cancel, which ends the program. A choice closes the dialog only when
// its action succeeded.
#include <QDialog>
#include <QPointer>
#include <optional>

#include "recovery.hpp"

class QLabel;
class QListWidget;
class QPushButton;

namespace tallyloom {

class KanbanGUI;

class StartupDialog {
public:
    // Loads and judges the recovery file as continuing it would, keeps a copy of one that
    // cannot be continued, builds the window over the main window and shows it.
    explicit StartupDialog(KanbanGUI& gui);
    ~StartupDialog();
    StartupDialog(const StartupDialog&) = delete;
    StartupDialog& operator=(const StartupDialog&) = delete;

    // Waits until the window is closed; true when the program is to go on.
    bool show();

    void continue_session();
    void create_new();
    void open_existing();
    // Opens the recent file in this row of the list.
    void open_recent(int row);
    void cancel();
    void finish();

    bool result() const { return result_; }
    bool is_open() const { return open_; }
    const std::optional<RecoverySnapshot>& snapshot() const { return snapshot_; }
    // Whether the stored session can be continued (the continue button's state).
    bool can_continue() const { return can_continue_; }
    QDialog* window() const { return window_; }
    QLabel* prompt_label() const { return prompt_; }
    QPushButton* continue_button() const { return continue_; }
    QPushButton* create_button() const { return create_; }
    QPushButton* open_button() const { return open_button_; }
    QPushButton* cancel_button() const { return cancel_; }
    // The recent files above the buttons, newest first; null when there are none.
    QListWidget* recent_list() const { return recent_; }
    // The dark-red note on the stored session (why it cannot be continued and where it is
    // kept, what must be corrected in it, or that another copy holds it); null when none.
    QLabel* warning_label() const { return warning_; }

private:
    void close_window();

    KanbanGUI& gui_;
    bool result_ = false;
    bool open_ = true;
    std::optional<RecoverySnapshot> snapshot_;
    RecoveredPortfolio prepared_;  // the stored portfolio, built and checked
    bool can_continue_ = false;
    QPointer<QDialog> window_;
    QLabel* prompt_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QListWidget* recent_ = nullptr;
    QLabel* warning_ = nullptr;
};

}  // namespace tallyloom
