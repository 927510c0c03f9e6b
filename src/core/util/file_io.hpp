#pragma once
// Whole files: reading one into memory, and replacing one atomically.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "file_fingerprint.hpp"
#include "hash64.hpp"

namespace tallyloom {

// The file that a save to `file` replaces: `file` itself, or, for a symbolic link, the
// end of its chain of links (relative links are taken from the link's folder). Throws
// std::filesystem::filesystem_error for a loop of links.
std::filesystem::path final_link_target(const std::filesystem::path& file);

// What a read accepts, judged before the file is read in full.
struct ReadLimits {
    // A larger file fails with std::errc::file_too_large.
    std::uint64_t max_bytes = UINTMAX_MAX;
    // A file larger than the memory the system has available fails with
    // std::errc::not_enough_memory, instead of being read into swap for minutes.
    bool within_available_memory = false;
    // Called with the first byte that is not JSON white space (not at all for an empty or
    // blank file) before the rest is read; it throws to refuse the file.
    std::function<void(char)> check_first_byte;
    // The reader takes UTF-8 with a byte-order mark: the first byte judged is the one after it.
    bool byte_order_mark_allowed = false;
};

// The bytes after a UTF-8 byte-order mark at the start (as some editors save UTF-8
// text), or all of them when there is none.
std::string_view without_byte_order_mark(std::string_view bytes);

// A file over ReadLimits::max_bytes; the error code is std::errc::file_too_large.
class FileTooLargeError : public std::filesystem::filesystem_error {
public:
    FileTooLargeError(const std::filesystem::path& file, std::uint64_t limit);
    std::uint64_t limit() const noexcept { return limit_; }

private:
    std::uint64_t limit_;
};

// Reads a whole plain file; throws std::filesystem::filesystem_error (also for a folder,
// a pipe or a device, and for a file beyond the limits).
std::string read_file_bytes(const std::filesystem::path& file, const ReadLimits& limits = {});

// The memory the system can still give this program without swapping, in bytes, or
// nullopt where that cannot be told.
std::optional<std::uint64_t> available_memory();

// A whole plain file in memory for one look, read with the same checks and errors as
// read_file_bytes, or std::bad_alloc. Large files are read into memory taken straight
// from the system in large pages, which makes reading them several times faster.
class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& file, const ReadLimits& limits = {});
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::string_view view() const { return {data_, size_}; }

private:
    void release() noexcept;

    std::string small_;  // the bytes of a small file
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;  // the memory of a large file
    std::size_t mapped_ = 0;
};

// How a replaced file's permissions are chosen.
enum class ReplacedFileMode {
    // A file that was there keeps its permissions; a new one gets what the process's
    // umask gives (0666 & ~umask), as any file the user's programs create.
    keep_or_default,
    // Readable and writable by its owner only (0600), whatever the file had before.
    owner_only,
};

struct AtomicWriteOptions {
    ReplacedFileMode mode = ReplacedFileMode::keep_or_default;
    // Forces the bytes to the device before the replace and the folder after it.
    bool durable = true;
};

// A file replaced atomically. The bytes go to a fresh, exclusively created, owner-only
// temporary file beside the destination (beside the final target when the destination is
// a symbolic link, which stays one), named "." + file name + "." + eight random
// characters + ".tmp", so that two writers of one file never share a temporary file.
// While it is being written the writer holds a lock on it; commit() gives it the
// destination's permissions, renames it over the destination, and then removes this
// destination's temporary files whose writers are gone (interrupted saves), leaving those
// that another writer still holds. A destination that exists and is not a regular file
// (a folder, a device, a pipe, also at the end of a link) is refused before anything is
// written. Until commit() succeeds the destination is untouched, and the temporary file
// goes with the writer. Every failure is a std::filesystem::filesystem_error.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& link_or_file, AtomicWriteOptions options = {});
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    // For writers that take a file name rather than bytes (the workbook library): the
    // temporary file, which they may truncate and fill by name before commit().
    const std::filesystem::path& temporary_path() const { return tmp_; }
    void commit();
    // After commit(): the replaced file as this writer left it, its size and times from
    // the file itself and the hash of the bytes given to write(), so that a later look can
    // tell whether another program changed it since.
    const std::optional<FileFingerprint>& written() const { return written_; }

private:
    std::filesystem::path dest_;
    std::filesystem::path folder_;
    std::filesystem::path tmp_;
    AtomicWriteOptions options_;
    int fd_ = -1;
    bool committed_ = false;
    Hash64 hash_;
    std::optional<FileFingerprint> written_;
};

// The whole of `bytes` written through an AtomicFileWriter; gives the written file's
// fingerprint.
FileFingerprint write_file_atomically(const std::filesystem::path& link_or_file, std::string_view bytes,
                           AtomicWriteOptions options = {});

// The same for a writer that fills a file by name: `write` gets the temporary file's path.
// When `write` or the replace fails, the temporary file is removed and the destination
// is untouched.
void replace_file_atomically(const std::filesystem::path& link_or_file,
                             const std::function<void(const std::filesystem::path&)>& write,
                             AtomicWriteOptions options = {});

// True when `file` (at the end of its links) is a regular file that nobody may write to
// by its permissions (0444, say) or that this process may not write to: replacing it by
// a save is then something to ask about first.
bool is_read_only_file(const std::filesystem::path& file);

// Turns "\n" into the platform's line ending.
std::string with_platform_line_endings(std::string text);

// The error codes of this unit that the system has none for.
enum class FileError {
    not_a_regular_file = 1,  // a folder, device, pipe or socket where a plain file belongs
};
const std::error_category& file_error_category();
std::error_code make_error_code(FileError e);

}  // namespace tallyloom
