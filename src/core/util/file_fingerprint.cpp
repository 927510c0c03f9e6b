/*
 * Reads a file's size and times and fingerprints its contents. stat_file gives nullopt when the
 * path is missing or is not a plain file, and throws filesystem_error on any other failure.
 * fingerprint_of pairs known metadata with a hash of bytes already in memory, while
 * fingerprint_file streams the file through Hash64 piece by piece. On Windows only size and
 * modification time come from std::filesystem; elsewhere stat also gives change time, device and
 * inode.
 */
#include "file_fingerprint.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include "hash64.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

// One mebibyte read per call, held in a heap buffer rather than on the stack.
constexpr std::size_t kPiece = std::size_t{1} << 20;

[[noreturn]] void throw_errno(const char* what, const fs::path& file, int err) {
    throw fs::filesystem_error(what, file, std::error_code(err, std::generic_category()));
}

#ifndef _WIN32
// Seconds times 10^9 plus the nanoseconds; an int64 holds this for about 292 years either side of
// 1970.
std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

FileStat from_stat(const struct stat& st) {
#ifdef __APPLE__
    const timespec modified = st.st_mtimespec;
    const timespec changed = st.st_ctimespec;
#else
    const timespec modified = st.st_mtim;
    const timespec changed = st.st_ctim;
#endif
    return {static_cast<std::uint64_t>(st.st_size), nanoseconds(modified), nanoseconds(changed),
            static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
#endif

}  // namespace

std::optional<FileStat> stat_file(const fs::path& file) {
#ifdef _WIN32
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("cannot look at file", file, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    FileStat result;
    result.size = fs::file_size(file);
    result.modified_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(fs::last_write_time(file).time_since_epoch()).count();
    return result;
#else
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // ENOTDIR means a part of the path is not a folder, which counts as missing rather than as
        // an error.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw_errno("cannot look at file", file, errno);
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    return from_stat(st);
#endif
}

FileFingerprint fingerprint_of(const FileStat& stat, std::string_view bytes) {
    return {stat.size, stat.modified_ns, hash64(bytes)};
}

FileFingerprint fingerprint_file(const fs::path& file) {
    Hash64 hash;
    const auto piece = std::make_unique<char[]>(kPiece);
#ifdef _WIN32
    const std::optional<FileStat> stat = stat_file(file);
    if (!stat) throw_errno("cannot read file", file, ENOENT);
    std::ifstream in(file, std::ios::binary);
    // ENOENT is reported when the failed open left errno at zero.
    if (!in) throw_errno("cannot open file", file, errno != 0 ? errno : ENOENT);
    std::uint64_t total = 0;
    // Runs while a full piece was read or a short last piece came back; gcount gives the length of
    // either.
    while (in.read(piece.get(), kPiece) || in.gcount() > 0) {
        hash.update({piece.get(), static_cast<std::size_t>(in.gcount())});
        total += static_cast<std::uint64_t>(in.gcount());
    }
    if (in.bad()) throw_errno("read failed", file, EIO);
    // The size is the count of bytes hashed, while the modification time comes from the stat taken
    // before opening.
    return {total, stat->modified_ns, hash.digest()};
#else
    // O_NONBLOCK keeps open from waiting on a FIFO; the fstat check below then refuses anything
    // but a plain file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw_errno("cannot open file", file, errno);
    // Closes the descriptor on every way out, including each throw below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // fstat on the open descriptor describes the file that is actually read, even if the path is
    // replaced in the meantime.
    if (::fstat(fd, &st) != 0) throw_errno("cannot read file", file, errno);
    // A pipe or a device could block or never end.
    if (!S_ISREG(st.st_mode)) throw_errno("not a plain file", file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece.get(), kPiece);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            throw_errno("read failed", file, errno);
        }
        if (n == 0) break;
        hash.update({piece.get(), static_cast<std::size_t>(n)});
        total += static_cast<std::uint64_t>(n);
    }
    // The size of the bytes that were read, which is what the hash stands for.
    return {total, from_stat(st).modified_ns, hash.digest()};
#endif
}

}  // namespace tallyloom
