#include "file_io.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <new>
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
#include <sys/mman.h>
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

namespace {

void check_plain_file(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec) throw fs::filesystem_error("cannot read file", p, ec);
    if (fs::is_directory(st)) throw_errno("cannot read file", p, EISDIR);
    // A pipe or a device could block for ever or never end: only plain files are read.
    if (!fs::is_regular_file(st)) throw_errno("not a regular file", p, EINVAL);
}

#ifndef _WIN32
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

// Opens a plain file for reading; returns its descriptor and its size.
int open_plain_file(const fs::path& p, std::size_t& size) {
    check_plain_file(p);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno("cannot open file", p, errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        throw_errno("cannot read file", p, err);
    }
    // The file may have been replaced since it was looked at.
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw_errno("not a regular file", p, EINVAL);
    }
    size = static_cast<std::size_t>(info.st_size);
    return fd;
}

// Reads into `into` until it is full or the file ends; returns the bytes read.
std::size_t read_into(int fd, char* into, std::size_t room, const fs::path& p) {
    std::size_t filled = 0;
    while (filled < room) {
        const ssize_t n = ::read(fd, into + filled, room - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("read failed", p, errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

// Appends whatever is left of the file to `bytes` (a file that grew while it was read).
void read_rest(int fd, std::string& bytes, const fs::path& p) {
    char more[4096];
    while (const std::size_t n = read_into(fd, more, sizeof more, p)) bytes.append(more, n);
}
#endif

}  // namespace

std::string read_file_bytes(const fs::path& p) {
#ifdef _WIN32
    check_plain_file(p);
    std::error_code ec;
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
    std::size_t size = 0;
    const FdCloser file{open_plain_file(p, size)};
    // The whole file in one read into a buffer of its size.
    std::string bytes(size, '\0');
    bytes.resize(read_into(file.fd, bytes.data(), size, p));
    if (bytes.size() == size) read_rest(file.fd, bytes, p);
    return bytes;
#endif
}

FileBytes::FileBytes(const fs::path& file) {
#ifndef _WIN32
    // Memory for a large file comes straight from the system in 2 MiB pages: a few
    // mappings instead of one per 4 KiB page, and nothing to clear before the read,
    // which for a file of megabytes costs more than reading it.
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    std::size_t size = 0;
    const FdCloser fd{open_plain_file(file, size)};
    if (size >= kLargePage / 2) {
        // Room for one more byte, to see the end of the file in the same read.
        const std::size_t room = (size + 1 + kLargePage - 1) / kLargePage * kLargePage;
        const std::size_t mapped = room + kLargePage;
        void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        mapping_ = base;
        mapped_ = mapped;
        const auto at = reinterpret_cast<std::uintptr_t>(base);
        char* aligned = reinterpret_cast<char*>((at + kLargePage - 1) / kLargePage * kLargePage);
        ::madvise(aligned, room, MADV_HUGEPAGE);  // only advice: small pages work too
        // A constructor that throws gets no destructor call: the memory is let go here.
        try {
            size_ = read_into(fd.fd, aligned, room, file);
            data_ = aligned;
            if (size_ < room) return;
            // The file grew past the room: carry on in an ordinary buffer.
            small_.assign(aligned, size_);
        } catch (...) {
            release();
            throw;
        }
        release();
        read_rest(fd.fd, small_, file);
    } else {
        small_.resize(size);
        small_.resize(read_into(fd.fd, small_.data(), size, file));
        if (small_.size() == size) read_rest(fd.fd, small_, file);
    }
#else
    small_ = read_file_bytes(file);
#endif
    data_ = small_.data();
    size_ = small_.size();
}

FileBytes::~FileBytes() { release(); }

void FileBytes::release() noexcept {
#ifndef _WIN32
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
#endif
    mapping_ = nullptr;
    mapped_ = 0;
}

AtomicFileWriter::AtomicFileWriter(const fs::path& link_or_file) : dest_(final_link_target(link_or_file)) {
    folder_ = dest_.parent_path();
    if (folder_.empty()) folder_ = ".";
    std::string base = ".";
    base += path_utf8(dest_.filename());
    base += '.';
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tmp_ = folder_ / utf8_path(base + random_suffix() + ".tmp");
#ifdef _WIN32
        fd_ = ::_wopen(tmp_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
#endif
        if (fd_ < 0 && errno != EEXIST) throw_errno("cannot create temporary file", tmp_, errno);
    }
    if (fd_ < 0) throw_errno("cannot create temporary file", tmp_, EEXIST);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (committed_) return;
#ifdef _WIN32
    if (fd_ >= 0) ::_close(fd_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
    std::error_code ec;
    fs::remove(tmp_, ec);
}

void AtomicFileWriter::write(std::string_view bytes) {
#ifdef _WIN32
    if (::_write(fd_, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
        throw_errno("write failed", tmp_, errno);
#else
    write_all(fd_, bytes, tmp_);
#endif
}

void AtomicFileWriter::commit() {
#ifdef _WIN32
    if (::_commit(fd_) != 0) throw_errno("flush failed", tmp_, errno);
    ::_close(fd_);
    fd_ = -1;
    if (!MoveFileExW(tmp_.c_str(), dest_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw fs::filesystem_error("replace failed", tmp_, dest_,
                                   std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    committed_ = true;
#else
    if (::fsync(fd_) != 0) throw_errno("fsync failed", tmp_, errno);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) throw_errno("close failed", tmp_, errno);
    if (::rename(tmp_.c_str(), dest_.c_str()) != 0) throw_errno("replace failed", dest_, errno);
    committed_ = true;
    // The destination is replaced from here on. A failed folder sync is still reported,
    // so that the user saves again rather than trust a name that may not survive.
    sync_folder(folder_);
#endif
    remove_old_leftovers(folder_, dest_);
}

void write_file_atomically(const fs::path& link_or_file, std::string_view bytes) {
    AtomicFileWriter file(link_or_file);
    file.write(bytes);
    file.commit();
}

}  // namespace tallyloom
