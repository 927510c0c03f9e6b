// Texts of any length are shown cut to what a display can use, at a character boundary,
// while the data behind them stays whole: the window title, the tree's rows, the board's
// cards and their tooltips.
#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QMainWindow>
#include <QTest>

#include "details_dialog.hpp"
#include "display_text.hpp"
#include "gui_fixture.hpp"
#include "item_delegates.hpp"
#include "board_model.hpp"
#include "kanban_builders.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

const QString kEllipsis(QChar(0x2026));

TEST(DisplayText, CutsAtACharacterBoundaryAndEndsInAnEllipsis) {
    const QString a255(255, QChar('a'));
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {"short", "Plan", "Plan"},
        {"at the limit", QString(256, QChar('x')), QString(256, QChar('x'))},
        {"one over", QString(257, QChar('x')), QString(256, QChar('x')) + kEllipsis},
        // An accent written as a combining mark stays with its letter.
        {"combining mark at the cut", a255 + QString::fromUtf8("e\u0301") + "tail", a255 + kEllipsis},
        // A character outside the basic plane is two UTF-16 units: never split.
        {"surrogate pair at the cut", a255 + QString::fromUtf8("\U0001F600") + "tail", a255 + kEllipsis},
        {"flag of two regional letters", QString(254, QChar('a')) + QString::fromUtf8("\U0001F1E9\U0001F1EA") + "tail",
         QString(254, QChar('a')) + kEllipsis},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elide_for_display(c.text), c.shown);
        const QByteArray utf8 = c.text.toUtf8();
        EXPECT_EQ(elide_for_display(std::string_view(utf8.constData(), utf8.size())), c.shown);
    }
    // Other limits, and the UTF-8 form for the values of a message.
    EXPECT_EQ(elide_for_display(QString("abcdef"), 3), "abc" + kEllipsis);
    EXPECT_EQ(elide_for_display_utf8(std::string(5000, 'z'), 10), std::string(10, 'z') + "\u2026");
    EXPECT_EQ(elide_for_display_utf8("Caf\u00e9"), "Caf\u00e9");
    // Bytes that are not UTF-8 are shown as replacement characters, not read past.
    const std::string broken = std::string(2000, '\xff');
    EXPECT_EQ(elide_for_display(broken, 4), QString(4, QChar(0xFFFD)) + kEllipsis);
}

// A portfolio name of 100 MB: the window title and the tree's top row show its start,
// the name itself stays whole.
class HugeName : public GuiFixture {
protected:
    static constexpr std::size_t kSize = 100'000'000;
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>(std::string(kSize, 'N'));
        append<Project>(portfolio->projects, "Alpha");
        return portfolio;
    }
};

TEST_F(HugeName, WindowTitleAndTreeRowAreCutTheNameStaysWhole) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QString shown = QString(256, QChar('N')) + kEllipsis;
    EXPECT_EQ(window->windowTitle(), "Tallyloom - " + shown);
    EXPECT_EQ(tree_texts(*gui), (std::vector<std::string>{shown.toStdString(), "P1: Alpha"}));
    // The status line cuts a message that carries the name.
    gui->update_status(gui->format_text("status_portfolio_renamed", {{"name", std::string(5000, 'N')}}));
    EXPECT_LE(gui->status_text().size(), DISPLAY_MESSAGE_LIMIT + 1);
    EXPECT_EQ(gui->portfolio().name.size(), kSize);
    gui->mark_portfolio_changed();
    EXPECT_EQ(window->windowTitle(), "Tallyloom - " + shown + " *");
}

// A task titled with 1 MB of words: its card shows a few lines ending in "…", as high as
// a card of a 5 KB title; the tooltip shows the text as far as the card text goes and the
// description; the tree row and the look-up by card text work as for any title.
class LongTitle : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("Plan");
        wp = append<WorkPackage>(append<Project>(portfolio->projects, "Alpha")->work_packages, "Build");
        huge = append<Task>(wp->tasks, words(1'000'000));
        huge->description = "What it is about";
        five_kb = append<Task>(wp->tasks, words(5'000));
        return portfolio;
    }
    static std::string words(std::size_t size) {
        std::string text;
        while (text.size() < size) text += "lorem ipsum dolor ";
        text.resize(size);
        return text;
    }
    WorkPackage* wp;
    Task* huge;
    Task* five_kb;
};

TEST_F(LongTitle, CardShowsAFewLinesAndTheTooltipTheRest) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    gui->select_tree_object(wp);
    QApplication::processEvents();
    QListView* list = gui->board_list(0);
    ASSERT_EQ(list->model()->rowCount(), 2);
    const QString card = list->model()->index(0, 0).data().toString();
    EXPECT_EQ(card, "T1.1.1: " + QString::fromStdString(huge->title.substr(0, DISPLAY_CARD_LIMIT)) + kEllipsis);
    EXPECT_EQ(gui->board().column(0).item_at(0), huge);
    EXPECT_EQ(huge->title.size(), 1'000'000u);

    const QRect huge_rect = list->visualRect(list->model()->index(0, 0));
    const QRect five_kb_rect = list->visualRect(list->model()->index(1, 0));
    EXPECT_EQ(huge_rect.height(), five_kb_rect.height());
    EXPECT_LT(huge_rect.height(), 12 * QFontMetrics(list->font()).lineSpacing());

    auto* delegate = static_cast<CardDelegate*>(list->itemDelegate());
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.font = list->font();
    option.widget = list;
    option.rect = huge_rect;
    const QString tip = delegate->card_tooltip(option, list->model()->index(0, 0));
    EXPECT_TRUE(tip.contains("T1.1.1: lorem ipsum dolor"));
    EXPECT_TRUE(tip.contains("What it is about"));
    EXPECT_LT(tip.size(), 2 * DISPLAY_MESSAGE_LIMIT);
    // A card whose text fits keeps the description alone as its tooltip.
    gui->select_tree_object(&gui->portfolio());
    QApplication::processEvents();
    option.rect = list->visualRect(list->model()->index(0, 0));
    EXPECT_EQ(delegate->card_tooltip(option, list->model()->index(0, 0)), "");

    const QModelIndex row = gui->tree_rows().index_of(huge);
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString(),
              "T1.1.1: " + QString::fromStdString(huge->title.substr(0, DISPLAY_LINE_LIMIT)) + kEllipsis);
}

// The details window lays each field out whole when it opens: a title of 1 MB shows its
// first pages, an ordinary one all of it.
TEST_F(LongTitle, DetailsWindowShowsTheStartOfAHugeTitle) {
    auto* details = ReadOnlyDialog::open(window.get(), DetailsRequest{&gui->translations(), "en", QApplication::font(), "",
                                                                      {{"Title", huge->title}, {"Description", "Short"}}});
    const QString shown = details->value_area(0)->toPlainText();
    EXPECT_EQ(shown, QString::fromStdString(huge->title.substr(0, DISPLAY_DETAILS_LIMIT)) + kEllipsis);
    EXPECT_EQ(details->value_area(1)->toPlainText(), "Short");
    delete details;
}

}  // namespace
