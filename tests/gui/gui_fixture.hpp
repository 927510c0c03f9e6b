#pragma once
// Shared pieces of the controller tests: a dialog service with scripted answers and a
// fixture that builds the real main window around a given portfolio, with the clock pinned.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_info.hpp"
#include "clock.hpp"
#include "dialog_service.hpp"
#include "kanban_gui.hpp"
#include "settings.hpp"
#include "startup_dialog.hpp"

namespace tallyloom::testing {

// Records every question and answers from queues; an empty queue answers "no"/cancel.
class ScriptedDialogs : public DialogService {
public:
    struct Message {
        std::string kind;  // "warning", "error", "information", "question"
        QString title;
        QString text;
        QString reason;  // what an error box adds below its text
        bool withdrawn = false;  // a box not waited for, taken away by the program
    };
    std::vector<Message> messages;
    std::deque<bool> yes_no_answers;
    std::deque<QString> text_answers;  // answered in turn; when empty the prompt is cancelled
    std::deque<QString> open_answers;
    std::deque<QString> save_answers;
    std::deque<std::optional<ItemFormValues>> form_answers;
    std::vector<ItemFormRequest> form_requests;
    std::vector<DetailsRequest> details_requests;
    // The Move to dialog: what it offered, and the holders to answer with (when empty it
    // is cancelled).
    std::vector<MoveToRequest> move_to_requests;
    std::deque<ItemId> move_to_answers;
    // Runs while the item form or the yes/no question is "open", e.g. to press undo meanwhile.
    std::function<void()> while_asking;
    // The same for the text prompt, the file choosers and the save-choice dialog.
    std::function<void()> while_choosing;
    // Answers of the save-choice dialog; when empty it answers "cancel".
    std::deque<std::string> save_choices;
    struct Request {
        QString title;
        QString folder_or_label;  // the file chooser's folder, or the prompt's label
        QString initial;          // the suggested file name, or the prompt's initial text
        QString filter;
    };
    std::vector<Request> text_requests, open_requests, save_requests;
    struct SaveChoiceRequest {
        std::string prompt_key;
        std::optional<std::string> note_key;
    };
    std::vector<SaveChoiceRequest> save_choice_requests;
    // What the startup dialog offered each time it came up, and the buttons to press in it
    // in turn ("continue", "create", "open", "cancel"); without any, the real dialog runs
    // and waits, so a test may drive its window itself.
    std::vector<StartupRequest> startup_requests;
    std::deque<std::string> startup_presses;

    void warning(QWidget*, const QString& title, const QString& text) override {
        messages.push_back({"warning", title, text, {}});
    }
    void error(QWidget*, const QString& title, const QString& text) override {
        messages.push_back({"error", title, text, {}});
    }
    void error_with_reason(QWidget*, const QString& title, const QString& text, const QString& reason) override {
        messages.push_back({"error", title, text, reason});
    }
    std::function<void()> error_notice(QWidget*, const QString& title, const QString& text,
                                       const QString& reason) override {
        messages.push_back({"error", title, text, reason});
        return [this, at = messages.size() - 1] { messages[at].withdrawn = true; };
    }
    void information(QWidget*, const QString& title, const QString& text) override {
        messages.push_back({"information", title, text, {}});
    }
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override {
        messages.push_back({"question", title, text, {}});
        if (while_asking) while_asking();
        return pop(yes_no_answers, false);
    }
    std::optional<QString> ask_text(QWidget*, const QString& title, const QString& label,
                                    const QString& initial) override {
        text_requests.push_back({title, label, initial, {}});
        if (while_choosing) while_choosing();
        if (text_answers.empty()) return std::nullopt;
        const QString answer = text_answers.front();
        text_answers.pop_front();
        return answer;
    }
    QString open_file_name(QWidget*, const QString& title, const QString& folder, const QString& filter) override {
        open_requests.push_back({title, folder, {}, filter});
        if (while_choosing) while_choosing();
        return pop(open_answers, QString());
    }
    QString save_file_name(QWidget*, const QString& title, const QString& folder, const QString& name,
                           const QString& filter) override {
        save_requests.push_back({title, folder, name, filter});
        if (while_choosing) while_choosing();
        return pop(save_answers, QString());
    }
    // What was handed to the desktop's browser.
    std::vector<QUrl> opened_urls;
    bool open_in_browser(const QUrl& url) override {
        opened_urls.push_back(url);
        return true;
    }
    // The type chosen in a file chooser of several types (its index); 0 when empty.
    std::deque<int> save_type_answers;
    SaveFileAnswer save_file_of_type(QWidget*, const QString& title, const QString& folder, const QString& name,
                                     const QStringList& types) override {
        save_requests.push_back({title, folder, name, types.join(";;")});
        if (while_choosing) while_choosing();
        const QString path = pop(save_answers, QString());
        return {path, pop(save_type_answers, 0)};
    }
    // Answers of the questions with buttons of their own (the index of the button); when
    // empty the window is closed (-1).
    std::deque<int> choice_answers;
    struct ChoiceRequest {
        QString title;
        QString text;
        QStringList buttons;
    };
    std::vector<ChoiceRequest> choice_requests;
    int ask_choice(QWidget*, const QString& title, const QString& text, const QStringList& buttons) override {
        choice_requests.push_back({title, text, buttons});
        if (while_asking) while_asking();
        return pop(choice_answers, -1);
    }
    std::string save_choice(QWidget*, const std::function<QString(const std::string&)>&,
                            const std::string& prompt_key, const std::optional<std::string>& note_key) override {
        save_choice_requests.push_back({prompt_key, note_key});
        if (while_choosing) while_choosing();
        return pop(save_choices, std::string("cancel"));
    }
    std::optional<ItemFormValues> item_form(QWidget*, const ItemFormRequest& request) override {
        form_requests.push_back(request);
        if (while_asking) while_asking();
        return pop(form_answers, std::optional<ItemFormValues>());
    }
    void item_details(QWidget*, const DetailsRequest& request) override { details_requests.push_back(request); }
    std::optional<ItemId> choose_parent(QWidget*, const MoveToRequest& request) override {
        move_to_requests.push_back(request);
        if (while_choosing) while_choosing();
        if (move_to_answers.empty()) return std::nullopt;
        const ItemId answer = move_to_answers.front();
        move_to_answers.pop_front();
        return answer;
    }
    bool run_startup(QWidget* parent, const StartupRequest& request,
                     const std::function<bool(StartupChoice)>& act) override {
        startup_requests.push_back(request);
        if (startup_presses.empty()) {
            StartupDialog dialog(parent, request, act);
            return dialog.show();
        }
        // A press of the disabled continue button does nothing; the other choices stay
        // until one succeeds or cancel ends the dialog.
        for (;;) {
            const std::string press = pop(startup_presses, std::string("cancel"));
            if (press == "cancel") return false;
            if (press == "continue" && !request.can_continue) continue;
            const StartupChoice choice = press == "continue" ? StartupChoice::Continue
                                         : press == "create" ? StartupChoice::New
                                                             : StartupChoice::Open;
            if (act(choice)) return true;
        }
    }

private:
    template <typename T>
    static T pop(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

// A timer the test fires by hand, in place of one that waits.
class ManualTimer : public Timer {
public:
    void start(int milliseconds, std::function<void()> fire) override {
        ++starts;
        delay = milliseconds;
        fire_ = std::move(fire);
    }
    void stop() override { fire_ = nullptr; }
    bool active() const override { return fire_ != nullptr; }
    // Runs what was waiting, as the end of the countdown would.
    void fire() {
        if (fire_) std::exchange(fire_, nullptr)();
    }
    int starts = 0;
    int delay = 0;

private:
    std::function<void()> fire_;
};

// Builds the window around `make_portfolio()` with the clock at 2024-05-02 10:00 local time.
class GuiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test starts without settings or a recovery file of an earlier one.
        std::filesystem::remove_all(user_config_directory(APP_SLUG));
        prepare_user_folder();
        set_fixed_now(local_time_point(2024, 5, 2, 10, 0));
        window = std::make_unique<QMainWindow>();
        state = std::make_unique<AppState>(make_portfolio());
        dialogs = std::make_shared<ScriptedDialogs>();
        gui = std::make_unique<KanbanGUI>(window.get(), *state, dialogs);
        window->resize(1200, 700);
    }
    void TearDown() override {
        gui.reset();
        window.reset();
        set_fixed_now(std::nullopt);
    }
    // The next start of the program, on the same configuration folder, with an empty
    // portfolio and fresh dialog answers.
    void restart() {
        gui.reset();
        window.reset();
        window = std::make_unique<QMainWindow>();
        state = std::make_unique<AppState>(std::make_unique<Portfolio>("My Portfolio"));
        dialogs = std::make_shared<ScriptedDialogs>();
        gui = std::make_unique<KanbanGUI>(window.get(), *state, dialogs);
        window->resize(1200, 700);
    }
    virtual std::unique_ptr<Portfolio> make_portfolio() { return std::make_unique<Portfolio>("My Portfolio"); }
    // Runs on the emptied settings folder before the window is built (to place a
    // settings file, for instance).
    virtual void prepare_user_folder() {}

    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<AppState> state;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<KanbanGUI> gui;
};

}  // namespace tallyloom::testing
