// The Move to dialog's list narrowed by typing, and the details window's Edit button.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "details_dialog.hpp"
#include "move_to_dialog.hpp"

using namespace tallyloom;

namespace {

MoveToRequest request() {
    MoveToRequest r;
    r.title = "Move";
    r.choices = {{11, "WP1.1", "Build"}, {12, "WP1.2", "Café menu"}, {21, "WP2.1", "Docs"}, {22, "WP2.2", "Build again"}};
    return r;
}

TEST(MoveToDialog, TypingNarrowsTheHoldersAndTheHighlightFollows) {
    struct Case {
        const char* typed;
        std::vector<ItemId> shown;
    };
    const Case cases[] = {
        {"", {11, 12, 21, 22}},
        {"build", {11, 22}},
        {"CAFE", {12}},          // any case, with or without accents
        {"wp2", {21, 22}},       // the label counts too
        {"again build", {22}},   // every word, in any order
        {"nothing", {}},
    };
    MoveToDialog dialog(nullptr, request());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        dialog.filter_field()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.shown(), c.shown);
        // The first holder shown is highlighted; with none, nothing can be chosen.
        if (c.shown.empty()) {
            EXPECT_FALSE(dialog.chosen().has_value());
            EXPECT_FALSE(dialog.buttons()->button(QDialogButtonBox::Ok)->isEnabled());
        } else {
            EXPECT_EQ(dialog.chosen(), c.shown.front());
            EXPECT_TRUE(dialog.buttons()->button(QDialogButtonBox::Ok)->isEnabled());
        }
    }
}

TEST(MoveToDialog, ArrowsInTheFieldMoveTheHighlightAndEnterChooses) {
    MoveToDialog dialog(nullptr, request());
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyClicks(dialog.filter_field(), "build");
        QTest::keyClick(dialog.filter_field(), Qt::Key_Down);
        QTest::keyClick(dialog.filter_field(), Qt::Key_Return);
    });
    EXPECT_EQ(dialog.choose(), std::optional<ItemId>(22));

    MoveToDialog cancelled(nullptr, request());
    QTimer::singleShot(0, &cancelled, [&] { QTest::keyClick(cancelled.filter_field(), Qt::Key_Escape); });
    EXPECT_FALSE(cancelled.choose().has_value());
}

// The dialog opens wide enough for its window title and its holders' texts, and high
// enough for a dozen of them; never beyond the screen, however long the texts or the list.
TEST(MoveToDialog, OpensAsLargeAsItsTitleAndItsHoldersNeedWithinTheScreen) {
    MoveToRequest r;
    r.title = "Move Task: Prepare the quarterly review of the supplier contracts";
    for (ItemId id = 1; id <= 12; ++id) r.choices.push_back({id, "WP1." + std::to_string(id), "Docs"});
    r.choices[5].title = "Coordinate the venue, the catering and the printed programme";
    MoveToDialog dialog(nullptr, r);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QFontMetrics metrics(dialog.font());
    EXPECT_GE(dialog.width(), metrics.horizontalAdvance(r.title));
    QListWidget* list = dialog.choice_list();
    EXPECT_LE(metrics.horizontalAdvance(list->item(5)->text()), list->viewport()->width());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);  // all twelve in sight

    const QRect screen = dialog.screen()->availableGeometry();
    r.title = "Move Task: " + QString(256, QChar('w'));
    r.choices.clear();
    for (ItemId id = 1; id <= 2000; ++id) r.choices.push_back({id, "T1.1." + std::to_string(id), std::string(300, 'm')});
    MoveToDialog huge(nullptr, r);
    EXPECT_LE(huge.width(), screen.width());
    EXPECT_LE(huge.height(), screen.height());
    EXPECT_GT(huge.width(), dialog.width());
}

DetailValues values(const std::string& description) {
    return {{"Title", "Draw"}, {"Status", "To Do"}, {"Description", description}};
}

TEST(DetailsWindow, EditClosesTheWindowAndThenOpensTheForm) {
    int edits = 0;
    QPointer<ReadOnlyDialog> dialog = new ReadOnlyDialog(nullptr, values(""), {}, "en", "Task", QFont(), [&] { ++edits; });
    ASSERT_NE(dialog->edit_button(), nullptr);
    dialog->edit_button()->click();
    EXPECT_EQ(edits, 0);  // not while the window is still there
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_EQ(edits, 1);

    // Without an edit there is no button.
    auto* plain = new ReadOnlyDialog(nullptr, values(""), {}, "en", "Task", QFont());
    EXPECT_EQ(plain->edit_button(), nullptr);
    delete plain;
}

TEST(DetailsWindow, TheDescriptionAreaIsAsHighAsItsTextUpToFiveLines) {
    auto height = [](const std::string& description) {
        auto* dialog = new ReadOnlyDialog(nullptr, values(description), {}, "en", "Task", QFont());
        const int h = dialog->value_area(2)->height();
        delete dialog;
        return h;
    };
    const int empty = height("");
    const int two = height("one\ntwo");
    const int five = height("1\n2\n3\n4\n5");
    EXPECT_LT(empty, two);
    EXPECT_LT(two, five);
    // Long lines wrap and count as the lines they take.
    EXPECT_EQ(height("a long line of words that wraps at the area's edge, " + std::string(60, 'x') + " and more words "
                     "that wrap again, and again, and yet again until five lines are full and more"),
              five);
    EXPECT_EQ(height("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"), five);  // the rest scrolls
}

}  // namespace
