#pragma once
// The frame of the program's own choice dialogs: a fixed-size window above its parent
// that holds the input of the whole application. The window manager's close request
// rejects it, like the dialog's cancel button, and so does Escape; Enter presses the
// default button, which the dialog marks.
#include <QDialog>

namespace tallyloom {

class ModalWindow : public QDialog {
public:
    ModalWindow(QWidget* parent, const QString& title, int width, int height) : QDialog(parent) {
        setWindowTitle(title);
        setFixedSize(width, height);
        setWindowModality(Qt::ApplicationModal);
        setAttribute(Qt::WA_DeleteOnClose);
    }
};

}  // namespace tallyloom
