#pragma once
// Reading a file that another program may be writing at that moment (a sync program
// bringing a colleague's version, say): the bytes are used only once the file has stood
// still for a whole read, so that a half-written file is never taken for the file.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "file_fingerprint.hpp"
#include "file_io.hpp"

namespace tallyloom {

struct SettledReadOptions {
    // Reads at most, the first included, before the file counts as never settling.
    int attempts = 10;
    // Between two reads: long enough for a writer to finish a burst.
    std::chrono::milliseconds pause{100};
    // How a pause is spent; by default the thread sleeps. Tests count instead.
    std::function<void(std::chrono::milliseconds)> wait;
    // What a read accepts (file_io.hpp).
    ReadLimits limits;
    // Reads the whole file; by default FileBytes with `limits`. Tests give one that
    // changes the file while it "reads".
    std::function<std::string(const std::filesystem::path&)> read;
};

// The file kept changing through every read.
class FileUnsettledError : public std::filesystem::filesystem_error {
public:
    explicit FileUnsettledError(const std::filesystem::path& file);
};

// Reads `file` and hands its bytes to `use`, once they are the file whole; gives the
// fingerprint of those bytes.
//
// A read counts when the file's size, times and identity were the same before and after
// it and the bytes are as many as its size. Once a change has been seen, one such read is
// not enough: two in a row, a pause apart, must agree. When `use` throws (a file that is
// no valid content), the file is looked at again after a pause: if it has moved on
// meanwhile, it was caught half-written and is read again; if it stands as it was read,
// the error is the file's own and is passed on. std::bad_alloc is passed on at once.
//
// A missing file fails at once with a std::filesystem::filesystem_error; one that goes
// away between reads is waited for like any change. A file that never settles within
// `attempts` reads fails with FileUnsettledError. Other read errors are passed on.
FileFingerprint read_settled(const std::filesystem::path& file, const std::function<void(std::string_view)>& use,
                             const SettledReadOptions& options = {});

}  // namespace tallyloom
