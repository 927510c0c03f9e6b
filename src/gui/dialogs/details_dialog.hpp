#pragma once
// The read-only details window of one item: a label and a read-only text area per value,
// in the order given, and a Close button. Nobody waits for it: it is built, shown, and
// destroys itself when closed.
#include <QDialog>
#include <QFont>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog_service.hpp"
#include "translations.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tallyloom {

// Value name -> text, in display order (an absent value is given as the empty text).
using DetailValues = TextPairs;

class ReadOnlyDialog : public QDialog {
    Q_OBJECT

public:
    // Builds and shows the window, modal and transient to `parent`, and returns at once.
    // An empty `title` gives the text of dialog_title. Create it with new: it deletes
    // itself when closed (and its parent deletes it at the latest).
    ReadOnlyDialog(QWidget* parent, const DetailValues& data, const TranslationTable& translations,
                   const std::string& current_language, const QString& title,
                   const QFont& default_font, std::function<void()> edit = {});

    // Opens the window for `request` and returns it (it lives on until closed).
    static ReadOnlyDialog* open(QWidget* parent, const DetailsRequest& request);

    // "field_" and the name with spaces as "_" and letters lowered: "Desired Start Date"
    // gives "field_desired_start_date".
    static std::string label_key(const std::string& name);

    QString get_text(const std::string& key) const;

    int row_count() const { return static_cast<int>(labels_.size()); }
    QLabel* row_label(int row) const { return labels_.at(static_cast<std::size_t>(row)); }
    QPlainTextEdit* value_area(int row) const { return areas_.at(static_cast<std::size_t>(row)); }
    QPushButton* close_button() const { return close_button_; }
    // Closes the window and opens the item form; null when the window was given no edit.
    QPushButton* edit_button() const { return edit_button_; }
    const QFont& default_font() const { return default_font_; }

private:
    TranslationTable translations_;
    std::string current_language_;
    QFont default_font_;
    std::vector<QLabel*> labels_;
    std::vector<QPlainTextEdit*> areas_;
    QPushButton* close_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
};

}  // namespace tallyloom
