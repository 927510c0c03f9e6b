/*
 * Reads, writes and sets aside the recovery file. write serialises the session as one JSON object
 * with schema_version, saved_at, original_path, dirty and portfolio, and replaces the file
 * atomically. load_with_reason reads that object back member by member and turns every failure
 * into a message instead of an exception. keep_copy preserves a file before it is overwritten.
 * build_recovered_portfolio builds the stored data with one lenient retry. RecoveryWriter performs
 * writes on its own thread, holding at most one waiting job under a mutex.
 */
#include "recovery.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <new>
#include <stdexcept>
#include <system_error>

#include "file_io.hpp"

namespace fs = std::filesystem;

namespace tallyloom {

std::string utc_iso_timestamp(TimePoint instant) {
    using namespace std::chrono;
    // Flooring keeps the time of day non-negative. E.g. 90061 seconds after the epoch gives the
    // day 1970-01-02 and a remainder of 01:01:01, so "1970-01-02T01:01:01+00:00".
    const auto seconds = floor<std::chrono::seconds>(instant);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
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
    path = file ? std::move(*file) : directory / "recovery.json";
}

std::optional<RecoverySnapshot> RecoveryStore::load() const noexcept { return load_with_reason().snapshot; }

RecoveryLoadResult RecoveryStore::load_with_reason() const noexcept {
    RecoveryLoadResult result;
    // Records the message and hands back the result; at each call the snapshot is still empty,
    // since it is set only at the end.
    const auto fail = [&result](std::string problem) {
        result.problem = std::move(problem);
        return std::move(result);
    };
    try {
        std::error_code ec;
        // A folder that cannot be searched hides whether the file is there: it counts as there.
        result.file_exists = fs::status(path, ec).type() != fs::file_type::not_found;
        // No file is not a problem: the result has no snapshot and an empty problem.
        if (!result.file_exists) return result;

        Json data;
        JsonDisposer dispose(data);
        try {
            // Judged before it is read: a file larger than the memory available, or one
            // that does not start as the object it must be, is unusable as it stands.
            ReadLimits limits;
            limits.within_available_memory = true;
            limits.check_first_byte = [](char first) {
                // This throw reaches the std::exception handler below, so its message becomes the
                // problem.
                if (first != '{') throw std::invalid_argument("The file does not hold a recovery record");
            };
            data = parse_json_text(read_file_bytes(path, limits));
        } catch (const std::bad_alloc&) {
            return fail("The file is too large to be read");
        } catch (const std::exception& e) {
            // The JSON reader's own tag ("[json.exception.parse_error.101] ") tells a user nothing.
            std::string what = e.what();
            // A starts-with test: "[json.exception.parse_error.101] syntax error" becomes "syntax
            // error".
            if (what.rfind("[json.exception.", 0) == 0) {
                if (const auto end = what.find("] "); end != std::string::npos) what.erase(0, end + 2);
            }
            return fail(std::move(what));
        }
        if (!data.is_object()) return fail("The file does not hold a recovery record");

        const auto version = data.find("schema_version");
        if (version == data.end()) return fail("Its version number is missing");
        // A non-number and a number other than RECOVERY_SCHEMA_VERSION get the same message.
        if (!version->is_number() || *version != RECOVERY_SCHEMA_VERSION)
            return fail("It was written by another version of the program");

        const auto saved_at = data.find("saved_at");
        if (saved_at == data.end() || !saved_at->is_string()) return fail("Its time of writing is missing");

        const auto original_path = data.find("original_path");
        // An absent or null path means the session had no file; any other value must be a string.
        const bool has_path = original_path != data.end() && !original_path->is_null();
        if (has_path && !original_path->is_string()) return fail("Its file path is not a text");

        const auto dirty = data.find("dirty");
        if (dirty == data.end() || !dirty->is_boolean()) return fail("Its unsaved-changes flag is not true or false");

        const auto portfolio = data.find("portfolio");
        if (portfolio == data.end() || !portfolio->is_object()) return fail("It holds no portfolio");

        RecoverySnapshot snapshot;
        snapshot.saved_at = saved_at->get<std::string>();
        if (has_path) snapshot.original_path = original_path->get<std::string>();
        snapshot.dirty = dirty->get<bool>();
        // Moved out of data rather than copied.
        snapshot.portfolio_data = std::move(*portfolio);
        result.snapshot = std::move(snapshot);
        return result;
    } catch (...) {
        // Running out of memory on a huge file is one more unusable file.
        result.snapshot.reset();
        // Whatever threw, the result counts the file as present and unusable, keeping a message
        // already set.
        result.file_exists = true;
        if (result.problem.empty()) result.problem = "The file is too large to be read";
        return result;
    }
}

namespace {

// Whether two files hold the same: one file under two names, or equal bytes.
bool same_content(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // One file under two names needs no reading.
    if (fs::equivalent(a, b, ec)) return true;
    // An error from equivalent, either size lookup failing, or unequal sizes all end the
    // comparison without reading the bytes.
    if (ec || fs::file_size(a, ec) != fs::file_size(b, ec) || ec) return false;
    try {
        // Both files are read whole; a failed read counts as different content.
        return read_file_bytes(a) == read_file_bytes(b);
    } catch (const std::exception&) {
        return false;
    }
}

std::string local_file_stamp() {
    const std::tm tm = local_time_now();
    char buffer[64];
    // The time uses hyphens instead of colons, so the stamp can be part of a file name.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

}  // namespace

std::optional<fs::path> RecoveryStore::keep_copy() const {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link can be told from its target. Nothing
    // there means nothing to keep.
    const fs::file_status link = fs::symlink_status(path, ec);
    if (link.type() == fs::file_type::not_found) return std::nullopt;
    if (ec) throw fs::filesystem_error("cannot keep a copy of the recovery file", path, ec);
    const bool is_link = fs::is_symlink(link);
    // For a link, its target decides. A dangling link or a target that is not a regular file gives
    // nothing.
    const fs::file_status target = is_link ? fs::status(path, ec) : link;
    if (!fs::is_regular_file(target)) return std::nullopt;

    const fs::path folder = path.parent_path();
    const fs::path stem = path.stem();
    const fs::path extension = path.extension();
    fs::path prefix = stem;
    prefix += "-";
    // Looks through siblings named "<stem>-...<extension>" other than the file itself, and returns
    // the first one with the same content. A folder that cannot be listed ends the search, and a
    // new copy is made instead.
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path name = it->path().filename();
        const auto text = name.native();
        if (name == path.filename() || name.extension() != extension ||
            text.compare(0, prefix.native().size(), prefix.native()) != 0) {
            continue;
        }
        if (same_content(path, it->path())) return it->path();
    }

    fs::path base = prefix;
    base += local_file_stamp();
    // The first try has no suffix, the second ends "-2": e.g. recovery-2026-12-16T10-32-05-2.json.
    // The loop goes on only while the name is taken.
    for (int n = 1;; ++n) {
        fs::path name = base;
        if (n > 1) name += "-" + std::to_string(n);
        name += extension;
        const fs::path kept = folder / name;
        // A link of its own would follow the file's later replacements: a link's target is copied.
        if (!is_link) {
            // A hard link adds a name to the same data. Any failure other than a taken name falls
            // through to a byte copy.
            fs::create_hard_link(path, kept, ec);
            if (!ec) return kept;
            if (ec == std::errc::file_exists) continue;
        }
        // copy_options::none reports an existing target as an error instead of overwriting it.
        if (fs::copy_file(path, kept, fs::copy_options::none, ec)) return kept;
        if (ec == std::errc::file_exists) continue;
        // Saved because the remove below reuses ec.
        const std::error_code failure = ec;
        fs::remove(kept, ec);  // what a failed copy may have left
        throw fs::filesystem_error("cannot keep a copy of the recovery file", path, kept, failure);
    }
}

namespace {
void note_problem(RecoveredPortfolio& result, const PortfolioError& e) {
    result.problem = e.what();
    result.rule = e.rule();
    result.rule_values = e.values();
}
}  // namespace

// A strict read comes first. Only PortfolioValidationError leads on to the retry below. Allocation
// failures propagate, and every other error ends here with no portfolio.
RecoveredPortfolio build_recovered_portfolio(const Json& portfolio_data) {
    RecoveredPortfolio result;
    try {
        result.portfolio = Portfolio::from_dict(portfolio_data);
        return result;
    } catch (const PortfolioValidationError& e) {
        // Only the message is kept here. It is replaced if the retry fails, and cleared if the
        // rebuilt portfolio validates.
        result.problem = e.what();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const PortfolioError& e) {
        note_problem(result, e);
        return result;
    } catch (const std::exception& e) {
        result.problem = e.what();
        return result;
    }
    // The content breaks a rule: it may be only a parent's actual dates, which are derived.
    // Read without them, every other rule still applies; then they are derived again.
    Json without_derived = portfolio_data;
    JsonDisposer dispose(without_derived);
    static const char* const kChildKeys[] = {"work_packages", "tasks", "activities"};
    // level 0 is projects, whose children are under "work_packages", then "tasks", then
    // "activities". Only items with a non-empty child array lose their actual dates, and only keys
    // already present are set to null. Levels beyond 2 are left alone.
    const std::function<void(Json&, int)> clear = [&clear](Json& items, int level) {
        if (!items.is_array() || level > 2) return;
        for (Json& item : items) {
            if (!item.is_object()) continue;
            const auto children = item.find(kChildKeys[level]);
            if (children == item.end() || !children->is_array() || children->empty()) continue;
            for (const char* key : {"actual_start_date", "actual_end_date"}) {
                if (item.contains(key)) item[key] = nullptr;
            }
            clear(*children, level + 1);
        }
    };
    if (const auto projects = without_derived.find("projects"); projects != without_derived.end()) {
        clear(*projects, 0);
    }
    std::unique_ptr<Portfolio> lenient;
    try {
        lenient = Portfolio::from_dict(without_derived);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const PortfolioError& e) {
        note_problem(result, e);  // a rule that the roll-up does not decide
        return result;
    } catch (const std::exception& e) {
        result.problem = e.what();
        return result;
    }
    // The cleared dates are derived again before validation.
    lenient->make_consistent();
    try {
        lenient->validate();
        // The rebuilt portfolio passes, so the strict read's message no longer applies.
        result.problem.clear();
    } catch (const PortfolioError& e) {
        note_problem(result, e);
    }
    // Returned even when validation still failed, with that rule in problem.
    result.portfolio = std::move(lenient);
    return result;
}

void RecoveryStore::save(const Portfolio& portfolio, bool dirty) const {
    // Stores the portfolio's own save_location and the current instant in UTC.
    write(portfolio, portfolio.save_location, dirty, utc_iso_timestamp(now()));
}

void RecoveryStore::write(const Portfolio& portfolio, const std::optional<std::string>& original_path, bool dirty,
                          const std::string& saved_at) const {
    // Creating folders that already exist does nothing. A failure throws before anything is
    // written.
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

RecoveryWriter::~RecoveryWriter() {
    {
        const std::lock_guard lock(_mutex);
        // Set under the lock, so run's wait predicate sees it.
        _stopping = true;
    }
    _wake.notify_one();
    // run returns only when no job waits, so the waiting job is written before the join returns.
    _thread.join();
}

void RecoveryWriter::submit(RecoveryJob job) {
    {
        const std::lock_guard lock(_mutex);
        // Replaces a job the writer has not taken yet; a job already being written is not
        // affected.
        _pending = std::move(job);
    }
    _wake.notify_one();
}

bool RecoveryWriter::last_write_failed() {
    const std::lock_guard lock(_mutex);
    return _last_failed;
}

void RecoveryWriter::wait() {
    std::unique_lock lock(_mutex);
    // Woken by run once a write ends with no newer job waiting.
    _idle.wait(lock, [this] { return !_pending && !_writing; });
}

void RecoveryWriter::run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _pending || _stopping; });
        // A waiting job is taken even while stopping, so stopping never drops it.
        if (!_pending) return;  // stopping with nothing left to write
        std::optional<RecoveryJob> job = std::move(_pending);
        _pending.reset();
        // Set before unlocking so that wait() cannot see the writer as idle between taking the job
        // and writing it.
        _writing = true;
        // The lock is released for the write, so submit and the others never wait for the disk.
        lock.unlock();
        bool failed = false;
        try {
            const std::unique_ptr<Portfolio> portfolio = build_portfolio(*job->portfolio);
            // The job carries its own store copy, so the write uses the paths as they were at
            // submission.
            job->store.write(*portfolio, job->original_path, job->dirty, job->saved_at);
        } catch (const std::exception& e) {
            failed = true;
            // Called on this thread without the lock held; only std::exception is caught here.
            if (_report) _report(e.what());
        }
        // The records go here, off the interface thread, when this was their last holder.
        job.reset();
        lock.lock();
        // Holds the outcome of the write that just ended, overwriting an earlier one.
        _last_failed = failed;
        _writing = false;
        // When a newer job arrived during the write, the loop takes it at once without waiting,
        // and no idle notice is sent in between.
        if (!_pending) _idle.notify_all();
    }
}

}  // namespace tallyloom
