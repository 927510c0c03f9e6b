/*
 * Tells whether a watched file on disk still matches what the program last knew, by comparing the
 * size and hash of a FileFingerprint. check_disk makes that one comparison. FileWatchState keeps
 * the path, the known fingerprint, the changed version already offered for reload and whether a
 * missing file was already reported, so on_disk_change raises each event once. watch resets all of
 * this for a new file and forget clears it. Until watch is called, every check reports the file as
 * the same.
 */
#include "file_watch.hpp"

#include <filesystem>
#include <new>
#include <system_error>

#include "path_util.hpp"

namespace fs = std::filesystem;

namespace tallyloom {

DiskCheck check_disk(const fs::path& file, const FileFingerprint& known) {
    if (!stat_file(file)) return {DiskState::missing, std::nullopt};
    FileFingerprint now;
    try {
        now = fingerprint_file(file);
    } catch (const fs::filesystem_error& e) {
        // Gone between the look and the read.
        if (e.code() == std::errc::no_such_file_or_directory) return {DiskState::missing, std::nullopt};
        throw;
    }
    // Only size and hash are compared, so a file rewritten with identical bytes counts as the
    // same.
    const bool same = now.size == known.size && now.hash == known.hash;
    return {same ? DiskState::same : DiskState::changed, now};
}

ReadPortfolio read_portfolio_settled(const std::string& filename, SettledReadOptions options) {
    // Made up front, while there is memory to describe it; as Portfolio::load_from_json.
    const fs::filesystem_error out_of_memory("not enough memory to read the file", utf8_path(filename),
                                             std::make_error_code(std::errc::not_enough_memory));
    // Replaces any limits the caller passed in `options`.
    options.limits = portfolio_read_limits();
    ReadPortfolio result;
    try {
        result.fingerprint = read_settled(
            utf8_path(filename), [&](std::string_view bytes) { result.portfolio = read_portfolio_text(bytes); },
            options);
    } catch (const std::bad_alloc&) {
        // An allocation failure while reading or parsing is raised as a filesystem_error, the same
        // type as the read's other failures.
        throw out_of_memory;
    }
    return result;
}

void FileWatchState::watch(std::string path, const FileFingerprint& fingerprint) {
    path_ = std::move(path);
    known_ = fingerprint;
    offered_.reset();
    missing_reported_ = false;
}

void FileWatchState::forget() {
    path_.clear();
    known_.reset();
    offered_.reset();
    missing_reported_ = false;
}

DiskState FileWatchState::check() {
    if (!known_) return DiskState::same;
    const DiskCheck disk = check_disk(utf8_path(path_), *known_);
    // Refreshing the fingerprint on a match keeps later checks against the newest version; a
    // changed or missing file leaves the known one in place.
    if (disk.state == DiskState::same) known_ = disk.now;
    return disk.state;
}

DiskState FileWatchState::check_before_save(const std::string& path) {
    // With no file watched, or a save to a different file, there is nothing to compare, and the
    // save goes ahead as same.
    if (!known_ || !same_file_path(utf8_path(path), utf8_path(path_))) return DiskState::same;
    return check();
}

FileWatchState::Reaction FileWatchState::on_disk_change(bool unsaved_changes) {
    if (!known_) return Reaction::none;
    const DiskCheck disk = check_disk(utf8_path(path_), *known_);
    switch (disk.state) {
        case DiskState::same:
            known_ = disk.now;
            missing_reported_ = false;
            return Reaction::none;
        case DiskState::missing:
            // Reported once; the flag is cleared only when the file is seen again, same or
            // changed.
            if (missing_reported_) return Reaction::none;
            missing_reported_ = true;
            return Reaction::report_missing;
        case DiskState::changed:
            missing_reported_ = false;
            // Without unsaved edits, the changed file is reloaded without asking.
            if (!unsaved_changes) return Reaction::reload;
            // A version already offered is not offered again; a later change with different bytes
            // is.
            if (offered_ && offered_->size == disk.now->size && offered_->hash == disk.now->hash)
                return Reaction::none;
            offered_ = disk.now;
            return Reaction::offer_reload;
    }
    // Reached only for a DiskState value outside the three cases.
    return Reaction::none;
}

}  // namespace tallyloom
