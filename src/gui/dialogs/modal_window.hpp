#pragma once
// The frame of the program's own choice dialogs: a fixed-size window above its parent
// that holds the input of the whole application. The window manager's close request
// rejects it, like the dialog's cancel button; it binds no keys of its own, so Escape and
// Enter do nothing by themselves.
#include <QDialog>
#include <QKeyEvent>

namespace tallyloom {

class ModalWindow : public QDialog {
public:
    ModalWindow(QWidget* parent, const QString& title, int width, int height) : QDialog(parent) {
        setWindowTitle(title);
        setFixedSize(width, height);
        setWindowModality(Qt::ApplicationModal);
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
};

}  // namespace tallyloom
