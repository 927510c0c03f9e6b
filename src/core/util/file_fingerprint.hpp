#pragma once
// What a file was when the program last read or wrote it, to tell later whether another
// program has changed it since: its size, its modification time and a hash of its bytes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tallyloom {

// What the file system tells about a plain file without reading it.
struct FileStat {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // modification time, nanoseconds on the file system's clock
    std::int64_t changed_ns = 0;   // status change time (POSIX ctime), 0 where there is none
    std::uint64_t device = 0;      // the file's identity: a file renamed over it is another
    std::uint64_t inode = 0;       // one (0 where the system does not tell)

    bool operator==(const FileStat&) const = default;
};

// A file as read or written: equal fingerprints mean equal bytes (up to the hash).
struct FileFingerprint {
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;  // as in FileStat
    std::uint64_t hash = 0;        // hash64 of the bytes

    bool operator==(const FileFingerprint&) const = default;
};

// The plain file at `file` (links followed), or nullopt when there is none: missing, a
// dangling link, or something else (a folder) in its place. Other failures (no
// permission to look) throw std::filesystem::filesystem_error.
std::optional<FileStat> stat_file(const std::filesystem::path& file);

// The fingerprint of `bytes` read from a file whose state was `stat`.
FileFingerprint fingerprint_of(const FileStat& stat, std::string_view bytes);

// Reads the file in pieces (never whole in memory) and gives its fingerprint. Throws
// std::filesystem::filesystem_error, also when it is missing or not a plain file.
FileFingerprint fingerprint_file(const std::filesystem::path& file);

}  // namespace tallyloom
