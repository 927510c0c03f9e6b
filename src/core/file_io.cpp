#include "file_io.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <system_error>

#include "path_util.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

[[noreturn]] void throw_errno(const std::string& what, const fs::path& p, int err) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Draws the eight random characters of a temporary file name.
std::string random_suffix() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string s(8, '\0');
    for (char& c : s) c = alphabet[pick(rng)];
    return s;
}

#ifndef _WIN32
void write_all(int fd, std::string_view bytes, const fs::path& p) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("write failed", p, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}
#endif

constexpr std::size_t kRandomPartLength = 8;
constexpr const char* kTempExtension = ".tmp";
constexpr auto kLeftoverAge = std::chrono::hours(1);

// True for the name of a temporary file that a save to `file_name` creates:
// "." file_name "." eight characters of [a-z0-9_] ".tmp".
bool is_temporary_name_of(const std::string& name, const std::string& file_name) {
    const std::string prefix = "." + file_name + ".";
    const std::string suffix = kTempExtension;
    if (name.size() != prefix.size() + kRandomPartLength + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + kRandomPartLength; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// Removes the temporary files that interrupted saves of this destination left behind.
// Only files older than an hour go, so a save still running elsewhere keeps its own.
// Best effort: the save itself has already succeeded.
void remove_old_leftovers(const fs::path& folder, const fs::path& dest) {
    const std::string file_name = path_utf8(dest.filename());
    const auto limit = fs::file_time_type::clock::now() - kLeftoverAge;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        if (!is_temporary_name_of(path_utf8(entry.filename()), file_name)) continue;
        std::error_code entry_ec;
        // Never follow a link: only plain files that a save could have made are removed.
        if (!fs::is_regular_file(fs::symlink_status(entry, entry_ec))) continue;
        const auto written = fs::last_write_time(entry, entry_ec);
        if (entry_ec || written > limit) continue;
        fs::remove(entry, entry_ec);
    }
}

#ifndef _WIN32
// Forces the folder's entries to the device, so that a power cut after a save cannot bring
// back the old name. File systems that cannot sync a folder say EINVAL; that is no failure.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // a folder we may write but not read: nothing more can be done
    const int synced = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (synced != 0 && err != EINVAL && err != ENOTSUP) throw_errno("folder sync failed", folder, err);
}
#endif

}  // namespace

fs::path final_link_target(const fs::path& file) {
    // The same limit as the system's own path resolution.
    constexpr int kMaxLinks = 40;
    fs::path current = file;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(current, ec);
        if (ec || !fs::is_symlink(st)) return current;  // a missing file is written where it is
        const fs::path target = fs::read_symlink(current);
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    throw_errno("too many levels of symbolic links", file, ELOOP);
}

std::string read_file_bytes(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec) throw fs::filesystem_error("cannot read file", p, ec);
    if (fs::is_directory(st)) throw_errno("cannot read file", p, EISDIR);
    // A pipe or a device could block for ever or never end: only plain files are read.
    if (!fs::is_regular_file(st)) throw_errno("not a regular file", p, EINVAL);
#ifdef _WIN32
    errno = 0;
    std::ifstream in(p, std::ios::binary);
    if (!in) throw_errno("cannot open file", p, errno != 0 ? errno : ENOENT);
    // With badbit among the exceptions the stream passes on what went wrong (running out
    // of memory included) instead of stopping quietly and handing back part of the file.
    in.exceptions(std::ios::badbit);
    std::string bytes;
    try {
        if (const std::uintmax_t size = fs::file_size(p, ec); !ec) bytes.reserve(size);
        char chunk[64 * 1024];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        }
    } catch (const std::ios_base::failure&) {
        throw_errno("read failed", p, EIO);
    }
    return bytes;
#else
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno("cannot open file", p, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw_errno("cannot read file", p, errno);
    if (!S_ISREG(info.st_mode)) throw_errno("not a regular file", p, EINVAL);
    // The whole file in one read into a buffer of its size; a file that grows meanwhile
    // is read on to its end.
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    char more[4096];
    for (;;) {
        const bool within = filled < bytes.size();
        char* into = within ? bytes.data() + filled : more;
        const std::size_t room = within ? bytes.size() - filled : sizeof more;
        const ssize_t n = ::read(fd, into, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("read failed", p, errno);
        }
        if (n == 0) break;
        if (within) {
            filled += static_cast<std::size_t>(n);
        } else {
            bytes.append(more, static_cast<std::size_t>(n));
            filled = bytes.size();
        }
    }
    bytes.resize(filled);
    return bytes;
#endif
}

void write_file_atomically(const fs::path& link_or_file, std::string_view bytes) {
    const fs::path dest = final_link_target(link_or_file);
    fs::path folder = dest.parent_path();
    if (folder.empty()) folder = ".";
    const std::string base = "." + path_utf8(dest.filename()) + ".";
    fs::path tmp;
#ifdef _WIN32
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = folder / utf8_path(base + random_suffix() + ".tmp");
        fd = ::_wopen(tmp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) throw_errno("cannot create temporary file", tmp, errno);
    }
    if (fd < 0) throw_errno("cannot create temporary file", tmp, EEXIST);
    try {
        if (::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
            throw_errno("write failed", tmp, errno);
        if (::_commit(fd) != 0) throw_errno("flush failed", tmp, errno);
        ::_close(fd);
        fd = -1;
        if (!MoveFileExW(tmp.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw fs::filesystem_error("replace failed", tmp, dest,
                                       std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    } catch (...) {
        if (fd >= 0) ::_close(fd);
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
#else
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = folder / utf8_path(base + random_suffix() + ".tmp");
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) throw_errno("cannot create temporary file", tmp, errno);
    }
    if (fd < 0) throw_errno("cannot create temporary file", tmp, EEXIST);
    try {
        write_all(fd, bytes, tmp);
        if (::fsync(fd) != 0) throw_errno("fsync failed", tmp, errno);
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0) throw_errno("close failed", tmp, errno);
        if (::rename(tmp.c_str(), dest.c_str()) != 0) throw_errno("replace failed", dest, errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
    // The destination is replaced from here on. A failed folder sync is still reported,
    // so that the user saves again rather than trust a name that may not survive.
    sync_folder(folder);
#endif
    remove_old_leftovers(folder, dest);
}

}  // namespace tallyloom
