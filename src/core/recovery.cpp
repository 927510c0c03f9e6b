/*
 * Saves the working session to the recovery file, reads it back, and runs those saves on a thread
 * of their own. RecoveryStore::write builds one JSON object holding the schema version, the time,
 * the file path, the unsaved flag and the portfolio dictionary, then replaces the file atomically.
 * load accepts the file only when every member has the expected type and the version matches, and
 * turns any failure into nullopt. RecoveryWriter keeps at most one pending RecoveryJob under its
 * mutex. submit overwrites that job, the thread takes it out and writes it with the lock released,
 * and wait blocks until nothing is pending or being written.
 */
#include "recovery.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "file_io.hpp"

namespace fs = std::filesystem;

namespace tallyloom {

std::string utc_iso_timestamp(TimePoint instant) {
    using namespace std::chrono;
    // floor rounds toward the past, so 12:34:56.9 becomes 12:34:56 and an instant before 1970
    // still gets a non-negative time of day.
    const auto seconds = floor<std::chrono::seconds>(instant);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    // The instant minus its midnight lies in [0 s, 86400 s), so the hours come out as 0 to 23.
    const hh_mm_ss<std::chrono::seconds> time{seconds - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d+00:00", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

RecoveryStore::RecoveryStore(fs::path folder, std::optional<fs::path> file)
    : directory(std::move(folder)) {
    // With no explicit file the store uses its folder, so a store built from folder "cfg" writes
    // to "cfg/recovery.json".
    path = file ? std::move(*file) : directory / "recovery.json";
}

std::optional<RecoverySnapshot> RecoveryStore::load() const noexcept {
    try {
        Json data;
        JsonDisposer dispose(data);
        try {
            // Judged before it is read: a file larger than the memory available, or one
            // that does not start as the object it must be, is unusable as it stands.
            ReadLimits limits;
            limits.within_available_memory = true;
            limits.check_first_byte = [](char first) {
                if (first != '{') throw std::invalid_argument("not a recovery file");
            };
            // Any exception here counts as an unusable file: a failed read, the first-byte check's
            // invalid_argument, or a parse error.
            data = parse_json_text(read_file_bytes(path, limits));
        } catch (...) {
            return std::nullopt;
        }
        if (!data.is_object()) return std::nullopt;

        const auto version = data.find("schema_version");
        // A file from any other schema version is refused, not migrated.
        if (version == data.end() || !version->is_number() || *version != RECOVERY_SCHEMA_VERSION)
            return std::nullopt;

        const auto saved_at = data.find("saved_at");
        if (saved_at == data.end() || !saved_at->is_string()) return std::nullopt;

        const auto original_path = data.find("original_path");
        // A missing or null original_path both mean no path, while any other non-string value
        // refuses the whole file.
        const bool has_path = original_path != data.end() && !original_path->is_null();
        if (has_path && !original_path->is_string()) return std::nullopt;

        const auto dirty = data.find("dirty");
        if (dirty == data.end() || !dirty->is_boolean()) return std::nullopt;

        const auto portfolio = data.find("portfolio");
        if (portfolio == data.end() || !portfolio->is_object()) return std::nullopt;

        RecoverySnapshot snapshot;
        snapshot.saved_at = saved_at->get<std::string>();
        if (has_path) snapshot.original_path = original_path->get<std::string>();
        snapshot.dirty = dirty->get<bool>();
        // The portfolio object is moved out of data, which is not used again; its contents are
        // left for the caller to validate.
        snapshot.portfolio_data = std::move(*portfolio);
        return snapshot;
    } catch (...) {
        // Running out of memory on a huge file is one more unusable file.
        return std::nullopt;
    }
}

void RecoveryStore::save(const Portfolio& portfolio, bool dirty) const {
    // save takes the stored path from the portfolio itself and stamps the current time; write lets
    // the background job pass values captured earlier.
    write(portfolio, portfolio.save_location, dirty, utc_iso_timestamp(now()));
}

void RecoveryStore::write(const Portfolio& portfolio, const std::optional<std::string>& original_path, bool dirty,
                          const std::string& saved_at) const {
    // This throws filesystem_error before anything is written, so a failure here leaves the old
    // recovery file as it was.
    fs::create_directories(directory);
    // An explicit file may lie outside the store's folder.
    if (const fs::path parent = path.parent_path(); !parent.empty()) fs::create_directories(parent);

    Json data = Json::object();
    data["schema_version"] = RECOVERY_SCHEMA_VERSION;
    data["saved_at"] = saved_at;
    data["original_path"] = original_path ? Json(*original_path) : Json(nullptr);
    data["dirty"] = dirty;
    data["portfolio"] = portfolio.to_dict();
    // Replacing bad bytes keeps a stray invalid text from turning into a non-file error.
    const std::string text = data.dump(4, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) + "\n";
    // The session is the user's plan: readable by its owner only.
    write_file_atomically(path, with_platform_line_endings(text),
                          {.mode = ReplacedFileMode::owner_only, .durable = false});
}

// ---- the writer thread ----------------------------------------------------------------------

RecoveryWriter::RecoveryWriter(std::function<void(const std::string&)> report)
    : _report(std::move(report)), _thread([this] { run(); }) {}

// _stopping is set under the lock so that run cannot test its wait condition and then miss this
// notify. Because run checks _pending first, a waiting job is still written before the thread
// ends.
RecoveryWriter::~RecoveryWriter() {
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
}

void RecoveryWriter::submit(RecoveryJob job) {
    {
        const std::lock_guard lock(_mutex);
        // Any job still waiting is dropped unwritten, and only the newest one stays.
        _pending = std::move(job);
    }
    _wake.notify_one();
}

void RecoveryWriter::wait() {
    std::unique_lock lock(_mutex);
    // An empty _pending is not enough on its own, because the job already taken out may still be
    // on its way to disk.
    _idle.wait(lock, [this] { return !_pending && !_writing; });
}

void RecoveryWriter::run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _pending || _stopping; });
        // Even when stopping, a pending job is taken and written first. The thread returns only on
        // a pass that finds nothing pending.
        if (!_pending) return;  // stopping with nothing left to write
        std::optional<RecoveryJob> job = std::move(_pending);
        _pending.reset();
        _writing = true;
        // The lock is released for the slow part, so submit can hand over the next job while this
        // one is written.
        lock.unlock();
        try {
            const std::unique_ptr<Portfolio> portfolio = build_portfolio(*job->portfolio);
            job->store.write(*portfolio, job->original_path, job->dirty, job->saved_at);
        } catch (const std::exception& e) {
            // Only failures derived from std::exception reach the report callback, and it runs on
            // this thread, not the interface thread.
            if (_report) _report(e.what());
        }
        // The records go here, off the interface thread, when this was their last holder.
        job.reset();
        lock.lock();
        _writing = false;
        // If a new job arrived during the write, waiters keep waiting until that job is written
        // too.
        if (!_pending) _idle.notify_all();
    }
}

}  // namespace tallyloom
