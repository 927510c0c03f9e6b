#include "item_dialog.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "calendar_picker.hpp"
#include "dialog_service.hpp"
#include "dates.hpp"
#include "models.hpp"
#include "readable_colour.hpp"
#include "scrolling_page.hpp"
#include "text_area.hpp"
#include "text_util.hpp"

namespace tallyloom {

namespace {

// The label beside a field. On Linux a screen reader names a drop-down (whose own name
// is its current choice) and the other fields after their label: the label points at its
// field and is announced without its colon.
QLabel* field_label(const QString& text, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")) + QLatin1Char(':'), parent);
    label->setBuddy(field);
    label->setAccessibleName(text);
    return label;
}

// Wide enough for a whole minute timestamp in the field's font, with a little room to spare.
int timestamp_field_width(const QLineEdit& edit) {
    const QFontMetrics fm(edit.font());
    const int frame = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit);
    const QMargins margins = edit.textMargins();
    return fm.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + 2 * fm.averageCharWidth() +
           2 * frame + margins.left() + margins.right();
}

// The forms now open, newest last: the save shortcut finds its form here.
std::vector<CustomDialog*>& open_forms() {
    static std::vector<CustomDialog*> forms;
    return forms;
}

bool is_end_field(const std::string& name) { return name.ends_with("_end_date"); }

// The date fields in the order their rows are shown; the form without the actual dates
// shows the others in the same order.
constexpr const char* kDateFieldOrder[] = {"desired_start_date", "actual_start_date", "desired_end_date",
                                           "actual_end_date"};
bool is_actual_field(const std::string& name) { return name.starts_with("actual_"); }

// A date typed alone ("2026-06-02", with the one-digit parts the file allows) as the
// minute timestamp it stands for in a start or an end field; nullopt for any other text.
std::optional<QString> date_alone_as_timestamp(const QString& text, bool end) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    if (!parse_minute_timestamp(trimmed.toStdString() + " 00:00")) return std::nullopt;
    return trimmed + QStringLiteral(" %1:00").arg(end ? WORKDAY_END_HOUR : WORKDAY_START_HOUR, 2, 10, QLatin1Char('0'));
}

// A date field holds nothing, a minute timestamp as the file accepts it, or a date alone.
bool date_text_is_valid(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() || parse_minute_timestamp(trimmed.toStdString()).has_value() ||
           date_alone_as_timestamp(trimmed, false).has_value();
}

// Gives a date typed alone its time of day, in the field itself, so the user sees what is saved.
void complete_date_field(QLineEdit& edit, const std::string& name) {
    if (const std::optional<QString> stamp = date_alone_as_timestamp(edit.text(), is_end_field(name)))
        edit.setText(*stamp);
}

// Marks a date field whose text is no date: a red frame and the reason for screen readers.
void mark_date_field(QLineEdit& edit) {
    const bool invalid = !date_text_is_valid(edit.text());
    if (edit.property("invalid_date").toBool() == invalid) return;
    edit.setProperty("invalid_date", invalid);
    if (invalid) {
        const QColor red =
            readable_colour(QColor(0xc0, 0x00, 0x00), edit.palette().color(QPalette::Base));
        edit.setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid %1; }").arg(red.name()));
    } else {
        edit.setStyleSheet(QString());
    }
}

QPushButton* plain_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // No button presses itself on Return: the one-line fields save the form on Return
    // instead, and a focused date row's button must not be pressed by it.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CustomDialog::CustomDialog(QWidget* parent, const TranslationTable& translations,
                           const std::string& current_language, const QString& title,
                           const QFont& default_font, DialogService& dialogs, bool show_actual_dates,
                           std::optional<ActualDates> original_actual_dates)
    : translations_(translations),
      current_language_(current_language),
      default_font_(default_font),
      dialogs_(dialogs),
      show_actual_dates_(show_actual_dates),
      original_actual_dates_(std::move(original_actual_dates)) {
    QDialog* dialog = new QDialog(parent);
    dialog_ = dialog;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(title.isEmpty() ? get_text("dialog_title") : title);
    dialog->setFont(default_font_);

    // The fields scroll inside the window when a large font makes them larger than the
    // screen, instead of the window reaching past its edges.
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollingPage scrolling = add_scrolling_page(outer, false);
    QWidget* content = scrolling.page;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const auto label_alignment = Qt::AlignLeft | Qt::AlignVCenter;

    title_edit_ = new QLineEdit(content);
    grid->addWidget(field_label(get_text("field_title"), title_edit_, content), 0, 0, label_alignment);
    grid->addWidget(title_edit_, 0, 1, 1, 2);

    status_combo_ = new QComboBox(content);
    status_combo_->setEditable(false);
    for (const char* key : {"status_todo", "status_inprogress", "status_done", "status_cancelled"})
        status_combo_->addItem(get_text(key));
    status_combo_->view()->setFont(default_font_);
    status_combo_->setCurrentIndex(0);
    grid->addWidget(field_label(get_text("field_status"), status_combo_, content), 1, 0, label_alignment);
    grid->addWidget(status_combo_, 1, 1, 1, 2);

    responsible_edit_ = new QLineEdit(content);
    grid->addWidget(field_label(get_text("field_responsible"), responsible_edit_, content), 2, 0, label_alignment);
    grid->addWidget(responsible_edit_, 2, 1, 1, 2);

    description_edit_ = new TextArea(5, 40, /*wrap=*/true, content);
    QLabel* description_label = field_label(get_text("field_description"), description_edit_, content);
    // Line the label's text up with the first line of the area.
    description_label->setContentsMargins(
        0, description_edit_->frameWidth() + qRound(description_edit_->document()->documentMargin()), 0, 0);
    grid->addWidget(description_label, 3, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(description_edit_, 3, 1, 1, 2);

    int row = 4;
    for (const std::string name : kDateFieldOrder) {
        if (is_actual_field(name) && !show_actual_dates_) continue;
        DateRow date_row;
        date_row.edit = new QLineEdit(content);
        // Typed or picked; checked as it is typed.
        date_row.edit->setPlaceholderText(get_text("date_placeholder"));
        date_row.edit->setMinimumWidth(timestamp_field_width(*date_row.edit));
        QObject::connect(date_row.edit, &QLineEdit::textChanged, date_row.edit,
                         [edit = date_row.edit] { mark_date_field(*edit); });
        QObject::connect(date_row.edit, &QLineEdit::editingFinished, date_row.edit,
                         [edit = date_row.edit, name] { complete_date_field(*edit, name); });
        date_row.select = plain_button(get_text("dialog_select"), content);
        date_row.clear = plain_button(get_text("dialog_clear"), content);
        grid->addWidget(field_label(get_text("field_" + name), date_row.edit, content), row, 0, label_alignment);
        grid->addWidget(date_row.edit, row, 1);
        grid->addWidget(date_row.select, row, 2);
        grid->addWidget(date_row.clear, row, 3);
        QObject::connect(date_row.select, &QPushButton::clicked, dialog,
                         [this, name] { open_date_time_picker(name); });
        QLineEdit* edit = date_row.edit;
        QObject::connect(date_row.clear, &QPushButton::clicked, dialog, [edit] { edit->clear(); });
        date_rows_[name] = date_row;
        ++row;
    }

    save_button_ = plain_button(get_text("dialog_save"), content);
    cancel_button_ = plain_button(get_text("dialog_cancel"), content);
    // The buttons get 10 px above and below them instead of the usual 5.
    grid->setRowMinimumHeight(row, save_button_->sizeHint().height() + 10);
    grid->addWidget(save_button_, row, 0, Qt::AlignCenter);
    grid->addWidget(cancel_button_, row, 1, Qt::AlignCenter);
    grid->setContentsMargins(5, 5, 5, 10);
    QObject::connect(save_button_, &QPushButton::clicked, dialog, [this] { save(); });
    // Return in a one-line field saves, as the Save button does.
    for (QLineEdit* edit : content->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
        QObject::connect(edit, &QLineEdit::returnPressed, dialog, [this] { save(); });
    }
    QObject::connect(cancel_button_, &QPushButton::clicked, dialog, [this] { cancel(); });

    // Save, Cancel, Escape and the window manager's close all end here. The window is
    // destroyed once control is back in the event loop, taking any open picker with it.
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog] {
        closed_ = true;
        for (auto* picker : dialog->findChildren<DateTimePicker*>(Qt::FindDirectChildrenOnly)) picker->hide();
        dialog->deleteLater();
    });

    // Names for screen readers, from the same texts as the labels beside the fields.
    title_edit_->setAccessibleName(get_text("field_title"));
    status_combo_->setAccessibleName(get_text("field_status"));
    responsible_edit_->setAccessibleName(get_text("field_responsible"));
    description_edit_->setAccessibleName(get_text("field_description"));
    for (const auto& [name, date_row] : date_rows_) {
        const QString field = get_text("field_" + name);
        date_row.edit->setAccessibleName(field);
        date_row.select->setAccessibleName(field + QStringLiteral(": ") + get_text("dialog_select"));
        date_row.clear->setAccessibleName(field + QStringLiteral(": ") + get_text("dialog_clear"));
    }
    save_button_->setAccessibleName(get_text("dialog_save"));
    cancel_button_->setAccessibleName(get_text("dialog_cancel"));

    // As large as the fields ask, as far as the screen allows; beyond that they scroll
    // rather than being pressed together (the description keeps its lines).
    const QSize wanted = content->sizeHint();
    content->setMinimumSize(wanted);
    dialog->resize(size_within_screen(dialog, scrolling.area, wanted));
    dialog->show();
    open_forms().push_back(this);
}

CustomDialog::~CustomDialog() {
    std::erase(open_forms(), this);
    if (dialog_) delete dialog_.data();
}

CustomDialog* CustomDialog::form_of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        for (CustomDialog* form : open_forms()) {
            if (form->is_open() && form->dialog_ == w) return form;
        }
    }
    return nullptr;
}

void CustomDialog::set_derived_progress(bool derived) {
    derived_progress_ = derived;
    if (!dialog_) return;
    const QString hint = derived ? get_text("hint_derived_from_children") : QString();
    status_combo_->setEnabled(!derived);
    status_combo_->setToolTip(hint);
    for (const char* name : {"actual_start_date", "actual_end_date"}) {
        const DateRow* row = date_row(name);
        if (row == nullptr) continue;
        row->edit->setToolTip(hint);
        row->edit->setReadOnly(derived);
        row->select->setEnabled(!derived);
        row->clear->setEnabled(!derived);
    }
}

std::optional<ItemFormResult> CustomDialog::open_and_wait(QWidget* parent, const ItemFormRequest& request,
                                                          DialogService& dialogs) {
    static const TranslationTable no_texts;
    CustomDialog form(parent, request.translations ? *request.translations : no_texts, request.language,
                      request.title, request.font, dialogs, request.show_actual_dates,
                      request.original_actual_dates);
    for (const auto& [name, value] : request.fields) form.set_field(name, value);
    form.set_derived_progress(request.derived_progress);
    form.set_check(request.check);
    return form.run();
}

std::optional<ItemFormResult> CustomDialog::run() {
    if (dialog_ && !closed_) {
        QEventLoop loop;
        QObject::connect(dialog_, &QDialog::finished, &loop, &QEventLoop::quit);
        QObject::connect(dialog_, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
    }
    return result_;
}

bool CustomDialog::is_open() const { return dialog_ && !closed_; }

QString CustomDialog::get_text(const std::string& key) const {
    return QString::fromStdString(translated_text(translations_, current_language_, key));
}

const CustomDialog::DateRow* CustomDialog::date_row(const std::string& name) const {
    if (!dialog_) return nullptr;
    const auto it = date_rows_.find(name);
    return it == date_rows_.end() ? nullptr : &it->second;
}

QLineEdit* CustomDialog::date_edit(const std::string& name) const {
    const DateRow* row = date_row(name);
    return row ? row->edit : nullptr;
}

QPushButton* CustomDialog::select_button(const std::string& name) const {
    const DateRow* row = date_row(name);
    return row ? row->select : nullptr;
}

QPushButton* CustomDialog::clear_button(const std::string& name) const {
    const DateRow* row = date_row(name);
    return row ? row->clear : nullptr;
}

void CustomDialog::set_field(const std::string& name, const std::string& text) {
    if (!dialog_) return;
    const QString value = QString::fromStdString(text);
    if (name == "title") {
        title_edit_->setText(value);
    } else if (name == "status") {
        const int index = status_combo_->findText(value, Qt::MatchExactly);
        if (index >= 0) status_combo_->setCurrentIndex(index);
    } else if (name == "responsible") {
        responsible_edit_->setText(value);
    } else if (name == "description") {
        description_edit_->setPlainText(value);
    } else if (QLineEdit* edit = date_edit(name)) {
        edit->setText(value);
    }
}

std::string CustomDialog::field(const std::string& name) const {
    if (!dialog_) return {};
    if (name == "title") return title_edit_->text().toStdString();
    if (name == "status") return status_combo_->currentText().toStdString();
    if (name == "responsible") return responsible_edit_->text().toStdString();
    if (name == "description") {
        // The raw text keeps non-breaking spaces and line separators as they were written;
        // only the editor's own paragraph marks become line breaks.
        QString text = description_edit_->document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return text.toStdString();
    }
    if (QLineEdit* edit = date_edit(name)) return edit->text().toStdString();
    return {};
}

std::string CustomDialog::trimmed_field(const std::string& name) const {
    return strip_unicode_space(field(name));
}

void CustomDialog::warn(const std::string& key) {
    dialogs_.warning(dialog_, get_text("title_warning"), get_text(key));
}

bool CustomDialog::_date_pair_is_reversed(const std::string& start, const std::string& end) {
    if (start.empty() || end.empty()) return false;
    const auto s = parse_minute_timestamp(start);
    const auto e = parse_minute_timestamp(end);
    // The picker only writes minute timestamps; anything else cannot be put in order.
    if (!s || !e) return false;
    return *e < *s;
}

void CustomDialog::save(bool then_save_file) {
    if (!is_open()) return;
    for (const auto& [name, row] : date_rows_) complete_date_field(*row.edit, name);
    ItemFormResult r;
    r.title = trimmed_field("title");
    // The drop-down's own text, untouched, so that the caller can always map it back to a state.
    r.status = field("status");
    r.responsible = trimmed_field("responsible");
    r.description = trimmed_field("description");
    r.desired_start_date = trimmed_field("desired_start_date");
    r.desired_end_date = trimmed_field("desired_end_date");
    // Not shown in add mode, so empty there.
    r.actual_start_date = trimmed_field("actual_start_date");
    r.actual_end_date = trimmed_field("actual_end_date");

    if (r.title.empty()) return warn("warning_title_required");
    for (const char* name : kDateFieldOrder) {
        const DateRow* row = date_row(name);
        if (row != nullptr && !date_text_is_valid(row->edit->text())) {
            row->edit->setFocus();
            // Which field, in the words of its label.
            const std::string field = get_text(std::string("field_") + name).toStdString();
            dialogs_.warning(dialog_, get_text("title_warning"),
                             QString::fromStdString(format_named(get_text("warning_invalid_date").toStdString(),
                                                                 {{"field", field}})));
            return;
        }
    }
    if (_date_pair_is_reversed(r.desired_start_date, r.desired_end_date))
        return warn("warning_desired_date_order");
    if (_date_pair_is_reversed(r.actual_start_date, r.actual_end_date))
        return warn("warning_actual_date_order");

    // Only a form that shows the actual dates can have changed them; without the rows the
    // empty texts would otherwise read as cleared dates.
    if (original_actual_dates_ && show_actual_dates_) {
        r.actual_dates_modified = r.actual_start_date != original_actual_dates_->first ||
                                  r.actual_end_date != original_actual_dates_->second;
        if (r.actual_dates_modified &&
            !dialogs_.ask_yes_no(dialog_, get_text("title_confirm_actual_dates"),
                                 get_text("confirm_actual_dates_modified")))
            return;
        // The question may have run an event loop; the form must still be there.
        if (!is_open()) return;
    }
    // What the form cannot judge alone: whether the plan can take the change. The user
    // stays in the form to put it right.
    if (check_) {
        if (const std::optional<QString> refusal = check_(r)) {
            dialogs_.warning(dialog_, get_text("title_warning"), *refusal);
            return;
        }
        if (!is_open()) return;
    }
    r.save_file_after = then_save_file;

    result_ = std::move(r);
    dialog_->accept();
}

void CustomDialog::cancel() {
    if (is_open()) dialog_->reject();
}

DateTimePicker* CustomDialog::open_date_time_picker(const std::string& name) {
    if (!is_open()) return nullptr;
    QLineEdit* edit = date_edit(name);
    if (!edit) return nullptr;
    // An empty end date opens on its start's day, the usual place to go on from, at the
    // close of the working day as a date typed alone would be.
    QString value = edit->text();
    const std::string start_name = name == "desired_end_date"  ? "desired_start_date"
                                   : name == "actual_end_date" ? "actual_start_date"
                                                               : "";
    if (value.trimmed().isEmpty() && !start_name.empty()) {
        if (const QLineEdit* start = date_edit(start_name)) {
            // A start typed as a date alone counts too.
            const QString start_text = date_alone_as_timestamp(start->text(), false).value_or(start->text());
            if (const auto stamp = parse_minute_timestamp(start_text.trimmed().toStdString())) {
                value = QStringLiteral("%1-%2-%3")
                            .arg(stamp->year, 4, 10, QLatin1Char('0'))
                            .arg(stamp->month, 2, 10, QLatin1Char('0'))
                            .arg(stamp->day, 2, 10, QLatin1Char('0'));
            }
        }
    }
    return new DateTimePicker(dialog_, edit, value, is_end_field(name) ? WORKDAY_END_HOUR : WORKDAY_START_HOUR,
                              get_text("datetime_title"),
                              get_text("calendar_weekdays").split(QLatin1Char('|')), get_text("datetime_time"),
                              get_text("dialog_save"), default_font_, edit,
                              QLocale(QString::fromStdString(current_language_)));
}

}  // namespace tallyloom
