// The timeline in the main window: the switch with the board, its rows and bars as drawn,
// the scale's labels, the selection kept in step with the tree and the board, and the
// picture and pages it exports.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <set>

#include "../core/file_test_support.hpp"
#include "display_text.hpp"
#include "find_bar.hpp"
#include "gui_fixture.hpp"
#include "item_commands.hpp"
#include "kanban_builders.hpp"
#include "qt_dialog_service.hpp"
#include "readable_colour.hpp"
#include "resources.hpp"
#include "timeline_export.hpp"
#include "timeline_view.hpp"
#include "tree_view.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;

namespace {

template <typename T>
T* dated(ItemList& list, const std::string& title, int status, const char* desired_start, const char* desired_end,
         const char* actual_start, const char* actual_end, bool cancelled = false) {
    T* item = append<T>(list, title, status, cancelled);
    auto text = [](const char* s) { return s ? DateText(s) : DateText(); };
    item->desired_start_date = text(desired_start);
    item->desired_end_date = text(desired_end);
    item->actual_start_date = text(actual_start);
    item->actual_end_date = text(actual_end);
    return item;
}

QPalette dark_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Text, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::WindowText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::ButtonText, QColor(0xe8, 0xe8, 0xe8));
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x6e, 0xb4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}

// Clock at 2024-05-02 10:00. P1 Alpha holds:
//   WP1.1 Plan     Done, planned 1-10 Apr, actual 2-12 Apr
//   WP1.2 Build    In Progress, planned 15-30 Apr (passed: overdue), running since 20 Apr
//     T1.2.1 Code  In Progress since 20 Apr
//   WP1.3 Later    To Do, only a planned start (20 May)
//   WP1.4 Dropped  cancelled, planned 5-25 Apr
//   WP1.5 Undated  To Do, no dates
// P2 Beta, To Do, planned 10 May - 10 Jun, without sub-items.
class Timeline : public GuiFixture {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("My Portfolio");
        p1 = append<Project>(portfolio->projects, "Alpha");
        plan = dated<WorkPackage>(p1->work_packages, "Plan", STATUS_DONE, "2024-04-01 08:00", "2024-04-10 17:00",
                                  "2024-04-02 08:00", "2024-04-12 17:00");
        build = dated<WorkPackage>(p1->work_packages, "Build", STATUS_IN_PROGRESS, "2024-04-15 08:00",
                                   "2024-04-30 17:00", "2024-04-20 08:00", nullptr);
        code = dated<Task>(build->tasks, "Code", STATUS_IN_PROGRESS, nullptr, nullptr, "2024-04-20 08:00", nullptr);
        later = dated<WorkPackage>(p1->work_packages, "Later", STATUS_TODO, "2024-05-20 08:00", nullptr, nullptr, nullptr);
        dropped = dated<WorkPackage>(p1->work_packages, "Dropped", STATUS_DONE, "2024-04-05 08:00", "2024-04-25 17:00",
                                     nullptr, nullptr, true);
        undated = append<WorkPackage>(p1->work_packages, "Undated");
        p2 = dated<Project>(portfolio->projects, "Beta", STATUS_TODO, "2024-05-10 08:00", "2024-06-10 17:00", nullptr,
                            nullptr);
        return portfolio;
    }

    void SetUp() override {
        GuiFixture::SetUp();
        window->show();
        gui->tree()->setCurrentIndex(gui->tree_rows().index_of(p1));
        gui->show_timeline();
        view().set_zoom(TimelineZoom::Months);
        view().scroll_to_time(timeline_minute(2024, 3, 25));
        QApplication::processEvents();
    }

    TimelineView& view() const { return *gui->timeline(); }
    TimelineRows& rows() const { return view().rows(); }
    long row_of(const BaseItem* item) const { return rows().row_of(*item); }

    std::vector<std::string> row_texts() const {
        std::vector<std::string> texts;
        for (std::size_t r = 0; r < rows().size(); ++r) texts.push_back(timeline_row_text(rows(), r).toStdString());
        return texts;
    }
    RowGeometry geometry(const BaseItem* item) const {
        return row_geometry(bars_of(*item, view().now()), static_cast<std::size_t>(row_of(item)), view().scale(),
                            view().layout(), view().current_viewport());
    }
    // A point inside the row of `item`, on its label.
    QPoint label_point(const BaseItem* item) const {
        const RowGeometry g = geometry(item);
        return QPoint(static_cast<int>(g.label.x + 20), static_cast<int>(g.label.y + g.label.height / 2));
    }
    QImage grab() const { return view().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QColor at(const QImage& image, double x, double y) {
        return image.pixelColor(static_cast<int>(x), static_cast<int>(y));
    }
    static QPoint centre(const TimelineRect& r) {
        return QPoint(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
    }
    // Whether any pixel of the horizontal line at `y` from `x0` to `x1` has `colour`.
    static bool line_has(const QImage& image, int y, int x0, int x1, const QColor& colour) {
        for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
        }
        return false;
    }
    void press_key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &view();
        QTest::keyClick(target, key, mods);
    }

    Project* p1 = nullptr;
    Project* p2 = nullptr;
    WorkPackage* plan = nullptr;
    WorkPackage* build = nullptr;
    Task* code = nullptr;
    WorkPackage* later = nullptr;
    WorkPackage* dropped = nullptr;
    WorkPackage* undated = nullptr;
};

TEST_F(Timeline, TakesTheBoardsPlaceBySwitchKeysAndMenu) {
    QWidget* board = gui->board_list(0)->parentWidget();
    EXPECT_TRUE(view().isVisible());
    EXPECT_FALSE(board->isVisible());
    press_key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_FALSE(gui->timeline_shown());
    EXPECT_TRUE(board->isVisible());
    press_key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(gui->timeline_shown());
    EXPECT_TRUE(view().hasFocus());

    auto* board_button = window->findChild<QPushButton*>("view_board_button");
    ASSERT_NE(board_button, nullptr);
    EXPECT_EQ(board_button->text(), "Board");
    board_button->click();
    EXPECT_FALSE(gui->timeline_shown());
    window->findChild<QPushButton*>("view_timeline_button")->click();
    EXPECT_TRUE(gui->timeline_shown());

    // The View menu names both, with their keys.
    QStringList entries;
    for (QAction* menu : window->menuBar()->actions()) {
        if (without_mnemonic(menu->text()) != "View") continue;
        for (QAction* entry : menu->menu()->actions()) entries << entry->text();
    }
    EXPECT_TRUE(entries.contains("&Board\tCtrl+1")) << entries.join('|').toStdString();
    EXPECT_TRUE(entries.contains("&Timeline\tCtrl+2"));
}

TEST_F(Timeline, RowsAreTheFocusedChildrenWithTheirOpenBranches) {
    using Texts = std::vector<std::string>;
    EXPECT_EQ(row_texts(), (Texts{"WP1.1: Plan", "WP1.2: Build", "T1.2.1: Code", "WP1.3: Later", "WP1.4: Dropped",
                                  "WP1.5: Undated"}));
    EXPECT_EQ(rows().depth(static_cast<std::size_t>(row_of(code))), 1);
    // Closing the branch in the tree takes its sub-items' rows away; opening brings them back.
    gui->tree_rows().set_open(build, false, true);
    EXPECT_EQ(row_of(code), -1);
    EXPECT_EQ(rows().size(), 5u);
    gui->tree_rows().set_open(build, true, true);
    EXPECT_EQ(row_of(code), 2);
    // Another focus, another set of rows.
    gui->tree()->setCurrentIndex(gui->tree_rows().index_of(&gui->portfolio()));
    EXPECT_EQ(row_texts()[0], "P1: Alpha");
    EXPECT_EQ(row_texts().back(), "P2: Beta");
}

TEST_F(Timeline, BarsAreDrawnWhereTheDatesSay) {
    const TimelineColours colours = timeline_colours(view().palette());
    const QImage image = grab();

    // Done: the filled bar in the Done colour inside the outlined plan.
    const RowGeometry done = geometry(plan);
    ASSERT_TRUE(done.actual && done.planned);
    EXPECT_EQ(at(image, centre(*done.actual).x(), centre(*done.actual).y()).rgb(), colours.done.rgb());
    EXPECT_TRUE(line_has(image, static_cast<int>(done.planned->y + done.planned->height / 2) - 6,
                         static_cast<int>(done.planned->x) - 1, static_cast<int>(done.planned->x) + 1, colours.outline));

    // In progress, its plan passed: filled up to now, the plan's end in the overdue colour.
    const RowGeometry running = geometry(build);
    ASSERT_TRUE(running.actual && running.overdue_end);
    const double now_x = x_at(view().scale(), view().layout(), view().current_viewport(), view().now());
    EXPECT_NEAR(running.actual->right(), now_x, 1.0);
    EXPECT_EQ(at(image, running.actual->x + 3, centre(*running.actual).y()).rgb(), colours.in_progress.rgb());
    EXPECT_EQ(at(image, centre(*running.overdue_end).x(), running.overdue_end->y + 2).rgb(), colours.overdue.rgb());

    // Only a planned start: a diamond, hollow, outlined.
    const RowGeometry start_only = geometry(later);
    ASSERT_EQ(start_only.marker_count, 1);
    const QPoint diamond = centre(start_only.markers[0]);
    EXPECT_EQ(at(image, diamond.x(), diamond.y()).rgb(), colours.background.rgb());
    EXPECT_TRUE(line_has(image, diamond.y(), static_cast<int>(start_only.markers[0].x) - 1, diamond.x(), colours.outline));

    // Cancelled: the outline in grey, never in a state colour.
    const RowGeometry grey = geometry(dropped);
    ASSERT_TRUE(grey.planned);
    const int grey_y = static_cast<int>(grey.planned->y + grey.planned->height / 2);
    EXPECT_TRUE(line_has(image, grey_y, static_cast<int>(grey.planned->x) - 1, static_cast<int>(grey.planned->x) + 1,
                         colours.cancelled));
    EXPECT_FALSE(line_has(image, grey_y, static_cast<int>(grey.planned->x) - 1, static_cast<int>(grey.planned->right()) + 1,
                          colours.outline));

    // No dates: no bar anywhere in the row, and the quiet note at its start.
    const RowGeometry none = geometry(undated);
    const int none_y = static_cast<int>(none.row.y + none.row.height / 2);
    for (const QColor& c : {colours.outline, colours.todo, colours.overdue}) {
        EXPECT_FALSE(line_has(image, none_y, static_cast<int>(none.row.x + 120), image.width() - 1, c));
    }
    int inked = 0;
    for (int x = static_cast<int>(none.row.x); x < static_cast<int>(none.row.x + 80); ++x) {
        for (int y = static_cast<int>(none.row.y); y < static_cast<int>(none.row.bottom()); ++y) {
            if (image.pixelColor(x, y).rgb() != colours.background.rgb()) ++inked;
        }
    }
    EXPECT_GT(inked, 10);
}

TEST_F(Timeline, TodaysLineShowsOnlyWhenTodayIsInView) {
    const TimelineColours colours = timeline_colours(view().palette());
    const struct {
        const char* name;
        TimelineMinute left_edge;
        bool seen;
    } cases[] = {
        {"today inside", timeline_minute(2024, 4, 29), true},
        {"today before the view", timeline_minute(2024, 5, 20), false},
        {"today after the view (the span's start)", timeline_minute(2023, 12, 1), false},
    };
    view().set_zoom(TimelineZoom::Days);  // less than two weeks in view
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view().scroll_to_time(c.left_edge);
        const QImage image = grab();
        const RowGeometry none = geometry(undated);  // a row with nothing else on it
        const int y = static_cast<int>(none.row.y + 2);
        EXPECT_EQ(line_has(image, y, static_cast<int>(view().layout().label_width), image.width() - 1, colours.today),
                  c.seen);
    }
}

TEST_F(Timeline, ScaleLabelsAtEachZoomInTheInterfaceLanguage) {
    TimelinePaintContext context = view().paint_context(view().palette());
    const CivilDay thursday = civil_day_of(timeline_minute(2024, 5, 2));
    const struct {
        const char* language;
        TimelineZoom zoom;
        const char* lower;
        const char* upper;
    } cases[] = {
        {"en", TimelineZoom::Days, "Thu 2", "May 2024"},
        {"en", TimelineZoom::Weeks, "2 May", "May 2024"},
        {"en", TimelineZoom::Months, "May", "2024"},
        {"en", TimelineZoom::Quarters, "Q2", "2024"},
        {"de", TimelineZoom::Days, "Do. 2", "Mai 2024"},
        {"de", TimelineZoom::Months, "Mai", "2024"},
        {"fr", TimelineZoom::Quarters, "T2", "2024"},
        {"zh_CN", TimelineZoom::Quarters, "第2季度", "2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.lower);
        gui->set_language(c.language);
        view().set_zoom(c.zoom);
        context = view().paint_context(view().palette());
        EXPECT_EQ(timeline_scale_label(context, thursday, false).toStdString(), c.lower);
        EXPECT_EQ(timeline_scale_label(context, thursday, true).toStdString(), c.upper);
    }
    gui->set_language("de");
    EXPECT_EQ(window->findChild<QPushButton*>("view_timeline_button")->text(), "Zeitleiste");
}

TEST_F(Timeline, ZoomByKeysAndWheelKeepsTheTimeInPlace) {
    view().set_zoom(TimelineZoom::Weeks);
    const TimelineViewport v = view().current_viewport();
    const double middle = (v.width - view().layout().label_width) / 2;
    const TimelineMinute centre_time = view().scale().minute_at(v.scroll_x + middle);
    press_key(Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(view().zoom(), TimelineZoom::Days);
    const TimelineViewport after = view().current_viewport();
    EXPECT_NEAR(static_cast<double>(view().scale().minute_at(after.scroll_x + middle) - centre_time), 0.0,
                2.0 * MINUTES_PER_DAY / view().scale().pixels_per_day());
    press_key(Qt::Key_Plus, Qt::ControlModifier);  // held at the end
    EXPECT_EQ(view().zoom(), TimelineZoom::Days);
    press_key(Qt::Key_Minus, Qt::ControlModifier);
    press_key(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(view().zoom(), TimelineZoom::Months);

    // Ctrl+wheel about the pointer: the time under it stays there.
    view().set_zoom(TimelineZoom::Weeks);
    view().scroll_to_time(timeline_minute(2024, 4, 1));
    const QPointF pointer(view().layout().label_width + 100, 100);
    const TimelineMinute under = view().scale().minute_at(view().current_viewport().scroll_x + 100);
    QWheelEvent wheel(pointer, view().viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view().viewport(), &wheel);
    EXPECT_EQ(view().zoom(), TimelineZoom::Days);
    EXPECT_NEAR(static_cast<double>(view().scale().minute_at(view().current_viewport().scroll_x + 100) - under), 0.0,
                2.0 * MINUTES_PER_DAY / view().scale().pixels_per_day());
}

TEST_F(Timeline, SelectionIsKeptInStepWithTreeAndBoard) {
    // A click on a child of the focused node selects its card.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::NoModifier, label_point(plan));
    EXPECT_EQ(view().selected_item(), plan);
    EXPECT_EQ(selected_texts(gui->board_list(2)), std::vector<std::string>{"WP1.1: Plan"});
    EXPECT_EQ(gui->get_selected_object(), plan);

    // A sub-item has no card: the board drops its selection, the commands act on the row.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::NoModifier, label_point(code));
    EXPECT_EQ(view().selected_item(), code);
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(gui->board_list(c)->selectionModel()->hasSelection());
    EXPECT_EQ(gui->get_selected_object(), code);
    EXPECT_EQ(gui->focused_node(), p1);

    // The keyboard moves between rows, and the board follows.
    press_key(Qt::Key_Down);
    EXPECT_EQ(view().selected_item(), later);
    EXPECT_EQ(selected_texts(gui->board_list(0)), std::vector<std::string>{"WP1.3: Later"});
    press_key(Qt::Key_Home);
    EXPECT_EQ(view().selected_item(), plan);

    // The other way: a card selected on the board is the timeline's row.
    gui->select_kanban_object(undated);
    EXPECT_EQ(view().selected_item(), undated);
    // A click in the tree means the tree's node: no row stays selected.
    gui->clear_card_selection();
    EXPECT_EQ(view().selected_item(), nullptr);
    EXPECT_EQ(gui->get_selected_object(), p1);
    // Back on the board, the card of a row chosen on the timeline is still selected.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, Qt::NoModifier, label_point(build));
    gui->show_board();
    EXPECT_EQ(selected_texts(gui->board_list(1)), std::vector<std::string>{"WP1.2: Build"});
    EXPECT_EQ(gui->get_selected_object(), build);
}

TEST_F(Timeline, DoubleClickOpensTheItemFormAndTheRowStays) {
    ItemFormValues edited;
    edited.title = "Code more";
    edited.status = "In Progress";
    edited.actual_start_date = "2024-04-20 08:00";
    dialogs->form_answers.push_back(edited);
    QTest::mouseDClick(view().viewport(), Qt::LeftButton, Qt::NoModifier, label_point(code));
    ASSERT_EQ(dialogs->form_requests.size(), 1u);
    EXPECT_EQ(code->title, "Code more");
    // The edited sub-item stays selected where it is; the focus does not move to its holder.
    EXPECT_EQ(gui->focused_node(), p1);
    EXPECT_EQ(view().selected_item(), code);
    EXPECT_EQ(row_texts()[2], "T1.2.1: Code more");
    // Enter opens it again (cancelled this time).
    press_key(Qt::Key_Return);
    EXPECT_EQ(dialogs->form_requests.size(), 2u);
}

// P1 with 60 work packages, in a short window: most rows are out of view.
class LongTimeline : public Timeline {
protected:
    std::unique_ptr<Portfolio> make_portfolio() override {
        auto portfolio = std::make_unique<Portfolio>("Long");
        p1 = append<Project>(portfolio->projects, "Alpha");
        for (int i = 1; i <= 60; ++i) {
            dated<WorkPackage>(p1->work_packages, "Package " + std::to_string(i), STATUS_TODO, "2024-04-01 08:00",
                               "2024-06-01 08:00", nullptr, nullptr);
        }
        return portfolio;
    }
    bool selected_in_view() const {
        const long row = view().selected_row();
        if (row < 0) return false;
        const double top = row_top(static_cast<std::size_t>(row), view().layout(), view().current_viewport());
        return top >= view().layout().header_height && top + view().layout().row_height <= view().viewport()->height();
    }
};

TEST_F(LongTimeline, SelectedRowStaysInViewAfterCommandsUndoAndRedo) {
    window->resize(900, 400);
    QApplication::processEvents();
    BaseItem* last = p1->work_packages.back().get();
    view().setFocus();
    press_key(Qt::Key_End);
    ASSERT_EQ(view().selected_item(), last);
    EXPECT_TRUE(selected_in_view());

    const std::pair<const char*, std::function<void()>> steps[] = {
        {"move up", [&] { gui->move_item_up(); }},
        {"move to To Do's right", [&] { gui->move_right(); }},
        {"undo", [&] { gui->undo(); }},
        {"undo again", [&] { gui->undo(); }},
        {"redo", [&] { gui->redo(); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        view().verticalScrollBar()->setValue(0);
        step();
        EXPECT_EQ(view().selected_item(), last);
        EXPECT_TRUE(selected_in_view());
    }
    EXPECT_EQ(last->status, STATUS_TODO);  // moved up, not yet moved right
}

// Each node keeps the place the user left the timeline at; a node shown for the first
// time opens at its earliest date, and at today only when it has no dates.
TEST_F(Timeline, EachNodeKeepsItsPlaceAndANewOneOpensAtItsEarliestDate) {
    const auto focus = [this](const Node* node) {
        gui->tree()->setCurrentIndex(gui->tree_rows().index_of(node));
        QApplication::processEvents();
    };
    const auto left_edge = [this] { return view().scale().minute_at(view().horizontalScrollBar()->value()); };
    const TimelineMinute day = MINUTES_PER_DAY;
    // The time at the left edge, give or take the rounding to whole pixels.
    const auto near = [&](TimelineMinute t) { return std::abs(left_edge() - t) <= day; };

    // Days: a span wider than the view, so that each place can be scrolled to.
    view().set_zoom(TimelineZoom::Days);
    view().scroll_to_time(timeline_minute(2024, 4, 5));
    focus(p2);  // first shown: its own plan (it holds nothing) starts on 10 May, after today
    const TimelineMinute beta_start = timeline_minute(2024, 5, 10, 8, 0);
    EXPECT_LE(left_edge(), beta_start);
    EXPECT_GT(left_edge(), beta_start - 3 * day);
    view().scroll_to_time(timeline_minute(2024, 5, 25));
    focus(p1);
    EXPECT_TRUE(near(timeline_minute(2024, 4, 5)));
    focus(p2);
    EXPECT_TRUE(near(timeline_minute(2024, 5, 25)));

    // A node without dates (nor any below it): today, in view.
    focus(undated);
    const double today_x = view().scale().x_of(view().now()) - view().horizontalScrollBar()->value();
    EXPECT_GT(today_x, 0);
    EXPECT_LT(today_x, view().viewport()->width() - view().layout().label_width);
    // The portfolio: the earliest date below it, Plan's start on 1 April.
    focus(&gui->portfolio());
    EXPECT_LE(left_edge(), timeline_minute(2024, 4, 1, 8, 0));
    EXPECT_GT(left_edge(), timeline_minute(2024, 4, 1, 8, 0) - 7 * day);
}

TEST_F(LongTimeline, EachNodeKeepsItsScrollDownTheRows) {
    window->resize(900, 400);
    QApplication::processEvents();
    QScrollBar* rows_bar = view().verticalScrollBar();
    ASSERT_GT(rows_bar->maximum(), 200);
    rows_bar->setValue(200);
    gui->tree()->setCurrentIndex(gui->tree_rows().index_of(&gui->portfolio()));
    QApplication::processEvents();
    EXPECT_EQ(rows_bar->value(), 0);  // a node shown for the first time starts at the top
    gui->tree()->setCurrentIndex(gui->tree_rows().index_of(p1));
    QApplication::processEvents();
    EXPECT_EQ(rows_bar->value(), 200);
}

// While a search is shown the timeline shows what the tree shows below the focus: the
// found items and their holders, whatever branches are open, following each keystroke
// and each change; when the search ends the rows are the user's again.
TEST_F(Timeline, ShowsWhatTheSearchFinds) {
    using Texts = std::vector<std::string>;
    FindBar& bar = gui->find_bar();
    const auto type = [&](const char* text) {
        bar.field()->setText(text);
        QApplication::processEvents();
    };
    gui->tree_rows().set_open(build, false, true);  // the user closed Build
    const Texts before = row_texts();
    ASSERT_EQ(before, (Texts{"WP1.1: Plan", "WP1.2: Build", "WP1.3: Later", "WP1.4: Dropped", "WP1.5: Undated"}));

    type("code");
    EXPECT_EQ(row_texts(), (Texts{"WP1.2: Build", "T1.2.1: Code"}));
    type("d");
    EXPECT_EQ(row_texts(), (Texts{"WP1.2: Build", "T1.2.1: Code", "WP1.4: Dropped", "WP1.5: Undated"}));
    // The tree shows the same below its focus.
    EXPECT_EQ(tree_texts(*gui), (Texts{"My Portfolio", "P1: Alpha", "WP1.2: Build", "T1.2.1: Code", "WP1.4: Dropped",
                                       "WP1.5: Undated"}));
    gui->tree()->setCurrentIndex(gui->tree_rows().index_of(&gui->portfolio()));
    QApplication::processEvents();
    const Texts found{"P1: Alpha", "WP1.2: Build", "T1.2.1: Code", "WP1.4: Dropped", "WP1.5: Undated"};
    EXPECT_EQ(row_texts(), found);

    // A found item deleted goes with the command; an undo brings it back.
    ASSERT_TRUE(delete_item(state->session, dropped->id()).done());
    EXPECT_EQ(row_texts(), (Texts{"P1: Alpha", "WP1.2: Build", "T1.2.1: Code", "WP1.4: Undated"}));
    gui->undo();
    QApplication::processEvents();
    EXPECT_EQ(row_texts(), found);

    // Typed under the board, the search is there when the timeline comes back.
    gui->show_board();
    type("later");
    gui->show_timeline();
    QApplication::processEvents();
    EXPECT_EQ(row_texts(), (Texts{"P1: Alpha", "WP1.3: Later"}));

    bar.clear();
    QApplication::processEvents();
    gui->tree()->setCurrentIndex(gui->tree_rows().index_of(p1));
    QApplication::processEvents();
    EXPECT_EQ(row_texts(), before);
}

// Another plan opened during a search: the tree's focus goes to the new portfolio while
// the old search is still the one shown, and the old plan's items are freed before the
// search runs again. No row may stand for an item of the old plan meanwhile.
TEST_F(Timeline, AnotherPlanOpenedDuringASearchLeavesNoRowOfTheOldOne) {
    gui->find_bar().field()->setText("code");
    gui->tree()->setCurrentIndex(gui->tree_rows().index_of(&gui->portfolio()));
    QApplication::processEvents();
    ASSERT_FALSE(rows().empty());

    state->session.replace_portfolio(make_portfolio());
    std::set<const BaseItem*> items;
    const std::function<void(const ItemList&)> gather = [&](const ItemList& list) {
        for (const ItemPtr& item : list) {
            items.insert(item.get());
            if (const ItemList* children = item->child_list()) gather(*children);
        }
    };
    gather(gui->portfolio().projects);
    // Before any event: the pointers are compared, never followed.
    for (std::size_t r = 0; r < rows().size(); ++r) EXPECT_TRUE(items.count(&rows().item(r)) == 1) << "row " << r;
    view().viewport()->grab();

    QApplication::processEvents();  // the search runs again in the new plan
    using Texts = std::vector<std::string>;
    EXPECT_EQ(row_texts(), (Texts{"P1: Alpha", "WP1.2: Build", "T1.2.1: Code"}));
}

TEST_F(Timeline, ColoursAreReadableOnLightAndDarkPalettes) {
    for (const QPalette& palette : {QApplication::style()->standardPalette(), dark_palette()}) {
        const TimelineColours c = timeline_colours(palette);
        for (const QColor& graphic : {c.todo, c.in_progress, c.done, c.overdue, c.today, c.outline}) {
            EXPECT_GE(contrast_ratio(graphic, c.background), 3.0) << graphic.name().toStdString();
        }
        EXPECT_GE(contrast_ratio(c.text, c.background), kReadableContrast);
        EXPECT_GE(contrast_ratio(c.quiet, c.background), kReadableContrast);
    }
    // Drawn with the dark palette, the bars take the dark palette's colours.
    view().setPalette(dark_palette());
    const QImage image = grab();
    const RowGeometry done = geometry(plan);
    EXPECT_EQ(at(image, centre(*done.actual).x(), centre(*done.actual).y()).rgb(),
              timeline_colours(dark_palette()).done.rgb());
    EXPECT_EQ(at(image, done.row.x + 2, done.row.y + 1).rgb(), dark_palette().color(QPalette::Base).rgb());
}

TEST_F(Timeline, ExportsAPictureWithTheBarsAndPagesSplitByTimeAndRows) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    // PNG: everything, the bars where the dates put them on the picture's own scale.
    const QString png = folder.filePath("timeline.png");
    dialogs->save_answers.push_back(folder.filePath("timeline"));  // no suffix: a PNG
    gui->export_timeline();
    ASSERT_TRUE(QFile::exists(png));
    const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    }
    EXPECT_GT(seen.size(), 8u);
    const TimelinePaintContext context = view().paint_context(view().palette());
    const TimelineScale scale(view().zoom(), view().span().from, view().scale().pixels_per_day());
    const TimelineViewport whole{0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())};
    const struct {
        const BaseItem* item;
        QColor colour;
    } bars[] = {{plan, context.colours.done}, {build, context.colours.in_progress}, {code, context.colours.in_progress}};
    for (const auto& b : bars) {
        const RowGeometry g =
            row_geometry(bars_of(*b.item, view().now()), static_cast<std::size_t>(row_of(b.item)), scale, view().layout(), whole);
        EXPECT_EQ(image.pixelColor(centre(*g.actual)).rgb(), b.colour.rgb()) << b.item->title;
    }
    EXPECT_TRUE(gui->status_text().contains("timeline.png"));

    // PDF: the pages that the layout splits the span and the rows into.
    const QString pdf = folder.filePath("timeline.pdf");
    ASSERT_TRUE(gui->write_timeline(pdf));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    const int pages = static_cast<int>(bytes.count("/Type /Page") - bytes.count("/Type /Pages"));
    // A4 landscape less 10 mm margins, at 96 pixels an inch.
    const double mm = 96 / 25.4;
    const std::size_t expected =
        paginate(std::floor(277 * mm), std::floor(190 * mm), rows().size(), view().span(), scale.pixels_per_day(),
                 view().layout())
            .size();
    EXPECT_EQ(pages, static_cast<int>(expected));
    // The whole span at Days zoom does not fit one page across.
    view().set_zoom(TimelineZoom::Days);
    TimelinePaintContext days = view().paint_context(view().palette());
    int day_pages = 0;
    EXPECT_TRUE(timeline_pdf(days, view().span(), &day_pages).startsWith("%PDF"));
    EXPECT_GT(day_pages, pages);
}

TEST_F(Timeline, TheFileTypeChosenGivesABareNameItsExtension) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const struct {
        const char* typed;
        int type;  // 0 PNG, 1 PDF, as offered
        const char* written;
        QByteArray starts;
    } cases[] = {
        {"plan", 1, "plan.pdf", "%PDF"},
        {"plan", 0, "plan.png", "\x89PNG"},
        // Another extension stays as typed, as the file chooser asked about that name; the
        // type chosen is written.
        {"chart.v2", 1, "chart.v2", "%PDF"},
        {"chart.v2", 0, "chart.v2", "\x89PNG"},
        {"typed.PNG", 1, "typed.PNG", "\x89PNG"},  // an extension of a type offered decides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + ", type " + std::to_string(c.type));
        dialogs->save_answers.push_back(folder.filePath(c.typed));
        dialogs->save_type_answers.push_back(c.type);
        gui->export_timeline();
        QFile file(folder.filePath(c.written));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith(c.starts));
        file.remove();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    EXPECT_EQ(dialogs->save_requests.back().filter, gui->get_text("filetype_png") + " (*.png);;" +
                                                        gui->get_text("filetype_pdf") + " (*.pdf)");
}

// Qt's own file chooser: a bare name gets the extension of the type picked in it, not that
// of the first type offered.
TEST_F(Timeline, TheFileChooserAddsTheExtensionOfThePickedType) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QtDialogService service;
    bool driven = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(types, nullptr);
        ASSERT_NE(name, nullptr);
        QTest::keyClick(types, Qt::Key_Down);  // the user picks the second type
        name->setText("plan");
        driven = true;
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const DialogService::SaveFileAnswer answer = service.save_file_of_type(
        window.get(), "Export", folder.path(), "timeline.png", {"PNG image (*.png)", "PDF document (*.pdf)"});
    ASSERT_TRUE(driven);
    EXPECT_EQ(answer.path, folder.filePath("plan.pdf"));
    EXPECT_EQ(answer.type, 1);
}

// Qt's own file chooser asks about replacing the name it gives back: a name with an
// extension of its own is given back as typed, in Save As as in an export; only a name
// without any gets the type's.
TEST_F(Timeline, TheFileChooserKeepsANameWithAnExtensionAsTyped) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QtDialogService service;
    const auto type_name = [](const QString& typed) {
        QTimer::singleShot(0, [typed] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(typed);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    const QString portfolios = "Tallyloom portfolio (*.json)";
    type_name("plan.v2");
    EXPECT_EQ(service.save_file_name(window.get(), "Save As", folder.path(), "plan.json", portfolios),
              folder.filePath("plan.v2"));
    type_name("plan");
    EXPECT_EQ(service.save_file_name(window.get(), "Save As", folder.path(), "plan.json", portfolios),
              folder.filePath("plan.json"));
    type_name("chart.v2");
    const DialogService::SaveFileAnswer answer = service.save_file_of_type(
        window.get(), "Export", folder.path(), "timeline.png", {"PNG image (*.png)", "PDF document (*.pdf)"});
    EXPECT_EQ(answer.path, folder.filePath("chart.v2"));
    EXPECT_EQ(answer.type, 0);
}

// A write that fails halfway (the disk full) leaves the file that was there as it was, and
// no temporary file beside it, for both kinds of export.
TEST_F(Timeline, AnExportThatFailsHalfwayLeavesTheOldFileWhole) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray old_bytes = QByteArray("an earlier export, kept whole\n").repeated(8);
    for (const char* name : {"timeline.pdf", "timeline.png"}) {
        SCOPED_TRACE(name);
        const QString path = folder.filePath(name);
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(old_bytes);
        }
        dialogs->messages.clear();
        {
            const FileSizeLimit full_disk(1024);  // the new file is larger
            EXPECT_FALSE(gui->write_timeline(path));
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old_bytes);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
        ASSERT_EQ(dialogs->messages.size(), 1u);
        EXPECT_EQ(dialogs->messages[0].kind, "error");
        file.close();
        QFile::remove(path);
    }
    // With room on the disk the same export replaces the old file.
    const QString path = folder.filePath("timeline.pdf");
    ASSERT_TRUE(gui->write_timeline(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));
}

TEST_F(Timeline, ExportProblemsAreReported) {
    // A folder that does not exist.
    EXPECT_FALSE(gui->write_timeline("/nonexistent-folder/x.png"));
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].kind, "error");
    EXPECT_TRUE(dialogs->messages[0].text.contains("/nonexistent-folder/x.png"));
    // Printing asks the print dialog; cancelled, nothing happens.
    gui->print_timeline();
    EXPECT_EQ(dialogs->messages.size(), 1u);
}

}  // namespace

namespace {

// Pictures of the example portfolio's timeline at each zoom level and on a dark palette,
// for a person to look at; written only when TALLYLOOM_SHOTS names a folder.
class TimelineShots : public GuiFixture {};

TEST_F(TimelineShots, ExamplePortfolioAtEachZoomAndOnADarkPalette) {
    const QString folder = qEnvironmentVariable("TALLYLOOM_SHOTS");
    if (folder.isEmpty()) GTEST_SKIP() << "TALLYLOOM_SHOTS not set";
    // The example plans the first half of 2026: the clock in the middle of it.
    set_fixed_now(local_time_point(2026, 4, 15, 10, 0));
    window->resize(1400, 800);
    window->show();
    ASSERT_TRUE(gui->open_portfolio_path(QString::fromStdString(
        (examples_path() / "Product Launch.json").string())));
    gui->show_timeline();
    const std::pair<TimelineZoom, const char*> levels[] = {{TimelineZoom::Days, "days"},
                                                           {TimelineZoom::Weeks, "weeks"},
                                                           {TimelineZoom::Months, "months"},
                                                           {TimelineZoom::Quarters, "quarters"}};
    for (const auto& [zoom, name] : levels) {
        gui->timeline()->set_zoom(zoom);
        gui->timeline()->show_today();
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(folder + "/timeline-" + name + ".png"));
    }
    gui->tree()->setCurrentIndex(gui->tree_rows().index(1, 0));  // the first project
    gui->timeline()->set_zoom(TimelineZoom::Weeks);
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(folder + "/timeline-project-weeks.png"));
    const QPalette light = QApplication::palette();
    QApplication::setPalette(dark_palette());
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().save(folder + "/timeline-dark.png"));
    QApplication::setPalette(light);
}

}  // namespace
