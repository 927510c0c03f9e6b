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
};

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

private:
    void run();

    std::function<void(const std::string&)> _report;
    std::mutex _mutex;
    std::condition_variable _wake;  // a job arrived or the writer is to stop
    std::condition_variable _idle;  // nothing waits and nothing is being written
    std::optional<RecoveryJob> _pending;
    bool _writing = false;
    bool _stopping = false;
    std::thread _thread;  // last, so that it starts with everything above in place
};

// The instant as "YYYY-MM-DDTHH:MM:SS+00:00" in UTC, cut to whole seconds.
std::string utc_iso_timestamp(TimePoint instant);

}  // namespace tallyloom
