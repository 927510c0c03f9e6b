#include "file_io.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <new>
#include <random>
#include <string_view>
#include <system_error>

#include "path_util.hpp"
#include "text_util.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tallyloom {

// ---- error codes --------------------------------------------------------------------------

namespace {

class FileErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "tallyloom file"; }
    std::string message(int code) const override {
        switch (static_cast<FileError>(code)) {
            case FileError::not_a_regular_file:
                return "not a regular file";
        }
        return "unknown file error";
    }
};

}  // namespace

const std::error_category& file_error_category() {
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError e) { return {static_cast<int>(e), file_error_category()}; }

FileTooLargeError::FileTooLargeError(const fs::path& file, std::uint64_t limit)
    : fs::filesystem_error("the file is larger than the " + byte_size_text(limit) + " this program reads", file,
                           std::make_error_code(std::errc::file_too_large)),
      limit_(limit) {}

namespace {

[[noreturn]] void throw_errno(const std::string& what, const fs::path& p, int err) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

[[noreturn]] void throw_not_regular(const std::string& what, const fs::path& p) {
    throw fs::filesystem_error(what, p, make_error_code(FileError::not_a_regular_file));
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

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};
#endif

constexpr std::size_t kRandomPartLength = 8;
constexpr const char* kTempExtension = ".tmp";
// Where locks cannot tell whether a temporary file's writer is still at work, a file
// this old is taken as left behind.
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

bool is_old_leftover(const fs::path& entry) {
    std::error_code ec;
    const auto written = fs::last_write_time(entry, ec);
    return !ec && written <= fs::file_time_type::clock::now() - kLeftoverAge;
}

#ifndef _WIN32
// Removes one temporary file when its writer is gone. A writer holds a lock on its
// temporary file from just after creating it until it is renamed or removed, so a file
// that can be locked here has no writer left.
void remove_if_abandoned(const fs::path& entry) {
    // Never follow a link: only plain files that a save could have made are removed.
    const int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    const FdCloser closer{fd};
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return;  // still being written
        // A file system without locks: only age tells.
        if (is_old_leftover(entry)) ::unlink(entry.c_str());
        return;
    }
    // Only the file that was locked goes, not one that took its name meanwhile.
    struct stat named {};
    if (::lstat(entry.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) return;
    ::unlink(entry.c_str());
}
#endif

// Removes the temporary files that interrupted saves of this destination left behind,
// leaving those that another save is still writing. Best effort: the save itself has
// already succeeded.
void remove_leftovers(const fs::path& folder, const fs::path& dest) {
    const std::string file_name = path_utf8(dest.filename());
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path entry = it->path();
        if (!is_temporary_name_of(path_utf8(entry.filename()), file_name)) continue;
#ifdef _WIN32
        // No advisory locks here: files older than an hour are taken as left behind.
        std::error_code entry_ec;
        if (!fs::is_regular_file(fs::symlink_status(entry, entry_ec)) || !is_old_leftover(entry)) continue;
        fs::remove(entry, entry_ec);
#else
        remove_if_abandoned(entry);
#endif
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

// The process's file-creation mask, read without changing it where the system tells it.
mode_t process_umask() {
#ifdef __linux__
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
#endif
    // Setting it is the only other way to read it; a strict mask stands in meanwhile.
    static std::mutex guard;
    const std::lock_guard lock(guard);
    const mode_t mask = ::umask(0077);
    ::umask(mask);
    return mask;
}

// The permissions the temporary file takes before it replaces `dest`.
mode_t replaced_file_mode(const fs::path& dest, ReplacedFileMode mode) {
    if (mode == ReplacedFileMode::owner_only) return S_IRUSR | S_IWUSR;
    struct stat existing {};
    if (::stat(dest.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        return existing.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
    return (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH) & ~process_umask();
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

std::string_view without_byte_order_mark(std::string_view bytes) {
    return bytes.substr(0, 3) == "\xEF\xBB\xBF" ? bytes.substr(3) : bytes;
}

namespace {

void check_plain_file(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec) throw fs::filesystem_error("cannot read file", p, ec);
    if (fs::is_directory(st)) throw_errno("cannot read file", p, EISDIR);
    // A pipe or a device could block for ever or never end: only plain files are read.
    if (!fs::is_regular_file(st)) throw_not_regular("cannot read file", p);
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


// The size limits of a read, judged before anything is read.
void check_size(const fs::path& p, std::uint64_t size, const ReadLimits& limits) {
    if (size > limits.max_bytes) throw FileTooLargeError(p, limits.max_bytes);
    if (limits.within_available_memory) {
        if (const auto available = available_memory(); available && size > *available)
            throw_errno("the file is larger than the memory available", p, ENOMEM);
    }
}

#ifndef _WIN32
// Opens a plain file for reading within the limits; returns its descriptor and its size.
int open_plain_file(const fs::path& p, std::size_t& size, const ReadLimits& limits) {
    check_plain_file(p);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno("cannot open file", p, errno);
    FdCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw_errno("cannot read file", p, errno);
    // The file may have been replaced since it was looked at.
    if (!S_ISREG(info.st_mode)) throw_not_regular("cannot read file", p);
    check_size(p, static_cast<std::uint64_t>(info.st_size), limits);
    if (limits.check_first_byte) {
        // Only as far as the first byte that is not white space, in small pieces.
        char piece[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, piece, sizeof piece, at);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw_errno("read failed", p, errno);
            }
            if (n == 0) break;
            const char* end = piece + n;
            std::string_view view(piece, static_cast<std::size_t>(n));
            if (at == 0 && limits.byte_order_mark_allowed) view = without_byte_order_mark(view);
            const char* first = view.data();
            while (first != end && is_json_space(*first)) ++first;
            if (first != end) {
                limits.check_first_byte(*first);
                break;
            }
            at += n;
        }
    }
    size = static_cast<std::size_t>(info.st_size);
    closer.fd = -1;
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
void read_rest(int fd, std::string& bytes, const fs::path& p, const ReadLimits& limits) {
    char more[4096];
    while (const std::size_t n = read_into(fd, more, sizeof more, p)) {
        bytes.append(more, n);
        check_size(p, bytes.size(), limits);
    }
}
#endif

}  // namespace

std::optional<std::uint64_t> available_memory() {
#if defined(_WIN32)
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status)) return status.ullAvailPhys;
    return std::nullopt;
#elif defined(__linux__)
    // The kernel's own estimate of what can be taken without swapping.
    std::ifstream info("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (info >> key >> kib >> unit) {
        if (key == "MemAvailable:") return kib * 1024;
    }
    return std::nullopt;
#elif defined(_SC_AVPHYS_PAGES)
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    return std::nullopt;
#else
    return std::nullopt;
#endif
}

std::string read_file_bytes(const fs::path& p, const ReadLimits& limits) {
#ifdef _WIN32
    check_plain_file(p);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(p, ec);
    if (!ec) check_size(p, size, limits);
    errno = 0;
    std::ifstream in(p, std::ios::binary);
    if (!in) throw_errno("cannot open file", p, errno != 0 ? errno : ENOENT);
    // With badbit among the exceptions the stream passes on what went wrong (running out
    // of memory included) instead of stopping quietly and handing back part of the file.
    in.exceptions(std::ios::badbit);
    std::string bytes;
    try {
        if (!ec) bytes.reserve(size);
        char chunk[64 * 1024];
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
            check_size(p, bytes.size(), limits);
        }
    } catch (const std::ios_base::failure&) {
        throw_errno("read failed", p, EIO);
    }
    if (limits.check_first_byte) {
        const std::string_view text =
            limits.byte_order_mark_allowed ? without_byte_order_mark(bytes) : std::string_view(bytes);
        const auto first = std::find_if(text.begin(), text.end(), [](char c) { return !is_json_space(c); });
        if (first != text.end()) limits.check_first_byte(*first);
    }
    return bytes;
#else
    std::size_t size = 0;
    const FdCloser file{open_plain_file(p, size, limits)};
    // The whole file in one read into a buffer of its size.
    std::string bytes(size, '\0');
    bytes.resize(read_into(file.fd, bytes.data(), size, p));
    if (bytes.size() == size) read_rest(file.fd, bytes, p, limits);
    return bytes;
#endif
}

FileBytes::FileBytes(const fs::path& file, const ReadLimits& limits) {
#ifndef _WIN32
    // Memory for a large file comes straight from the system in 2 MiB pages: a few
    // mappings instead of one per 4 KiB page, and nothing to clear before the read,
    // which for a file of megabytes costs more than reading it.
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    std::size_t size = 0;
    const FdCloser fd{open_plain_file(file, size, limits)};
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
        read_rest(fd.fd, small_, file, limits);
    } else {
        small_.resize(size);
        small_.resize(read_into(fd.fd, small_.data(), size, file));
        if (small_.size() == size) read_rest(fd.fd, small_, file, limits);
    }
#else
    small_ = read_file_bytes(file, limits);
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

// ---- replacing a file ---------------------------------------------------------------------

AtomicFileWriter::AtomicFileWriter(const fs::path& link_or_file, AtomicWriteOptions options)
    : dest_(final_link_target(link_or_file)), options_(options) {
    if (dest_.filename().empty()) throw_errno("no file name", link_or_file, EINVAL);
    // A folder, a device or a pipe is never replaced by a plain file: a link to /dev/null,
    // say, is how a file is switched off, and as the super-user a rename would replace the
    // device itself.
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(dest_, ec);
    if (!ec && fs::exists(existing) && !fs::is_regular_file(existing)) {
        const std::error_code why = fs::is_directory(existing) ? std::make_error_code(std::errc::is_a_directory)
                                                               : make_error_code(FileError::not_a_regular_file);
        if (dest_ == link_or_file) throw fs::filesystem_error("not replaced", dest_, why);
        throw fs::filesystem_error("not replaced", link_or_file, dest_, why);
    }
    folder_ = dest_.parent_path();
    if (folder_.empty()) folder_ = ".";
    std::string base = ".";
    base += path_utf8(dest_.filename());
    base += '.';
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tmp_ = folder_ / utf8_path(base + random_suffix() + kTempExtension);
#ifdef _WIN32
        fd_ = ::_wopen(tmp_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd_ < 0 && errno != EEXIST) throw_errno("cannot create temporary file", tmp_, errno);
#else
        fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd_ < 0) {
            if (errno != EEXIST) throw_errno("cannot create temporary file", tmp_, errno);
            continue;
        }
        // Held until the file is renamed or removed, so that the leftover cleanup of other
        // saves of this file leaves it alone. Without locks on this file system, the
        // cleanup goes by age instead.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A cleanup that came between the creation and the lock took the file for a
        // leftover and removed it: another name is drawn.
        struct stat created {};
        if (::fstat(fd_, &created) == 0 && created.st_nlink == 0) {
            ::close(fd_);
            fd_ = -1;
        }
#endif
    }
    if (fd_ < 0) throw_errno("cannot create temporary file", tmp_, EEXIST);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (committed_) return;
    std::error_code ec;
    fs::remove(tmp_, ec);
#ifdef _WIN32
    if (fd_ >= 0) ::_close(fd_);
#else
    if (fd_ >= 0) ::close(fd_);
#endif
}

void AtomicFileWriter::write(std::string_view bytes) {
    hash_.update(bytes);
#ifdef _WIN32
    if (::_write(fd_, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
        throw_errno("write failed", tmp_, errno);
#else
    write_all(fd_, bytes, tmp_);
#endif
}

void AtomicFileWriter::commit() {
#ifdef _WIN32
    if (options_.durable && ::_commit(fd_) != 0) throw_errno("flush failed", tmp_, errno);
    ::_close(fd_);
    fd_ = -1;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (options_.durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(tmp_.c_str(), dest_.c_str(), flags))
        throw fs::filesystem_error("replace failed", tmp_, dest_,
                                   std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    committed_ = true;
    try {
        if (const std::optional<FileStat> st = stat_file(dest_))
            written_ = FileFingerprint{st->size, st->modified_ns, hash_.digest()};
    } catch (const fs::filesystem_error&) {
        // The file is replaced all the same; only its fingerprint is unknown.
    }
#else
    if (options_.durable && ::fsync(fd_) != 0) throw_errno("fsync failed", tmp_, errno);
    if (::fchmod(fd_, replaced_file_mode(dest_, options_.mode)) != 0) throw_errno("cannot set permissions", tmp_, errno);
    if (::rename(tmp_.c_str(), dest_.c_str()) != 0) throw_errno("replace failed", dest_, errno);
    committed_ = true;
    // From the file itself: whatever stands at the path by now, this is what was written.
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
#ifdef __APPLE__
        const timespec modified = st.st_mtimespec;
#else
        const timespec modified = st.st_mtim;
#endif
        written_ = FileFingerprint{static_cast<std::uint64_t>(st.st_size),
                                   static_cast<std::int64_t>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec,
                                   hash_.digest()};
    }
    // Closing lets the lock go; the bytes are on the device already when they had to be.
    ::close(fd_);
    fd_ = -1;
    // The destination is replaced from here on. A failed folder sync is still reported,
    // so that the user saves again rather than trust a name that may not survive.
    if (options_.durable) sync_folder(folder_);
#endif
    remove_leftovers(folder_, dest_);
}

FileFingerprint write_file_atomically(const fs::path& link_or_file, std::string_view bytes, AtomicWriteOptions options) {
    AtomicFileWriter file(link_or_file, options);
    file.write(bytes);
    file.commit();
    return file.written().value_or(FileFingerprint{bytes.size(), 0, hash64(bytes)});
}

void replace_file_atomically(const fs::path& link_or_file, const std::function<void(const fs::path&)>& write,
                             AtomicWriteOptions options) {
    AtomicFileWriter file(link_or_file, options);
    write(file.temporary_path());
    file.commit();
}

bool is_read_only_file(const fs::path& file) {
    std::error_code ec;
    fs::path target;
    try {
        target = final_link_target(file);
    } catch (const fs::filesystem_error&) {
        return false;  // a loop of links: the save itself says so
    }
    const fs::file_status st = fs::status(target, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((st.permissions() & kWrite) == fs::perms::none) return true;
#ifndef _WIN32
    if (::access(target.c_str(), W_OK) != 0 && errno == EACCES) return true;
#endif
    return false;
}

std::string with_platform_line_endings(std::string text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

}  // namespace tallyloom
