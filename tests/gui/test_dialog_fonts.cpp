// The program's dialogs at the smallest usual and the largest font size: every button,
// label, field and text area lies inside its window (or inside the scrolled content of a
// window that scrolls) at least at its natural size, and no two of them overlap.
#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "about_dialog.hpp"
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

// The widget that `w` must lie inside: the content of the scroll area holding it, else the
// window.
QWidget* container_of(QWidget* w, QWidget* window) {
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(p);
        if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(w)) return scroll->widget();
    }
    return window;
}

void expect_nothing_cut(QWidget* window) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QList<QPair<QWidget*, QRect>> placed;  // buttons, labels and text areas, in their container
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->sizePolicy().verticalPolicy() == QSizePolicy::Ignored) continue;
        const bool button = qobject_cast<QPushButton*>(w) != nullptr;
        auto* label = qobject_cast<QLabel*>(w);
        const bool field = qobject_cast<QLineEdit*>(w) != nullptr && !qobject_cast<QAbstractSpinBox*>(w->parent());
        auto* area = qobject_cast<QPlainTextEdit*>(w);
        if (!button && !label && !field && !area && !qobject_cast<QAbstractSpinBox*>(w)) continue;
        QWidget* container = container_of(w, window);
        const QRect place(w->mapTo(container, QPoint(0, 0)), w->size());
        const std::string what = w->metaObject()->className() + std::string(" ") +
                                 (label ? label->text() : button ? static_cast<QPushButton*>(w)->text() : "").toStdString();
        SCOPED_TRACE(what);
        EXPECT_TRUE(container->rect().contains(place)) << "outside the window";
        if (container != window) {
            // Scrolled content is never squeezed below what it needs, and its scroll area lies
            // in the window.
            EXPECT_GE(container->width(), container->minimumSizeHint().width());
            EXPECT_GE(container->height(), container->minimumSizeHint().height());
            QWidget* viewport = container->parentWidget();
            EXPECT_TRUE(window->rect().contains(QRect(viewport->mapTo(window, QPoint(0, 0)), viewport->size())));
        }
        // The widest line of the text, which must fit into the widget.
        const QString text = label ? label->text() : button ? static_cast<QPushButton*>(w)->text() : QString();
        int text_width = 0;
        for (const QString& line : text.split('\n')) text_width = std::max(text_width, w->fontMetrics().horizontalAdvance(line));
        if (label && label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        } else if (area) {
            EXPECT_GE(area->width(), area->minimumSizeHint().width());
            EXPECT_GE(area->height(), area->minimumSizeHint().height());
        } else {
            EXPECT_GE(w->height(), w->minimumSizeHint().height());
            EXPECT_GE(w->width(), text_width);
        }
        if (button || label || area) {
            for (const auto& [other, other_place] : placed) {
                if (container_of(other, window) == container && !other->isAncestorOf(w) && !w->isAncestorOf(other)) {
                    EXPECT_FALSE(other_place.intersects(place)) << "overlaps " << other->metaObject()->className();
                }
            }
            placed.append({w, place});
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

// The recent files fit the width their list has for text, also when the list gets
// narrower, and keep the end of their folder with the cut in the middle.
TEST_P(DialogFonts, StartupDialogRecentFilesFitTheirList) {
    StartupRequest request;
    request.get_text = lookup;
    request.recent_files = {"/home/ann/" + QString(150, 'd') + "/launch/plan.json", "/home/ann/notes.json"};
    request.open_recent = [](const QString&) { return false; };
    StartupDialog dialog(&parent, request, [](StartupChoice) { return false; });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.window()));
    QListWidget* list = dialog.recent_list();
    ASSERT_NE(list, nullptr);
    auto check = [&] {
        // The item view's margin on either side of an item's text.
        const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        for (int row = 0; row < list->count(); ++row) {
            const QString text = list->item(row)->text();
            EXPECT_LE(list->fontMetrics().horizontalAdvance(text), list->viewport()->width() - 2 * margin)
                << text.toStdString();
        }
        // Cut in the middle, not at the end: the folder's last letter is there (at a large
        // font, little more of it).
        const QString cut = list->item(0)->text();
        EXPECT_TRUE(cut.startsWith("pl") && cut.endsWith(GetParam() > 20 ? "h" : "/launch") && cut.contains(QChar(0x2026)))
            << cut.toStdString();
        EXPECT_TRUE(list->item(1)->text().endsWith("n")) << list->item(1)->text().toStdString();
    };
    {
        SCOPED_TRACE("as shown");
        check();
    }
    const QString before = list->item(0)->text();
    list->setFixedWidth(list->width() * 2 / 3);
    QApplication::processEvents();
    {
        SCOPED_TRACE("narrower");
        check();
    }
    EXPECT_LT(list->item(0)->text().size(), before.size());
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
    // German's longer button texts: the buttons go one under the other rather than the
    // window growing wider than the screen.
    popup = new FontSizePopup(&parent, {"Schriftgröße", "Schriftgröße:", "Beispieltext", "Speichern",
                                        "Standard wiederherstellen", "Abbrechen"},
                              GetParam(), QApplication::font().family(), 12, [](FontSizePopup*, const QString&) {});
    expect_nothing_cut(popup);
    const int row = popup->save_button()->sizeHint().width() + popup->restore_button()->sizeHint().width() +
                    popup->cancel_button()->sizeHint().width();
    const bool stacked = popup->restore_button()->y() > popup->save_button()->y();
    EXPECT_EQ(stacked, row > popup->screen()->availableGeometry().width() - 100);
    if (stacked) {
        EXPECT_LT(popup->width(), row);
    }
    delete popup;
}

TEST_P(DialogFonts, ItemFormAndPicker) {
    const TranslationTable texts = load_translation_directory(resource_path({"translations"})).translations;
    CustomDialog form(&parent, texts, "en", QString(), QApplication::font(), dialogs, true,
                      std::pair<std::string, std::string>{"", ""});
    expect_nothing_cut(form.dialog());
    // No larger than the screen: what does not fit scrolls.
    const QRect room = form.dialog()->screen()->availableGeometry();
    EXPECT_LE(form.dialog()->width(), room.width());
    EXPECT_LE(form.dialog()->height(), room.height());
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
    // The areas keep their natural width, however large the font.
    for (int row = 0; row < details->row_count(); ++row)
        EXPECT_GE(details->value_area(row)->width(), details->value_area(row)->sizeHint().width()) << row;
    details->close();
}

TEST_P(DialogFonts, AboutWindow) {
    QPointer<AboutDialog> about = new AboutDialog(&parent, lookup, QApplication::font(), [](const QUrl&) {});
    expect_nothing_cut(about);
    // The paragraphs wrap between words, never through one.
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->wordWrap()) continue;
        for (const QString& word : label->text().split(' ', Qt::SkipEmptyParts))
            EXPECT_LE(label->fontMetrics().horizontalAdvance(word), label->contentsRect().width()) << word.toStdString();
    }
    about->close();
}

INSTANTIATE_TEST_SUITE_P(Sizes, DialogFonts, ::testing::Values(12, 72));

}  // namespace
