// Font size: the popup, its save command, and applying the size to every widget.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QToolTip>
#include <QTreeWidget>
#include <functional>

#include "font_size_popup.hpp"
#include "kanban_gui.hpp"

namespace tallyloom {
namespace {

// The classes that stand for the toolkit's named fonts and widget styles: each gets the
// font as its class default, so that widgets made later take it too.
const char* const kFontClasses[] = {
    // text, menu, caption and icon fonts
    "QLineEdit", "QTextEdit", "QPlainTextEdit", "QMenu", "QMenuBar", "QMdiSubWindowTitleBar",
    "QDockWidgetTitle", "QAbstractItemView", "QListView", "QTreeView",
    // widget styles
    "QPushButton", "QLabel", "QComboBox", "QCheckBox", "QRadioButton", "QToolButton", "QAbstractSpinBox",
};

void visit_widgets(QWidget* widget, const std::function<void(QWidget*)>& apply) {
    apply(widget);
    for (QObject* child : widget->children()) {
        if (child->isWidgetType()) visit_widgets(static_cast<QWidget*>(child), apply);
    }
}

}  // namespace

void KanbanGUI::open_font_size_popup() {
    FontSizePopup::Texts texts{get_text("menu_set_font"),  get_text("font_size_label"),
                               get_text("font_preview_text"), get_text("dialog_save"),
                               get_text("btn_restore_default_font"), get_text("dialog_cancel")};
    new FontSizePopup(root, texts, font_size(), original_font_family, original_font_size,
                      [this](FontSizePopup* popup, const QString& value) { save_font_size(popup, value); });
}

void KanbanGUI::save_font_size(QDialog* popup, const QString& font_size_var) {
    bool ok = false;
    int size = font_size_var.toInt(&ok);
    if (!ok) size = 0;
    if (size < 6 || size > 72) {
        dialogs->warning(popup, get_text("title_warning"), get_text("warning_font_size_range"));
        return;
    }
    set_font_size(size);
    apply_font_size();
    resized_icons = resize_icons();
    if (popup != nullptr) popup->close();
    create_ribbon();
    populate_tree();
    update_kanban();
    update_status(format_text("status_font_changed", {{"size", std::to_string(size)}}));
    save_settings();
}

void KanbanGUI::apply_font_size() {
    const QFont font(original_font_family, font_size());

    // The default font, and the class fonts that stand for the other named fonts and
    // the widget styles; tool tips keep their own.
    QApplication::setFont(font);
    for (const char* class_name : kFontClasses) QApplication::setFont(font, class_name);
    QToolTip::setFont(font);
    QFont heading = font;
    heading.setPointSize(font_size() + 2);
    QApplication::setFont(heading, "QHeaderView");

    apply_tree_row_height();

    // Widgets that were given a font of their own keep it through the changes above:
    // every window open now, this one, the popup and any details window, gets the size.
    // The others follow the new defaults; they are told so here, parents first, as Qt
    // tells them only once its event loop runs.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        visit_widgets(top, [&font](QWidget* widget) {
            if (widget->testAttribute(Qt::WA_SetFont)) {
                widget->setFont(font);
            } else {
                QEvent changed(QEvent::ApplicationFontChange);
                QCoreApplication::sendEvent(widget, &changed);
            }
        });
    }

    for (QPushButton* button : {move_up_button, move_down_button, move_left_button, move_right_button}) {
        if (button != nullptr) size_small_button(button);
    }
}

void KanbanGUI::apply_tree_row_height() {
    // The tree's row delegate reads the size; the view only has to lay its rows out again.
    if (tree != nullptr) tree->doItemsLayout();
}

}  // namespace tallyloom
