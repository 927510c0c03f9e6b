#pragma once
// The item form: the modal window in which one item is entered or changed.
//
// Use:
//     CustomDialog form(parent, translations, language, title, font, dialogs,
//                       /*show_actual_dates=*/true, std::pair{actual_start, actual_end});
//     form.set_field("title", item.title);           // optional pre-filling
//     std::optional<ItemFormResult> result = form.run();
// The constructor shows the form and returns at once; run() waits in a nested event loop
// until the form is closed (Save, Cancel or the window manager) and hands back the result,
// which only a successful Save sets.
#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "date_time_picker.hpp"
#include "dialog_service.hpp"
#include "translations.hpp"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tallyloom {

// What a successful Save hands back (the record the dialog service passes on): every text
// trimmed, the title never empty, dates empty or minute timestamps, actual dates always empty
// and actual_dates_modified false in add mode.
using ItemFormResult = ItemFormValues;

class CustomDialog {
public:
    // (actual start, actual end) of the item when the form opened; an absent date is "".
    using ActualDates = std::pair<std::string, std::string>;

    // The form's values by name, in form order. "description" is the multi-line area.
    static constexpr std::array<const char*, 8> FIELD_NAMES = {
        "title",              "status",            "responsible",      "description",
        "desired_start_date", "actual_start_date", "desired_end_date", "actual_end_date"};

    // Builds and shows the form. An empty `title` gives the text of dialog_title. Warnings
    // and the confirmation question go through `dialogs`, which must outlive the form.
    CustomDialog(QWidget* parent, const TranslationTable& translations,
                 const std::string& current_language, const QString& title,
                 const QFont& default_font, DialogService& dialogs, bool show_actual_dates = false,
                 std::optional<ActualDates> original_actual_dates = std::nullopt);
    // Closes the window (and any picker it owns) if it is still open.
    ~CustomDialog();
    CustomDialog(const CustomDialog&) = delete;
    CustomDialog& operator=(const CustomDialog&) = delete;

    // Opens the form for `request`, fills in its fields and waits for it (run()).
    static std::optional<ItemFormResult> open_and_wait(QWidget* parent, const ItemFormRequest& request,
                                                       DialogService& dialogs);

    // Waits in a nested event loop until the form is closed; returns the result (nullopt
    // when cancelled or closed). Returns at once when the form is already closed.
    std::optional<ItemFormResult> run();

    // The Save button: validates, and on success stores the result and closes the form.
    // `then_save_file` marks the result for saving the file once the change is made (the
    // save shortcut pressed in the form).
    void save(bool then_save_file = false);
    // The Cancel button: closes the form without a result.
    void cancel();
    // The select button of date row `name`: opens a further picker for that field.
    // Returns nullptr for a name that is not a date row of this form.
    DateTimePicker* open_date_time_picker(const std::string& name);

    // True when both texts are non-empty minute timestamps and the end lies strictly before
    // the start. A text that cannot be read as a date is never called reversed.
    static bool _date_pair_is_reversed(const std::string& start, const std::string& end);

    // The text of `key` in the form's language (with the usual fallbacks).
    QString get_text(const std::string& key) const;

    // For an item with sub-items: the status and the actual dates follow them, so they are
    // shown but cannot be changed.
    void set_derived_progress(bool derived);
    bool derived_progress() const { return derived_progress_; }
    // Asked by Save once the form's own checks have passed: why the change cannot be made,
    // shown in a warning that keeps the form open; nullopt lets the form close.
    void set_check(std::function<std::optional<QString>(const ItemFormResult&)> check) { check_ = std::move(check); }

    // The open form whose window holds `widget`, or one of whose windows (a picker) does.
    static CustomDialog* form_of(const QWidget* widget);

    // The caller may fill the values before waiting. Unknown names, and the actual dates in
    // add mode, are ignored; "status" picks the matching entry of the drop-down and keeps the
    // current one when no entry matches.
    void set_field(const std::string& name, const std::string& text);
    // The current (untrimmed) text of a value; "" for a name the form does not show.
    std::string field(const std::string& name) const;

    const std::optional<ItemFormResult>& result() const { return result_; }
    // True until the form has been closed by Save, Cancel or the window manager.
    bool is_open() const;
    bool show_actual_dates() const { return show_actual_dates_; }
    const std::optional<ActualDates>& original_actual_dates() const { return original_actual_dates_; }
    const QFont& default_font() const { return default_font_; }

    // The widgets, for the caller's focus handling and for tests. Null once the form is gone.
    QDialog* dialog() const { return dialog_; }
    QLineEdit* title_edit() const { return dialog_ ? title_edit_ : nullptr; }
    QComboBox* status_combo() const { return dialog_ ? status_combo_ : nullptr; }
    QLineEdit* responsible_edit() const { return dialog_ ? responsible_edit_ : nullptr; }
    QPlainTextEdit* description_edit() const { return dialog_ ? description_edit_ : nullptr; }
    // Date row widgets by field name; nullptr for a row the form does not show.
    QLineEdit* date_edit(const std::string& name) const;
    QPushButton* select_button(const std::string& name) const;
    QPushButton* clear_button(const std::string& name) const;
    QPushButton* save_button() const { return dialog_ ? save_button_ : nullptr; }
    QPushButton* cancel_button() const { return dialog_ ? cancel_button_ : nullptr; }

private:
    struct DateRow {
        QLineEdit* edit = nullptr;
        QPushButton* select = nullptr;
        QPushButton* clear = nullptr;
    };
    const DateRow* date_row(const std::string& name) const;
    std::string trimmed_field(const std::string& name) const;
    void warn(const std::string& key);

    TranslationTable translations_;
    std::string current_language_;
    QFont default_font_;
    DialogService& dialogs_;
    bool show_actual_dates_;
    bool derived_progress_ = false;
    std::function<std::optional<QString>(const ItemFormResult&)> check_;
    std::optional<ActualDates> original_actual_dates_;
    std::optional<ItemFormResult> result_;
    bool closed_ = false;

    QPointer<QDialog> dialog_;
    QLineEdit* title_edit_ = nullptr;
    QComboBox* status_combo_ = nullptr;
    QLineEdit* responsible_edit_ = nullptr;
    QPlainTextEdit* description_edit_ = nullptr;
    std::map<std::string, DateRow> date_rows_;
    QPushButton* save_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
};

}  // namespace tallyloom
