#pragma once
// The recovery file: the working session (portfolio, its file path and its unsaved flag)
// mirrored into "recovery.json" beside the settings file, so that it can be continued
// after a crash or after closing without saving.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "clock.hpp"
#include "models.hpp"
#include "snapshot.hpp"

namespace tallyloom {

inline constexpr int RECOVERY_SCHEMA_VERSION = 1;

// One recovery file that passed the checks of RecoveryStore::load.
struct RecoverySnapshot {
    std::string saved_at;                      // as stored; informative only
    std::optional<std::string> original_path;  // the portfolio's save location then
    bool dirty = false;                        // whether it had unsaved changes then
    Json portfolio_data;                       // dictionary form, not yet validated
};

// What RecoveryStore::load_with_reason found.
struct RecoveryLoadResult {
    std::optional<RecoverySnapshot> snapshot;
    bool file_exists = false;  // something is there, even when it cannot be read
    std::string problem;       // why an existing file gave no snapshot
};

class RecoveryStore {
public:
    std::filesystem::path directory;
    std::filesystem::path path;

    // Without an explicit file the path is `directory` / "recovery.json".
    explicit RecoveryStore(std::filesystem::path directory,
                           std::optional<std::filesystem::path> file = std::nullopt);

    // Writes the session, readable by its owner only, through a temporary file of its own
    // and one rename (see AtomicFileWriter); the portfolio is not validated. Throws
    // std::filesystem::filesystem_error, leaving the previous file intact.
    void save(const Portfolio& portfolio, bool dirty) const;
    // The same with every member given: the file path stored, the flag and the time.
    void write(const Portfolio& portfolio, const std::optional<std::string>& original_path, bool dirty,
               const std::string& saved_at) const;

    // The stored session, or nullopt when the file is missing, unreadable or fails a
    // check. Never throws and never reports anything.
    std::optional<RecoverySnapshot> load() const noexcept;
    // The same, and why an existing file gave nothing. Never throws.
    RecoveryLoadResult load_with_reason() const noexcept;

    // Keeps the recovery file beside itself under a dated name in local time,
    // "recovery-2026-12-16T10-32-05.json", so that what cannot be continued is not lost
    // when the next write replaces it. An earlier kept copy is never overwritten (the name
    // gets "-2", "-3", ...), and a copy already kept of this very file is named again
    // instead of being made twice. The copy is a second link to the file where the file
    // system allows it, which needs no read access. Gives the copy's path, or nothing when
    // there is no plain file to keep; throws std::filesystem::filesystem_error.
    std::optional<std::filesystem::path> keep_copy() const;
};

// A stored session's portfolio, built and checked as continuing it builds it.
struct RecoveredPortfolio {
    std::unique_ptr<Portfolio> portfolio;  // null when the session cannot be continued
    // Without a portfolio: why not. With one: the rule it still breaks, else empty. The only
    // fault let through is a parent's actual dates in reverse order, which the roll-up
    // derives from its sub-items: the session is what the user left, and it can be
    // corrected there. The parents' derived values are derived again.
    std::string problem;
    // The rule behind `problem` and its named values, to word it in the user's language.
    PortfolioRule rule = PortfolioRule::other;
    PortfolioError::NamedValues rule_values;
};
RecoveredPortfolio build_recovered_portfolio(const Json& portfolio_data);

// One recovery write, taken on the interface thread: the session as it was then.
struct RecoveryJob {
    RecoveryStore store;
    std::shared_ptr<const PortfolioRecord> portfolio;
    std::optional<std::string> original_path;
    bool dirty = false;
    std::string saved_at;
};

// Writes recovery files on a thread of its own, so that the interface never waits for
// the disk. Writes run in the order they were handed over, one at a time; a session
// handed over while another one still waits replaces it, so the newest always wins and
// an older one never lands after it. Each write is atomic as RecoveryStore::save's.
class RecoveryWriter {
public:
    // `report` gets the message of each failed write, on the writer's thread.
    explicit RecoveryWriter(std::function<void(const std::string&)> report);
    // Completes the write in progress and the one waiting, then ends the thread.
    ~RecoveryWriter();
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    void submit(RecoveryJob job);
    // Returns once everything handed over so far is written (or has failed).
    void wait();
    // Whether the latest write that ended failed.
    bool last_write_failed();

private:
    void run();

    std::function<void(const std::string&)> _report;
    std::mutex _mutex;
    std::condition_variable _wake;  // a job arrived or the writer is to stop
    std::condition_variable _idle;  // nothing waits and nothing is being written
    std::optional<RecoveryJob> _pending;
    bool _writing = false;
    bool _stopping = false;
    bool _last_failed = false;
    std::thread _thread;  // last, so that it starts with everything above in place
};

// The instant as "YYYY-MM-DDTHH:MM:SS+00:00" in UTC, cut to whole seconds.
std::string utc_iso_timestamp(TimePoint instant);

}  // namespace tallyloom
