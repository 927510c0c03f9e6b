#pragma once
// The working session without any window: the portfolio, its file, the unsaved and
// continued-session flags, the undo history and the recovery writes. Commands (the
// *_commands units) change it through a ChangeSet; views follow it through a
// SessionObserver, told of exactly what changed.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file_watch.hpp"
#include "history.hpp"
#include "models.hpp"
#include "recovery.hpp"

namespace tallyloom {

// A one-shot timer the session arms again and again (the recovery write's delay). The
// window gives a Qt timer; tests give one they fire by hand.
class Timer {
public:
    virtual ~Timer() = default;
    // (Re)starts the countdown; `fire` runs once when it ends, on the session's thread.
    virtual void start(int milliseconds, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

// Told of every change of the session, so that views update only what changed. Rows
// are places in a holder's child list (the portfolio's projects, an item's children).
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    virtual void rows_about_to_be_inserted(const Node& /*holder*/, int /*first*/, int /*last*/) {}
    virtual void rows_inserted(const Node& /*holder*/, int /*first*/, int /*last*/) {}
    virtual void rows_about_to_be_removed(const Node& /*holder*/, int /*first*/, int /*last*/) {}
    virtual void rows_removed(const Node& /*holder*/, int /*first*/, int /*last*/) {}
    // `row` of `from` goes to `to` so that it stands before what is now `to_row` there
    // (Qt's convention).
    virtual void row_about_to_be_moved(const Node& /*from*/, int /*row*/, const Node& /*to*/, int /*to_row*/) {}
    virtual void row_moved(const Node& /*from*/, int /*row*/, const Node& /*to*/, int /*to_row*/) {}
    // The fields of these nodes changed (their own or derived ones), once per command.
    virtual void nodes_changed(const std::vector<const Node*>& /*nodes*/) {}
    virtual void portfolio_about_to_be_replaced() {}
    virtual void portfolio_replaced() {}
    // The flags, the file location or the history changed (title, menus).
    virtual void state_changed() {}
};

class Session {
public:
    static constexpr int RECOVERY_DELAY_MS = 750;

    explicit Session(std::unique_ptr<Portfolio> portfolio);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Portfolio& portfolio() { return *portfolio_; }
    const Portfolio& portfolio() const { return *portfolio_; }
    // The portfolio (0) or an item, by id; null when it is not in the portfolio now.
    Node* find(ItemId id);
    BaseItem* find_item(ItemId id);

    bool dirty() const { return dirty_; }
    bool recovered_session() const { return recovered_; }
    const std::optional<std::string>& save_location() const { return portfolio_->save_location; }
    // Counts replacements of the portfolio: a command that waited on a dialog compares it
    // to learn that its portfolio is gone.
    std::uint64_t generation() const { return generation_; }

    History& history() { return history_; }
    const History& history() const { return history_; }

    // The open file as last read or written, for telling another program's changes
    // apart; kept by the file commands (file_commands.hpp).
    FileWatchState& file_watch() { return file_watch_; }
    const FileWatchState& file_watch() const { return file_watch_; }

    void add_observer(SessionObserver* observer);
    void remove_observer(SessionObserver* observer);

    // ---- change tracking ----
    // The portfolio holds a change that no file has: unsaved marker, recovery write soon.
    void mark_changed();
    // The portfolio is the one in its file: flags cleared, history emptied, recovery
    // written at once.
    void mark_saved();
    // Sets both flags as they are (undo, redo, a continued session) and tells observers.
    void set_flags(bool dirty, bool recovered);

    // Makes `portfolio` current (linked, derived fields made consistent) with its own
    // save location; empties the history. The flags are the caller's to set.
    void replace_portfolio(std::unique_ptr<Portfolio> portfolio);

    // ---- recovery ----
    // Mirrors the session into `store`; without this call the session keeps no recovery file.
    // `timer` delays the writes after changes.
    void attach_recovery(RecoveryStore store, std::unique_ptr<Timer> timer);
    void detach_recovery();
    bool has_recovery() const { return recovery_store_.has_value(); }
    const RecoveryStore* recovery_store() const { return recovery_store_ ? &*recovery_store_ : nullptr; }
    // A write 750 ms from now, replacing any pending one.
    void schedule_recovery_save();
    bool recovery_save_pending() const { return recovery_timer_ && recovery_timer_->active(); }
    // Hands the session to the writer's thread now; the caller waits only for the copy.
    void save_recovery_now();
    // Returns once every write handed over so far is done.
    void wait_for_recovery_writes();
    // True when the latest recovery write that ended failed.
    bool recovery_write_failed() const;
    // What a failed write reports (a diagnostic line, a word to the window); runs on the
    // writer's thread.
    std::function<void(const std::string&)> on_recovery_failure;

    // ---- low-level edits, with notifications (ChangeSet and the history use these) ----
    void set_fields(BaseItem& item, const ItemFields& fields);
    BaseItem& insert(Node& holder, std::size_t row, ItemPtr item);
    ItemPtr remove(BaseItem& item);
    // To `row` of `holder`'s list counted without the item.
    void move(BaseItem& item, Node& holder, std::size_t row);
    void rename(std::string name);
    // Re-derives the ancestors of `nodes` (and the nodes themselves when they hold
    // items), deepest first; returns those whose derived fields changed.
    std::vector<Node*> roll_up(const std::vector<Node*>& nodes);
    // Tells observers that these nodes' fields changed (those still in the portfolio).
    void notify_changed(const std::vector<Node*>& nodes);
    void notify_state();

private:
    template <typename F>
    void each_observer(F&& f) {
        for (SessionObserver* o : observers_) f(*o);
    }

    std::unique_ptr<Portfolio> portfolio_;
    bool dirty_ = false;
    bool recovered_ = false;
    std::uint64_t generation_ = 0;
    History history_;
    FileWatchState file_watch_;
    std::vector<SessionObserver*> observers_;

    std::optional<RecoveryStore> recovery_store_;
    std::unique_ptr<Timer> recovery_timer_;
    // Last, so that it finishes its writes while everything above still exists.
    std::unique_ptr<RecoveryWriter> recovery_writer_;
};

}  // namespace tallyloom
