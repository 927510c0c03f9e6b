/*
 * Implements the dialog interface with Qt's static dialog functions, each call blocking until the
 * user answers, and turns each answer into the interface's plain results: a bool for a yes/no
 * question, nullopt for a cancelled text prompt and an empty text for a cancelled file chooser.
 */
#include "dialog_service.hpp"

#include "details_dialog.hpp"
#include "item_dialog.hpp"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace tallyloom {

void QtDialogService::warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogService::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDialogService::information(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

bool QtDialogService::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    // No is the default button, so pressing Enter without choosing answers no; any result other
    // than Yes gives false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> QtDialogService::ask_text(QWidget* parent, const QString& title,
                                                 const QString& label, const QString& initial) {
    // getText reports a cancel only through ok, since the text alone cannot tell a cancel from an
    // empty entry; ok decides between nullopt and the text.
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok) return std::nullopt;
    return text;
}

QString QtDialogService::open_file_name(QWidget* parent, const QString& title, const QString& folder,
                                        const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString QtDialogService::save_file_name(QWidget* parent, const QString& title, const QString& folder,
                                        const QString& suggested_name, const QString& filter) {
    // The chooser starts at the suggested file inside the folder, so its name is already filled
    // in: folder "docs" and name "plan.tl" start at "docs/plan.tl". With no suggestion it opens at
    // the folder alone.
    const QString start = suggested_name.isEmpty() ? folder : QDir(folder).filePath(suggested_name);
    return QFileDialog::getSaveFileName(parent, title, start, filter);
}

std::optional<ItemFormValues> QtDialogService::item_form(QWidget* parent, const ItemFormRequest& request) {
    return CustomDialog::open_and_wait(parent, request, *this);
}

void QtDialogService::item_details(QWidget* parent, const DetailsRequest& request) {
    ReadOnlyDialog::open(parent, request);
}

}  // namespace tallyloom
