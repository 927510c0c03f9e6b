// Change tracking, the undo history and the recovery writes.
#include <QLockFile>
#include <QMainWindow>
#include <filesystem>
#include <system_error>

#include "app_info.hpp"
#include "display_text.hpp"
#include "kanban_gui.hpp"
#include "path_util.hpp"

namespace tallyloom {
namespace {
constexpr std::size_t kHistoryDepth = 100;
}

void KanbanGUI::set_portfolio(std::unique_ptr<Portfolio> replacement) {
    // The tables point into the old portfolio: drop them before it goes.
    tree_item_to_object.clear();
    kanban_item_to_object.clear();
    child_to_parent.clear();
    _tree_node_of.clear();
    state.portfolio = std::move(replacement);
    ++_portfolio_generation;
    ++_links_generation;
}

void KanbanGUI::update_window_title() {
    // A name of any length: the window system refuses a title beyond its request size.
    QString title = QString(APP_NAME) + " - " + elide_for_display(portfolio().name);
    if (state.portfolio_dirty) title += " *";
    root->setWindowTitle(title);
}

void KanbanGUI::mark_portfolio_changed() {
    state.portfolio_dirty = true;
    update_window_title();
    schedule_recovery_save();
}

void KanbanGUI::mark_portfolio_saved() {
    state.portfolio_dirty = false;
    state.recovered_session = false;
    clear_history();
    update_window_title();
    save_recovery_now();
}

HistorySnapshot KanbanGUI::history_snapshot() const {
    return HistorySnapshot{Json(), portfolio().save_location, state.portfolio_dirty, state.recovered_session,
                           _snapshots.take(portfolio())};
}

void KanbanGUI::record_undo_state() {
    state.undo_stack.push_back(history_snapshot());
    if (state.undo_stack.size() > kHistoryDepth) {
        state.undo_stack.erase(state.undo_stack.begin(),
                               state.undo_stack.begin() + static_cast<std::ptrdiff_t>(state.undo_stack.size() - kHistoryDepth));
    }
    state.redo_stack.clear();
}

void KanbanGUI::clear_history() {
    state.undo_stack.clear();
    state.redo_stack.clear();
}

bool KanbanGUI::restore_history_snapshot(const HistorySnapshot& snapshot, const std::string& status_key) {
    return restore_history_state(snapshot, status_key, nullptr, nullptr);
}

bool KanbanGUI::restore_history_state(const HistorySnapshot& snapshot, const std::string& status_key,
                                      const PortfolioRecord* live_copy, std::string* failure) {
    std::unique_ptr<Portfolio> restored;
    const bool reusing = snapshot.records != nullptr && live_copy != nullptr;
    try {
        if (reusing) {
            restored = restore_portfolio_reusing(*snapshot.records, *live_copy, portfolio());
        } else {
            restored = snapshot.records ? restore_portfolio(*snapshot.records) : Portfolio::from_dict(snapshot.portfolio_data);
        }
    } catch (const std::exception& e) {
        if (failure != nullptr) *failure = e.what();
        return false;
    }
    restored->save_location = snapshot.save_location;
    if (reusing) {
        // Most objects live on in the restored portfolio, so the tree keeps its links and
        // corrects only the nodes whose object changed. Until then the tables may name
        // objects that are gone, and nothing reads them before the refresh below, which
        // starts from the portfolio node as after any replacement.
        kanban_item_to_object.clear();
        state.portfolio = std::move(restored);
        ++_portfolio_generation;
        _snapshots.assume(snapshot.records);
        _tree_focus_reset = true;
    } else {
        set_portfolio(std::move(restored));
    }
    state.portfolio_dirty = snapshot.portfolio_dirty;
    state.recovered_session = snapshot.recovered_session;
    update_window_title();
    refresh_views(get_text(status_key));
    schedule_recovery_save();
    return true;
}

// Undo and redo move one state between the stacks. A snapshot that no longer passes the
// portfolio checks cannot be restored: it is put back where it was, the current state
// stays, and the status ribbon says so with the check's message, which names the item,
// so the two stacks and the title never disagree with the portfolio shown.
void KanbanGUI::step_history(std::vector<HistorySnapshot>& from, std::vector<HistorySnapshot>& to,
                             const std::string& done_key, const std::string& empty_key) {
    if (from.empty()) {
        update_status(get_text(empty_key));
        return;
    }
    HistorySnapshot target = std::move(from.back());
    from.pop_back();
    HistorySnapshot current = history_snapshot();
    std::string failure;
    if (!restore_history_state(target, done_key, current.records.get(), &failure)) {
        from.push_back(std::move(target));
        update_status(get_text("status_history_step_unavailable") + ' ' + QString::fromStdString(failure));
        return;
    }
    to.push_back(std::move(current));
}

void KanbanGUI::undo() {
    step_history(state.undo_stack, state.redo_stack, "status_undo_completed", "status_nothing_to_undo");
}

void KanbanGUI::redo() {
    step_history(state.redo_stack, state.undo_stack, "status_redo_completed", "status_nothing_to_redo");
}

void KanbanGUI::schedule_recovery_save() { _recovery_save_job.start(750); }

void KanbanGUI::save_recovery_now() {
    _recovery_save_job.stop();
    if (recovery_off()) {
        if (!_recovery_off_reported) update_status(get_text("status_recovery_off"));
        _recovery_off_reported = true;
        return;
    }
    // A failure is told once, until a later write has succeeded.
    if (_recovery_failure_reported && !_recovery_writer->last_write_failed()) _recovery_failure_reported = false;
    // The copy shares every unchanged record with the undo history, so it is cheap here;
    // building the text and writing it happen on the writer's thread.
    _recovery_writer->submit(RecoveryJob{*recovery_store, _snapshots.take(portfolio()), portfolio().save_location,
                                         state.portfolio_dirty, utc_iso_timestamp(now())});
}

void KanbanGUI::wait_for_recovery_writes() { _recovery_writer->wait(); }

void KanbanGUI::report_recovery_write_failure() {
    if (_recovery_failure_reported) return;
    _recovery_failure_reported = true;
    update_status(get_text("status_recovery_write_failed"));
}

bool KanbanGUI::recovery_keeps_work() {
    if (recovery_off()) return false;
    wait_for_recovery_writes();
    return !_recovery_writer->last_write_failed();
}

void KanbanGUI::take_recovery_lock() {
    // The lock file needs its folder; when that cannot be made, neither can the recovery
    // file, and its writes report that themselves.
    std::error_code ec;
    std::filesystem::create_directories(recovery_store->directory, ec);
    const std::filesystem::path lock_path = recovery_store->directory / "recovery.lock";
    _recovery_lock = std::make_unique<QLockFile>(QString::fromStdString(path_utf8(lock_path)));
    // Only a lock whose program is gone is stale, however long a copy has been running.
    _recovery_lock->setStaleLockTime(0);
    if (!_recovery_lock->tryLock(0)) _recovery_held_elsewhere = _recovery_lock->error() == QLockFile::LockFailedError;
}

}  // namespace tallyloom
