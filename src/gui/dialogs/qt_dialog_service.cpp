/*
 * Carries out the program's dialog service with Qt: message boxes, questions, a text prompt, file
 * choosers, printing setup and opening a link, and passes the item form, the details view, the
 * exit choice, the startup choice and Move to on to their own dialog classes. Most message titles
 * and texts go through elide_for_display so that a long name is shown cut; error_with_reason and
 * error_notice pass theirs unchanged. The methods built on a dialog's exec() wait until it closes;
 * error_notice instead shows a non-modal box and returns at once with a function that closes it.
 */
#include "qt_dialog_service.hpp"

#include "details_dialog.hpp"
#include "display_text.hpp"
#include "exit_dialog.hpp"
#include "item_dialog.hpp"
#include "move_to_dialog.hpp"
#include "path_text.hpp"
#include "startup_dialog.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <vector>

namespace tallyloom {

// A message may carry a title or a name of any length: the box shows it cut.
void QtDialogService::warning(QWidget* parent, const QString& title, const QString& text) {
    // The title is cut at elide_for_display's default length and the text at
    // DISPLAY_MESSAGE_LIMIT.
    QMessageBox::warning(parent, elide_for_display(title), elide_for_display(text, DISPLAY_MESSAGE_LIMIT));
}

void QtDialogService::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, elide_for_display(title), elide_for_display(text, DISPLAY_MESSAGE_LIMIT));
}

void QtDialogService::error_with_reason(QWidget* parent, const QString& title, const QString& text,
                                        const QString& reason) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    // The reason shows beneath the main text, uncut.
    box.setInformativeText(reason);
    box.exec();
}

std::function<void()> QtDialogService::error_notice(QWidget* parent, const QString& title, const QString& text,
                                                   const QString& reason) {
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box->setInformativeText(reason);
    // Non-modal and deleted on close, so the box stays up while the caller carries on.
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    // The QPointer turns null once the user has closed, and so deleted, the box, so calling the
    // returned function afterwards does nothing.
    return [box = QPointer<QMessageBox>(box)] {
        if (box) box->close();
    };
}

void QtDialogService::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, elide_for_display(title), elide_for_display(text, DISPLAY_MESSAGE_LIMIT));
}

bool QtDialogService::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    // No is the default button, so Enter does not confirm; any answer but Yes gives false.
    return QMessageBox::question(parent, elide_for_display(title), elide_for_display(text, DISPLAY_MESSAGE_LIMIT),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtDialogService::ask_text(QWidget* parent, const QString& title,
                                                 const QString& label, const QString& initial) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(initial);
    // Sized for its title as well as its field: a short prompt would otherwise open a window
    // so narrow that the title bar cuts the title. The title bar's buttons need room too.
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    // Room for the title plus eight line heights for the title bar's icon and buttons: a 300-pixel
    // title at a 16-pixel line height asks for 428 pixels.
    const int title_width = dialog.fontMetrics().horizontalAdvance(title) + 8 * dialog.fontMetrics().height();
    // At most nine tenths of the screen's width; without a screen the title's width is used
    // uncapped.
    const int limit = screen != nullptr ? screen->availableGeometry().width() * 9 / 10 : title_width;
    // The dialog's layout sets its own least size, so the field is the one given the width.
    if (auto* field = dialog.findChild<QLineEdit*>()) field->setMinimumWidth(std::min(title_width, limit));
    // Cancelling gives nullopt, so it differs from accepting an empty text.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

QString QtDialogService::open_file_name(QWidget* parent, const QString& title, const QString& folder,
                                        const QString& filter) {
    return resolve_dialog_path(QFileDialog::getOpenFileName(parent, title, folder, filter));
}

QString QtDialogService::save_file_name(QWidget* parent, const QString& title, const QString& folder,
                                        const QString& suggested_name, const QString& filter) {
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suggested name is joined to the folder, so the chooser opens there with the name filled
    // in.
    if (!suggested_name.isEmpty()) dialog.selectFile(QDir(folder).filePath(suggested_name));
    // The first pattern of the filter ("*.json") gives the extension added to a bare name.
    dialog.setDefaultSuffix(file_type_extension(filter));
    // Cancelling gives an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return resolve_dialog_path(dialog.selectedFiles().constFirst());
}

DialogService::SaveFileAnswer QtDialogService::save_file_of_type(QWidget* parent, const QString& title,
                                                                 const QString& folder, const QString& suggested_name,
                                                                 const QStringList& types) {
    QFileDialog dialog(parent, title, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(types);
    if (!suggested_name.isEmpty()) dialog.selectFile(QDir(folder).filePath(suggested_name));
    // A bare name gets the extension of the type chosen when the dialog closes, not that
    // of the first type offered. The chooser adds it before it asks about replacing a
    // file; adding one afterwards would replace a file nobody was asked about.
    dialog.setDefaultSuffix(types.isEmpty() ? QString() : file_type_extension(types.constFirst()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog](const QString& type) { dialog.setDefaultSuffix(file_type_extension(type)); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // The position of the chosen type in types; a filter not found there (-1) counts as the first
    // type, 0.
    const int type = std::max<int>(0, static_cast<int>(types.indexOf(dialog.selectedNameFilter())));
    return {resolve_dialog_path(dialog.selectedFiles().constFirst()), type};
}

std::optional<ItemFormValues> QtDialogService::item_form(QWidget* parent, const ItemFormRequest& request) {
    // Passes this service on, so the form's warnings and question go through it too.
    return CustomDialog::open_and_wait(parent, request, *this);
}

void QtDialogService::item_details(QWidget* parent, const DetailsRequest& request) {
    ReadOnlyDialog::open(parent, request);
}

std::string QtDialogService::save_choice(QWidget* parent, const TextLookup& get_text, const std::string& prompt_key,
                                         const std::optional<std::string>& note_key) {
    ExitDialog dialog(parent, get_text, prompt_key, note_key);
    return dialog.show();
}

bool QtDialogService::run_startup(QWidget* parent, const StartupRequest& request,
                                  const std::function<bool(StartupChoice)>& act) {
    StartupDialog dialog(parent, request, act);
    return dialog.show();
}

int QtDialogService::ask_choice(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons) {
    QMessageBox box(QMessageBox::Question, elide_for_display(title), elide_for_display(text, DISPLAY_MESSAGE_LIMIT),
                    QMessageBox::NoButton, parent);
    // Plain text, so characters of markup in an item's name show as typed.
    box.setTextFormat(Qt::PlainText);
    std::vector<QAbstractButton*> added;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool last = i + 1 == buttons.size();
        // Buttons keep the given order; the last one is the rejecting one and also answers Escape.
        QPushButton* button = box.addButton(buttons[i], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (last) box.setEscapeButton(button);
        added.push_back(button);
    }
    // The last button is also the default, so Enter picks it: with Save, Discard and Cancel, Enter
    // and Escape both give 2.
    if (!added.empty()) box.setDefaultButton(static_cast<QPushButton*>(added.back()));
    box.exec();
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) return static_cast<int>(i);
    }
    // -1 when no button was clicked, as when no buttons were given.
    return -1;
}

std::optional<ItemId> QtDialogService::choose_parent(QWidget* parent, const MoveToRequest& request) {
    MoveToDialog dialog(parent, request);
    return dialog.choose();
}

bool QtDialogService::print_setup(QWidget* parent, QPrinter& printer) {
    QPrintDialog dialog(&printer, parent);
    // The dialog writes the chosen settings into printer; true only when it is accepted.
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogService::open_in_browser(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace tallyloom
