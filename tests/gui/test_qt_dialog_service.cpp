// The Qt dialogs behind the dialog service, driven as the user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QTimer>
#include <QWidget>

#include "qt_dialog_service.hpp"

using namespace tallyloom;

namespace {

// The one-line question (New, Rename) opens wide enough for its whole title, which a short
// prompt used to leave cut in the title bar.
TEST(QtDialogServiceText, TheQuestionIsAsWideAsItsTitle) {
    QWidget parent;
    QtDialogService service;
    const QString title = "Portfolio umbenennen, mit einem langen Titel";
    int width = 0, needed = 0;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        width = dialog->width();
        needed = dialog->fontMetrics().horizontalAdvance(title);
        shown = dialog->textValue();
        QMetaObject::invokeMethod(dialog, "reject");
    });
    EXPECT_EQ(service.ask_text(&parent, title, "Name:", "Plan"), std::nullopt);
    EXPECT_EQ(shown, "Plan");
    EXPECT_GT(width, needed + 100);
}

}  // namespace
