#pragma once
// Whole files: reading one into memory, and replacing one atomically and durably.
#include <filesystem>
#include <string>
#include <string_view>

namespace tallyloom {

// The file that a save to `file` replaces: `file` itself, or, for a symbolic link, the
// end of its chain of links (relative links are taken from the link's folder). Throws
// std::filesystem::filesystem_error for a loop of links.
std::filesystem::path final_link_target(const std::filesystem::path& file);

// Reads a whole plain file; throws std::filesystem::filesystem_error (also for a folder,
// a pipe or a device).
std::string read_file_bytes(const std::filesystem::path& file);

// A whole plain file in memory for one look, read with the same checks and errors as
// read_file_bytes, or std::bad_alloc. Large files are read into memory taken straight
// from the system in large pages, which makes reading them several times faster.
class FileBytes {
public:
    explicit FileBytes(const std::filesystem::path& file);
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

// A file replaced atomically and durably. The bytes go to a fresh, exclusively created,
// owner-only temporary file beside the destination (beside the final target when the
// destination is a symbolic link, which stays one); commit() forces them to the device,
// renames the temporary file over the destination and syncs the folder, then removes this
// destination's own temporary files that interrupted saves left more than an hour ago.
// Until commit() succeeds the destination is untouched, and the temporary file goes with
// the writer. Every failure is a std::filesystem::filesystem_error.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& link_or_file);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::string_view bytes);
    void commit();

private:
    std::filesystem::path dest_;
    std::filesystem::path folder_;
    std::filesystem::path tmp_;
    int fd_ = -1;
    bool committed_ = false;
};

// The whole of `bytes` written through an AtomicFileWriter.
void write_file_atomically(const std::filesystem::path& link_or_file, std::string_view bytes);

}  // namespace tallyloom
