// The program's dialogs at the smallest usual and the largest font size: every button,
// label and field lies inside its window at least at its natural size, and no two buttons
// overlap.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "details_dialog.hpp"
#include "exit_dialog.hpp"
#include "font_size_popup.hpp"
#include "gui_fixture.hpp"
#include "item_dialog.hpp"
#include "resources.hpp"
#include "translations.hpp"
#include "startup_dialog.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

QString lookup(const std::string& key) {
    // Long enough to wrap and to widen the buttons, as real texts do.
    return QString::fromStdString(key) + QStringLiteral(" text");
}

void expect_nothing_cut(QWidget* window) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect inside = window->rect();
    QList<QRect> buttons;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) continue;
        const bool button = qobject_cast<QPushButton*>(w) != nullptr;
        auto* label = qobject_cast<QLabel*>(w);
        const bool field = qobject_cast<QLineEdit*>(w) != nullptr && !qobject_cast<QAbstractSpinBox*>(w->parent());
        if (!button && !label && !field && !qobject_cast<QAbstractSpinBox*>(w)) continue;
        const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
        const std::string what = w->metaObject()->className() + std::string(" ") +
                                 (label ? label->text() : button ? static_cast<QPushButton*>(w)->text() : "").toStdString();
        SCOPED_TRACE(what);
        EXPECT_TRUE(inside.contains(place)) << "outside the window";
        // The widest line of the text, which must fit into the widget.
        const QString text = label ? label->text() : button ? static_cast<QPushButton*>(w)->text() : QString();
        int text_width = 0;
        for (const QString& line : text.split('\n')) text_width = std::max(text_width, w->fontMetrics().horizontalAdvance(line));
        if (label && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else {
            EXPECT_GE(w->height(), w->minimumSizeHint().height());
            EXPECT_GE(w->width(), text_width);
        }
        if (button) {
            for (const QRect& other : buttons) EXPECT_FALSE(other.intersects(place)) << "buttons overlap";
            buttons.append(place);
        }
    }
}

class DialogFonts : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        before = QApplication::font();
        QFont font = before;
        font.setPointSize(GetParam());
        QApplication::setFont(font);
        parent.show();
    }
    void TearDown() override { QApplication::setFont(before); }
    QFont before;
    QMainWindow parent;
    ScriptedDialogs dialogs;
};

TEST_P(DialogFonts, StartupDialog) {
    StartupRequest request;
    request.get_text = lookup;
    request.can_continue = true;
    request.note = "warning_recovery_unavailable text\nwarning_recovery_reason text";
    StartupDialog dialog(&parent, request, [](StartupChoice) { return false; });
    expect_nothing_cut(dialog.window());
}

TEST_P(DialogFonts, SaveChoiceDialog) {
    for (const bool note : {true, false}) {
        ExitDialog dialog(&parent, lookup, "exit_save_prompt",
                          note ? std::optional<std::string>("exit_recovery_note") : std::nullopt);
        expect_nothing_cut(dialog.window());
    }
}

TEST_P(DialogFonts, FontPopup) {
    auto* popup = new FontSizePopup(&parent, {"title", "font_size_label", "sample", "save", "restore default", "cancel"},
                                    GetParam(), QApplication::font().family(), 12, [](FontSizePopup*, const QString&) {});
    expect_nothing_cut(popup);
    delete popup;
}

TEST_P(DialogFonts, ItemFormAndPicker) {
    const TranslationTable texts = load_translation_directory(resource_path({"translations"})).translations;
    CustomDialog form(&parent, texts, "en", QString(), QApplication::font(), dialogs, true,
                      std::pair<std::string, std::string>{"", ""});
    expect_nothing_cut(form.dialog());
    DateTimePicker* picker = form.open_date_time_picker("actual_end_date");
    ASSERT_NE(picker, nullptr);
    expect_nothing_cut(picker);
}

TEST_P(DialogFonts, DetailsWindow) {
    DetailsRequest request;
    request.font = QApplication::font();
    request.title = "Details";
    request.values = {{"title", "Pour the deck"}, {"description", "Concrete, in two layers."}};
    ReadOnlyDialog* details = ReadOnlyDialog::open(&parent, request);
    ASSERT_NE(details, nullptr);
    expect_nothing_cut(details);
    details->close();
}

INSTANTIATE_TEST_SUITE_P(Sizes, DialogFonts, ::testing::Values(12, 72));

}  // namespace
