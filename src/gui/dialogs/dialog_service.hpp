#pragma once
// Every modal question the program asks goes through this interface: the toolkit's
// standard dialogs and the program's own modal dialogs. The window holds one; tests
// give it scripted answers instead of real windows.
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "move_commands.hpp"
#include "translations.hpp"

class QPrinter;
class QUrl;
class QWidget;

namespace tallyloom {

using TextPairs = std::vector<std::pair<std::string, std::string>>;
// The text of a translation key in the current language.
using TextLookup = std::function<QString(const std::string&)>;

// The answers of the save-choice dialog.
inline constexpr const char* EXIT_SAVE = "save";
inline constexpr const char* EXIT_DISCARD = "discard";
inline constexpr const char* EXIT_CANCEL = "cancel";

// True when the caller may go on: discard allows at once, save only when the save
// callback reports success, anything else refuses.
bool save_choice_allows_action(const std::string& choice, const std::function<bool()>& save_callback);
// The same decision, under the name the close command uses.
inline bool exit_choice_allows_close(const std::string& choice, const std::function<bool()>& save_callback) {
    return save_choice_allows_action(choice, save_callback);
}

// What a saved item form hands back; texts trimmed, dates "" or minute timestamps.
struct ItemFormValues {
    std::string title;
    std::string status;  // the translated text of the chosen state
    std::string responsible;
    std::string description;
    std::string desired_start_date;
    std::string actual_start_date;
    std::string desired_end_date;
    std::string actual_end_date;
    bool actual_dates_modified = false;
    // Saved with the save shortcut: once the change is made, the file is saved too.
    bool save_file_after = false;
};

// What the item form is opened with.
struct ItemFormRequest {
    const TranslationTable* translations = nullptr;
    std::string language;
    QFont font;
    QString title;
    bool show_actual_dates = false;  // edit mode
    // Edit mode: the actual start and end the item had, an absent date as "".
    std::optional<std::pair<std::string, std::string>> original_actual_dates;
    TextPairs fields;  // pre-filled values by field name
    // Edit mode, for an item with sub-items: its status and actual dates follow them, so
    // the form shows them read-only.
    bool derived_progress = false;
    // Asked when Save has passed the form's own checks: why the change cannot be made
    // (the form then stays open), or nullopt when it can.
    std::function<std::optional<QString>(const ItemFormValues&)> check{};
};

// The choices of the startup dialog.
enum class StartupChoice { Continue, New, Open, Cancel };

// What the startup dialog shows.
struct StartupRequest {
    TextLookup get_text;
    bool can_continue = false;  // whether the stored session can be continued
    // The dark-red note on the stored session (why it cannot be continued and where it is
    // kept, what must be corrected in it, or that another copy holds it); empty when none.
    QString note;
    // The recent files (path texts, newest first), offered above the buttons, and what
    // opens one: true when it was opened (the dialog then closes).
    QStringList recent_files;
    std::function<bool(const QString&)> open_recent{};
    // Told the dialog's window and how to close it as chosen while it is shown (a file
    // handed over by a second start is the choice), and told null once it has closed.
    std::function<void(QWidget*, std::function<void()>)> attach{};
};

// What the read-only details window shows.
struct DetailsRequest {
    const TranslationTable* translations = nullptr;
    std::string language;
    QFont font;
    QString title;
    TextPairs values;  // value name -> text, in display order
    // Opens the item form for the item shown; the window offers Edit when there is one.
    std::function<void()> edit{};
};

// What the Move to dialog offers: the holders the item can go under.
struct MoveToRequest {
    const TranslationTable* translations = nullptr;
    std::string language;
    QFont font;
    QString title;
    std::vector<ParentChoice> choices;
};

// The extension of a file type "Name (*.ext)": "ext", or an empty text.
QString file_type_extension(const QString& type);
// `path` as it is when its name has an extension, else with the extension of
// types[chosen] added ("plan" and "PDF (*.pdf)" give "plan.pdf", "plan.v2" stays).
QString with_file_type_extension(const QString& path, const QStringList& types, int chosen);
// The index of the type among `types` whose extension `path` ends in (in any case), else
// `chosen`: an extension the user typed decides, an unknown one leaves the type chosen.
int file_type_of(const QString& path, const QStringList& types, int chosen);

class DialogService {
public:
    virtual ~DialogService() = default;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // An error box whose text is followed by the reason (which file, and why). Without an
    // implementation of its own, the reason goes below the text in one box.
    virtual void error_with_reason(QWidget* parent, const QString& title, const QString& text,
                                   const QString& reason);
    // The same box, not waited for: it stays until the user closes it or the caller takes
    // it away with the function given back (which does nothing once the box has gone).
    // Without an implementation of its own, the box is waited for and nothing is left.
    virtual std::function<void()> error_notice(QWidget* parent, const QString& title, const QString& text,
                                               const QString& reason);
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // True for yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question answered by one of `buttons` (the last one cancels): the index of the
    // button pressed, or -1 when the window was closed.
    virtual int ask_choice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons);
    // A one-line text prompt; nullopt when cancelled.
    virtual std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                            const QString& label, const QString& initial) = 0;
    // File choosers; an empty text when cancelled, else a path text (path_text.hpp).
    virtual QString open_file_name(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& filter) = 0;
    virtual QString save_file_name(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& suggested_name, const QString& filter) = 0;
    // A save-file chooser offering several file types, each "Name (*.ext)": the path text
    // (empty when cancelled) and the index of the type the user chose. A name typed
    // without any extension gets the chosen type's; any other stays as typed. Without an implementation of its own,
    // save_file_name answers and the type is the one the path's extension names.
    struct SaveFileAnswer {
        QString path;
        int type = 0;
    };
    virtual SaveFileAnswer save_file_of_type(QWidget* parent, const QString& title, const QString& folder,
                                             const QString& suggested_name, const QStringList& types);
    // The item form, waited for; nullopt when cancelled or closed. A service that shows no
    // program dialogs (a test's) answers "cancelled" and opens nothing.
    virtual std::optional<ItemFormValues> item_form(QWidget*, const ItemFormRequest&) { return std::nullopt; }
    // The details window: opened and left to itself.
    virtual void item_details(QWidget*, const DetailsRequest&) {}
    // The Move to dialog, waited for: the chosen holder, or nullopt when cancelled (the
    // answer of a service that shows no program dialogs).
    virtual std::optional<ItemId> choose_parent(QWidget*, const MoveToRequest&) { return std::nullopt; }
    // The save-choice dialog, waited for: "save", "discard" or "cancel" (the answer of a
    // service that shows no program dialogs).
    virtual std::string save_choice(QWidget* parent, const TextLookup& get_text,
                                    const std::string& prompt_key, const std::optional<std::string>& note_key);
    // The startup dialog, waited for until it closes: true when the program is to go on.
    // Each choice but Cancel is handed to `act` while the dialog stays open (a name prompt
    // or a file chooser may run over it); the dialog closes only when `act` reports
    // success. Cancel and the window manager's close end it with false, as does a service
    // that shows no program dialogs.
    virtual bool run_startup(QWidget* parent, const StartupRequest& request,
                             const std::function<bool(StartupChoice)>& act);
    // Hands `url` to the desktop (a page to its web browser); false when that failed. A
    // service that shows no program dialogs opens nothing and answers false.
    virtual bool open_in_browser(const QUrl&) { return false; }
    // The system's print dialog for `printer`, waited for: true when the user chose to
    // print. A service that shows no program dialogs answers "cancelled".
    virtual bool print_setup(QWidget*, QPrinter&) { return false; }
};

}  // namespace tallyloom
