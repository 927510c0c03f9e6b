#pragma once
// The open portfolio file against the disk: another program (a colleague's copy, a sync
// program) may replace it while the program has it open. The window keeps one
// FileWatchState for the open file, asks it whenever the file system reports a change and
// before each save, and reads the file settled (settled_read.hpp) whenever it reads it.
#include <memory>
#include <optional>
#include <string>

#include "file_fingerprint.hpp"
#include "models.hpp"
#include "settled_read.hpp"

namespace tallyloom {

// The file on disk against what was last read or written.
enum class DiskState {
    same,     // the same bytes (a file only touched counts as the same)
    changed,  // other bytes: another program wrote it
    missing,  // nothing there any more: deleted, or moved away
};

struct DiskCheck {
    DiskState state = DiskState::same;
    std::optional<FileFingerprint> now;  // the file as it is, unless missing
};

// Compares the file with `known`: the size first, then the hash of all its bytes, so
// a change of the same size is seen whatever the modification time says. Throws
// std::filesystem::filesystem_error when the file is there but cannot be read.
DiskCheck check_disk(const std::filesystem::path& file, const FileFingerprint& known);

// A portfolio file as read, with the fingerprint of the bytes it was built from.
struct ReadPortfolio {
    std::unique_ptr<Portfolio> portfolio;
    FileFingerprint fingerprint;
};

// Portfolio::load_from_json, reading the file only once it has settled (read_settled):
// never a half-written file, and a file whose content is not a portfolio is looked at
// once more before its error counts. The same errors as load_from_json, and
// FileUnsettledError for a file that never settles. `options.limits` is replaced by the
// portfolio file's own.
ReadPortfolio read_portfolio_settled(const std::string& filename, SettledReadOptions options = {});

// The open file and what it was when the program last read or wrote it.
class FileWatchState {
public:
    // What a change report of the file system calls for.
    enum class Reaction {
        none,            // nothing to do: the same bytes, or a change already offered
        reload,          // no unsaved changes: read the file again
        offer_reload,    // unsaved changes: offer Reload and Keep Mine, once for this version
        report_missing,  // the file went away: say so, once until it comes back
    };

    // The file `path` (path_utf8 bytes) is now open as `fingerprint` (read or written).
    void watch(std::string path, const FileFingerprint& fingerprint);
    // No file is open (a new portfolio, an example, a continued session).
    void forget();

    bool watching() const { return known_.has_value(); }
    const std::string& path() const { return path_; }
    const std::optional<FileFingerprint>& known() const { return known_; }

    // The file on disk against what was last read or written. A file only touched (the
    // same bytes, new times) counts as the same, and its new fingerprint is kept. Not
    // watching: `same`. Throws std::filesystem::filesystem_error for a file that is
    // there and cannot be read.
    DiskState check();

    // Before a save to `path`: the watched file's state when `path` is that file, else
    // `same` (a file the program has not read is not guarded here). `changed` calls for
    // the question Overwrite / Save As / Cancel; `missing` for a save all the same, told.
    DiskState check_before_save(const std::string& path);

    // The file system reported a change of the watched file. A version of the file
    // offered once (offer_reload, then Keep Mine) is not offered again; a newer one is.
    Reaction on_disk_change(bool unsaved_changes);

private:
    std::string path_;
    std::optional<FileFingerprint> known_;
    std::optional<FileFingerprint> offered_;  // the version on disk last offered for reload
    bool missing_reported_ = false;
};

}  // namespace tallyloom
