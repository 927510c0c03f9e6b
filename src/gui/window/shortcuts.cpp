// The application-wide shortcuts: Ctrl+Z undo, Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+S save
// and Ctrl+Shift+S save as. They act in every window of the program, open dialogs
// included, and end the handling of the key. Ctrl+N new, Ctrl+O open, Ctrl+Q quit, F1
// (the list of keys) and F10 (the menu bar) act only while no modal window is open: each
// would start something over it.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "item_dialog.hpp"
#include "kanban_gui.hpp"

namespace tallyloom {
namespace {

using Command = void (KanbanGUI::*)();

Command shortcut_command(const QKeyEvent* key) {
    const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier) {
        if (key->key() == Qt::Key_Z) return &KanbanGUI::undo;
        if (key->key() == Qt::Key_Y) return &KanbanGUI::redo;
        if (key->key() == Qt::Key_S) return &KanbanGUI::shortcut_save;
        if (QApplication::activeModalWidget() == nullptr) {
            if (key->key() == Qt::Key_N) return &KanbanGUI::shortcut_new;
            if (key->key() == Qt::Key_O) return &KanbanGUI::shortcut_open;
            // Quitting goes the way of the window's close button: the save question first.
            if (key->key() == Qt::Key_Q) return &KanbanGUI::on_close;
        }
    } else if (mods == Qt::NoModifier && key->key() == Qt::Key_F10 && QApplication::activeModalWidget() == nullptr) {
        return &KanbanGUI::open_menu_bar;
    } else if (mods == Qt::NoModifier && key->key() == Qt::Key_F1 && QApplication::activeModalWidget() == nullptr) {
        return &KanbanGUI::show_keys;
    } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_Z) {
        return &KanbanGUI::redo;
    } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key->key() == Qt::Key_S) {
        return &KanbanGUI::shortcut_save_as;
    }
    return nullptr;
}

// Undoes or redoes the typing of the text field that has the keyboard focus, if any.
void undo_typing(bool redo) {
    QWidget* focus = QApplication::focusWidget();
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        if (line->isReadOnly()) return;
        redo ? line->redo() : line->undo();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        if (plain->isReadOnly()) return;
        redo ? plain->redo() : plain->undo();
    } else if (auto* rich = qobject_cast<QTextEdit*>(focus)) {
        if (rich->isReadOnly()) return;
        redo ? rich->redo() : rich->undo();
    }
}

// Ctrl+S in the item form saves the form first, as its Save button does, and the file
// only once its change has been made; a refused form saves nothing. While a box of the
// form is open over it, the key waits for that box to be answered. False when the key
// was not pressed in an item form.
bool save_through_item_form(QObject* watched) {
    CustomDialog* form = CustomDialog::form_of(static_cast<QWidget*>(watched));
    if (form == nullptr) return false;
    if (QApplication::activeModalWidget() == form->dialog()) form->save(/*then_save_file=*/true);
    return true;
}

class ShortcutFilter : public QObject {
public:
    explicit ShortcutFilter(KanbanGUI* gui) : QObject(gui), gui_(gui) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            // Claim our keys before any widget's own shortcut (a line edit's undo) takes
            // them; the key press that follows runs the command.
            if (shortcut_command(static_cast<QKeyEvent*>(event)) != nullptr) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
            if (Command command = shortcut_command(static_cast<QKeyEvent*>(event))) {
                // A modal window works on a plan that must not change under it: there the
                // keys undo and redo the typing of a text field, and never the plan.
                const bool history = command == &KanbanGUI::undo || command == &KanbanGUI::redo;
                if (history && QApplication::activeModalWidget() != nullptr) {
                    undo_typing(command == &KanbanGUI::redo);
                } else if (command == &KanbanGUI::shortcut_save && save_through_item_form(watched)) {
                    // the form's change, then the file, in the command that opened the form
                } else {
                    (gui_->*command)();
                }
                return true;
            }
        }
        return false;
    }

private:
    KanbanGUI* gui_;
};

}  // namespace

void KanbanGUI::bind_shortcuts() { qApp->installEventFilter(new ShortcutFilter(this)); }

}  // namespace tallyloom
