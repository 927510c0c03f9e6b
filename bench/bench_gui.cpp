// End-to-end cost of the everyday commands through the real main window on Qt's offscreen
// platform: each timed step is the command itself plus the layout and painting of the
// window it leaves behind. The argument is the number of projects of 10 work packages of
// 10 tasks of 5 activities each: 20 projects are 12,220 items, 80 are 48,880 and 327 are
// 199,797.
//
// Also measured: the first open of a file this process has never read, what 100 undo
// steps hold in memory and how long dropping them takes, and the recovery write the
// interface thread waits for.
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDrag>
#include <QDropEvent>
#include <QListView>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board_model.hpp"
#include "drag_controller.hpp"
#include "gui_bench_window.hpp"
#include "hierarchy.hpp"
#include "item_commands.hpp"
#include "models.hpp"
#include "structure.hpp"
#include "tree_rows_model.hpp"
#include "tree_view.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;

namespace {

// Answers the item form with a fixed title and every question with yes.
class BenchDialogs : public bench::QuietDialogs {
public:
    std::string title = "Benchmark item";
    std::string status = "To Do";

    std::optional<ItemFormValues> item_form(QWidget*, const ItemFormRequest&) override {
        ItemFormValues values;
        values.title = title;
        values.status = status;
        return values;
    }
    std::string save_choice(QWidget*, const std::function<QString(const std::string&)>&, const std::string&,
                            const std::optional<std::string>&) override {
        return "discard";
    }
};

// The shown main window around a freshly generated portfolio (or, with no projects, the
// empty one the program starts with), with the steps the commands start from.
struct Window : bench::ShownWindow {
    std::shared_ptr<BenchDialogs> dialogs;

    explicit Window(int projects, std::shared_ptr<BenchDialogs> answers = std::make_shared<BenchDialogs>())
        : ShownWindow(projects, answers), dialogs(std::move(answers)) {}

    Portfolio& portfolio() { return gui->portfolio(); }
    Session& session() { return gui->session(); }
    // The first task's tree node focused, so its activities are the board's cards.
    Task& focus_first_task() {
        Task& task = static_cast<Task&>(*portfolio().projects[0]->child_list()->at(0)->child_list()->at(0));
        gui->select_tree_object(&task);
        return task;
    }
    // Selects the card of `item` on the board.
    void select_card(const BaseItem* item) { gui->select_kanban_object(item); }
    void focus_portfolio_with_card(const BaseItem* item) {
        gui->select_tree_object(&portfolio());
        select_card(item);
    }
    // Keeps the undo history from growing across a long run (outside the timing).
    void trim_history() {
        if (session().history().undo_size() > 20) gui->clear_history();
    }
};

// The item count, and the medians of the timed steps.
void finish(benchmark::State& state, const bench::StepTimes& times) {
    bench::Shape shape;
    shape.projects = static_cast<int>(state.range(0));
    state.counters["items"] = static_cast<double>(shape.items());
    times.report(state);
}

// Time of `step` plus the settling of the window, timed by hand so the untimed
// preparation of each iteration costs no pause/resume. Recovery writes still running on
// their own thread are waited for before each step, outside the timing, so that one
// step's write does not compete with the next step for the processor.
template <typename Prepare, typename Step>
void run(benchmark::State& state, Window& s, Prepare prepare, Step step) {
    bench::StepTimes times;
    for (auto _ : state) {
        prepare();
        s.gui->wait_for_recovery_writes();
        times.time(state, [&] {
            step();
            s.settle();
        });
    }
    finish(state, times);
}

// A leaf card to the next column and back, alternately.
void BM_gui_move(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    BaseItem* card = task.activities[0].get();
    card->status = STATUS_TODO;
    s.gui->refresh_views();
    bool right = true;
    run(state, s, [&] { s.trim_history(); s.select_card(card); },
        [&] {
            if (right) s.gui->move_right(); else s.gui->move_left();
            right = !right;
        });
}

void BM_gui_add(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    s.focus_first_task();
    run(state, s, [&] { s.trim_history(); }, [&] { s.gui->add_operation(); });
}

void BM_gui_edit(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    BaseItem* card = task.activities[1].get();
    int round = 0;
    run(state, s,
        [&] {
            s.trim_history();
            s.select_card(card);
            s.dialogs->title = "Edited " + std::to_string(++round);
            s.dialogs->status = s.gui->status_label(card->status, card->cancelled).toStdString();
        },
        [&] { s.gui->edit_operation(); });
}

void BM_gui_cancel(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    BaseItem* card = task.activities[2].get();
    run(state, s, [&] { s.trim_history(); s.select_card(card); }, [&] { s.gui->cancel_operation(); });
}

// Deletes the focused task's last activity; the next one is added beforehand.
void BM_gui_delete(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    run(state, s,
        [&] {
            s.trim_history();
            s.gui->present(add_item(s.session(), task.id(), ItemInput{.title = "Doomed"}));
            s.settle();
            s.select_card(task.activities.back().get());
        },
        [&] { s.gui->delete_operation(); });
}

// Copies the first project (611 items); the copy is removed beforehand the next time.
void BM_gui_copy_project(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    const std::size_t projects = s.portfolio().projects.size();
    BaseItem* source = s.portfolio().projects[0].get();
    run(state, s,
        [&] {
            s.trim_history();
            while (s.portfolio().projects.size() > projects) {
                s.gui->present(delete_item(s.session(), s.portfolio().projects.back()->id()));
                s.settle();
            }
            s.focus_portfolio_with_card(source);
        },
        [&] { s.gui->copy_operation(); });
}

// One move is undone and redone per iteration; only the named half is timed.
void history_step(benchmark::State& state, bool time_undo) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    s.select_card(task.activities[0].get());
    s.gui->move_right();
    s.settle();
    bench::StepTimes times;
    for (auto _ : state) {
        if (!time_undo) {
            s.gui->undo();
            s.settle();
        }
        s.gui->wait_for_recovery_writes();
        times.time(state, [&] {
            if (time_undo) s.gui->undo(); else s.gui->redo();
            s.settle();
        });
        if (time_undo) {
            s.gui->redo();
            s.settle();
        }
    }
    finish(state, times);
}

void BM_gui_undo(benchmark::State& state) { history_step(state, true); }
void BM_gui_redo(benchmark::State& state) { history_step(state, false); }

// Open of a saved file again: read, check and show, in a window that shows it already.
void BM_gui_open(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    QTemporaryDir folder;
    const QString path = folder.path() + "/bench.json";
    s.portfolio().save_to_json(path.toStdString());
    state.counters["bytes"] = static_cast<double>(fs::file_size(path.toStdString()));
    run(state, s, [&] { s.session().set_flags(false, false); }, [&] { s.gui->open_portfolio_path(path); });
}

// Copies `from` to `to` in a process of its own, so that the copy is a file this process
// has never written or read.
void copy_in_another_process(const std::string& from, const std::string& to) {
    const char* cp = "/bin/cp";
    char* const argv[] = {const_cast<char*>(cp), const_cast<char*>(from.c_str()), const_cast<char*>(to.c_str()),
                          nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, cp, nullptr, nullptr, argv, environ) != 0 || waitpid(child, &status, 0) != child ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::abort();
    }
}

// The resident memory of the process in MB.
double resident_megabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The first open of a file, as from the command line: a new window shows the empty
// portfolio the program starts with, then opens a file that another process has just
// written and this one has never read; timed are the read, the check and the first
// paint. The counter gives the resident memory of the process after the first such
// open; run this benchmark alone (--benchmark_filter) for a figure that the earlier ones
// have not raised.
void BM_gui_first_open(benchmark::State& state) {
    const fs::path master = bench::scratch_dir() / ("first_open_" + std::to_string(state.range(0)) + ".json");
    {
        bench::Shape shape;
        shape.projects = static_cast<int>(state.range(0));
        bench::make_portfolio(shape)->save_to_json(master.string());
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(master));
    bench::StepTimes times;
    double resident = 0;
    int round = 0;
    for (auto _ : state) {
        const fs::path path = bench::scratch_dir() / ("unseen_" + std::to_string(++round) + ".json");
        copy_in_another_process(master.string(), path.string());
        auto s = std::make_unique<Window>(0);
        s->gui->wait_for_recovery_writes();
        times.time(state, [&] {
            s->gui->open_portfolio_path(QString::fromStdString(path.string()));
            s->settle();
        });
        if (round == 1) resident = resident_megabytes();
        s.reset();
        fs::remove(path);
    }
    fs::remove(master);
    finish(state, times);
    state.counters["rss_MB"] = resident;
}

// The recovery write as the interface thread waits for it: the copy of the portfolio
// after one card changed, handed to the writer's thread. The counter gives the whole
// write, text and disk, as that thread does it.
void BM_gui_recovery_write(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    BaseItem* card = task.activities[0].get();
    int round = 0;
    bench::StepTimes times;
    std::vector<double> whole;
    for (auto _ : state) {
        card->title = "Recovered " + std::to_string(++round);
        Structure::touch(*card);
        s.gui->wait_for_recovery_writes();
        const auto start = std::chrono::steady_clock::now();
        times.time(state, [&] {
            s.gui->save_recovery_now();
            s.settle();
        });
        s.gui->wait_for_recovery_writes();
        whole.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    finish(state, times);
    state.counters["writer_ms"] = bench::median_of(whole);
}

// A drag as the board and the tree see it: a press and a move on `from` start it, and
// the drop arrives at `to_pos` on the viewport `to` while the drag runs.
void drag_and_drop(KanbanGUI& gui, QWidget* from, QPoint from_pos, QWidget* to, QPoint to_pos) {
    gui.drag().run_drag = [&](QDrag& drag) {
        QDragEnterEvent enter(to_pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to, &enter);
        QDragMoveEvent move(to_pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to, &move);
        QDropEvent drop(to_pos, Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to, &drop);
        return Qt::MoveAction;
    };
    const QPoint away = from_pos + QPoint(0, QApplication::startDragDistance() + 2);
    QMouseEvent press(QEvent::MouseButtonPress, from_pos, from->mapToGlobal(from_pos), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(from, &press);
    QMouseEvent motion(QEvent::MouseMove, away, from->mapToGlobal(away), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(from, &motion);
    QMouseEvent release(QEvent::MouseButtonRelease, away, from->mapToGlobal(away), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(from, &release);
}

// A leaf card dragged from To Do straight to Done and back, alternately: one refresh
// each, with both dates set or cleared.
void BM_gui_drop_two_columns(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    BaseItem* card = task.activities[0].get();
    card->status = STATUS_TODO;
    s.gui->refresh_views();
    s.settle();
    int moves = 0;
    run(state, s, [&] { s.trim_history(); },
        [&] {
            const int from = card->status == STATUS_TODO ? 0 : 2;
            QListView* list = s.gui->board_list(from);
            const QModelIndex shown = list->model()->index(s.gui->board().column(from).row_of(card->id()), 0);
            drag_and_drop(*s.gui, list->viewport(), list->visualRect(shown).center(),
                          s.gui->board_list(2 - from)->viewport(), QPoint(20, 5));
            moves += card->status != from ? 1 : 0;
        });
    state.counters["moved"] = moves;
}

// The first project's node dragged below the second one and back, with 200 branches that
// the user closed, which the tree keeps.
void BM_gui_drop_tree_reorder(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    s.gui->select_tree_object(&s.portfolio());
    TreeRowsModel& rows = s.gui->tree_rows();
    int closed = 0;
    for (const HierarchyEntry& entry : walk_portfolio(s.portfolio())) {
        if (entry.level != 2 || closed >= 200) continue;
        rows.set_open(entry.item, false, true);
        ++closed;
    }
    rows.set_open(s.portfolio().projects[0].get(), false, true);
    rows.set_open(s.portfolio().projects[1].get(), false, true);
    s.settle();
    int moves = 0;
    run(state, s, [&] { s.trim_history(); },
        [&] {
            TreeView* tree = s.gui->tree();
            const QRect first = tree->visualRect(rows.index_of(s.portfolio().projects[0].get()));
            const QRect second = tree->visualRect(rows.index_of(s.portfolio().projects[1].get()));
            const BaseItem* top = s.portfolio().projects[0].get();
            drag_and_drop(*s.gui, tree->viewport(), first.center(), tree->viewport(), QPoint(second.x() + 5, second.bottom() - 2));
            moves += s.portfolio().projects[1].get() == top ? 1 : 0;
        });
    state.counters["moved"] = moves;
}

std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// 100 moves fill the history; the counters give the memory it holds and the time
// dropping it takes. The timed part is the 100 moves.
void BM_gui_history_memory(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    BaseItem* card = task.activities[0].get();
    card->status = STATUS_TODO;
    s.gui->refresh_views();
    s.gui->clear_history();
    double megabytes = 0, clear_ms = 0;
    for (auto _ : state) {
        s.gui->clear_history();
        malloc_trim(0);
        const std::size_t before = heap_in_use();
        const auto start = std::chrono::steady_clock::now();
        for (int step = 0; step < 100; ++step) {
            s.select_card(card);
            if (step % 2 == 0) s.gui->move_right(); else s.gui->move_left();
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        megabytes = static_cast<double>(heap_in_use() - before) / 1e6;
        const auto clear_start = std::chrono::steady_clock::now();
        s.gui->clear_history();
        clear_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clear_start).count();
    }
    state.counters["history_MB"] = megabytes;
    state.counters["clear_ms"] = clear_ms;
    finish(state, {});
}

// Words up to `size` bytes, as a pasted text would have them.
std::string long_text(std::size_t size) {
    std::string text;
    while (text.size() < size) text += "lorem ipsum dolor sit amet ";
    text.resize(size);
    return text;
}

// A board showing a card titled with 1 MB of words beside the usual ones: the board
// rebuilt, laid out and painted, as after any command. A frame is 16.7 ms.
void BM_gui_long_title_board(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    Task& task = s.focus_first_task();
    BaseItem& package = *s.portfolio().projects[0]->child_list()->at(0);
    task.title = long_text(1'000'000);
    s.gui->select_tree_object(&package);
    s.settle();
    run(state, s, [] {}, [&] { s.gui->refresh_views(); });
}

// A portfolio named with 100 MB: the window title and the tree set again, laid out and
// painted.
void BM_gui_huge_name(benchmark::State& state) {
    Window s(static_cast<int>(state.range(0)));
    s.portfolio().name = std::string(100'000'000, 'N');
    s.settle();
    run(state, s, [] {}, [&] {
        s.gui->update_window_title();
        s.gui->refresh_views();
    });
}

void BM_reference_sort(benchmark::State& state) { bench::reference_sort(state); }

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(20)->Arg(80)->Arg(327)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
}

}  // namespace

BENCHMARK(BM_reference_sort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_gui_move)->Apply(sizes);
BENCHMARK(BM_gui_add)->Apply(sizes);
BENCHMARK(BM_gui_edit)->Apply(sizes);
BENCHMARK(BM_gui_cancel)->Apply(sizes);
BENCHMARK(BM_gui_delete)->Apply(sizes);
BENCHMARK(BM_gui_copy_project)->Apply(sizes);
BENCHMARK(BM_gui_drop_two_columns)->Apply(sizes);
BENCHMARK(BM_gui_drop_tree_reorder)->Apply(sizes);
BENCHMARK(BM_gui_undo)->Apply(sizes);
BENCHMARK(BM_gui_redo)->Apply(sizes);
BENCHMARK(BM_gui_open)->Apply(sizes);
BENCHMARK(BM_gui_first_open)->Apply(sizes);
BENCHMARK(BM_gui_recovery_write)->Apply(sizes);
BENCHMARK(BM_gui_long_title_board)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_gui_huge_name)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_gui_history_memory)->Arg(20)->Arg(80)->Arg(327)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) { return bench::run_gui_benchmarks(argc, argv); }
