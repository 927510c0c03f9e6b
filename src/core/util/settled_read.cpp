/*
 * Reads a file again and again until a read is known to be whole, then hands the bytes to use.
 * Each attempt takes a stat before and after the read and discards the bytes when the two differ.
 * The flags changed, gone and previous carry what was last seen across attempts, so a file that
 * changed once must give two matching reads before use is called.
 */
#include "settled_read.hpp"

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

bool is_missing(const fs::filesystem_error& e) {
    return e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory;
}

[[noreturn]] void throw_missing(const fs::path& file) {
    throw fs::filesystem_error("cannot open file", file, std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

FileUnsettledError::FileUnsettledError(const fs::path& file)
    : fs::filesystem_error("the file kept changing while it was read", file,
                           std::make_error_code(std::errc::device_or_resource_busy)) {}

FileFingerprint read_settled(const fs::path& file, const std::function<void(std::string_view)>& use,
                             const SettledReadOptions& options) {
    const auto pause = [&] {
        if (options.wait) options.wait(options.pause);
        else std::this_thread::sleep_for(options.pause);
    };
    // After a change was seen: the last whole read, which the next one has to match.
    bool changed = false;
    std::optional<std::pair<FileStat, FileFingerprint>> previous;
    bool gone = false;    // the file was away at the latest look
    bool paused = false;  // the pause before this attempt is spent already
    for (int attempt = 0; attempt < options.attempts; ++attempt) {
        // Skipped when the catch block for use has already paused before this attempt.
        if (attempt > 0 && !paused) pause();
        paused = false;
        const std::optional<FileStat> before = stat_file(file);
        if (!before) {
            // A file missing at the first look fails at once; one missing later counts as a change
            // to wait out.
            if (attempt == 0) throw_missing(file);
            changed = gone = true;
            previous.reset();
            continue;
        }
        gone = false;

        // mapped and owned back bytes, so they live until use has returned.
        std::optional<FileBytes> mapped;
        std::string owned;
        std::string_view bytes;
        try {
            if (options.read) {
                owned = options.read(file);
                bytes = owned;
            } else {
                mapped.emplace(file, options.limits);
                bytes = mapped->view();
            }
        } catch (const fs::filesystem_error& e) {
            // Only a missing file is waited for; every other read error is passed on.
            if (!is_missing(e)) throw;
            changed = gone = true;  // taken away between the look and the read
            previous.reset();
            continue;
        }

        const std::optional<FileStat> after = stat_file(file);
        if (!after || *after != *before || bytes.size() != after->size) {
            changed = true;
            previous.reset();
            continue;
        }
        const FileFingerprint fingerprint = fingerprint_of(*after, bytes);
        // Example: attempt 0 sees the stats differ, attempt 1 reads cleanly and is stored, and
        // attempt 2 matches it, so its bytes go to use.
        if (changed && !(previous && previous->first == *after && previous->second == fingerprint)) {
            previous.emplace(*after, fingerprint);
            continue;
        }

        try {
            use(bytes);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // A writer that paused half-way looks like a settled file with bad content.
            if (attempt + 1 >= options.attempts) throw;
            pause();
            paused = true;
            const std::optional<FileStat> now = stat_file(file);
            // The file stands as it was read, so the error from use is rethrown as is.
            if (now && *now == *after) throw;
            changed = true;
            previous.reset();
            continue;
        }
        return fingerprint;
    }
    // With attempts of 0 or less the loop never runs, and this ends in FileUnsettledError.
    if (gone) throw_missing(file);
    throw FileUnsettledError(file);
}

}  // namespace tallyloom
