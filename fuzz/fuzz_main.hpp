#pragma once
// The part every fuzz target shares: a private scratch folder, and a stop with the failed
// property's description when a check fails.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tallyloom::fuzz {

// A folder of this process alone, removed when the process ends normally.
inline const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("tallyloom-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch_folder(), ec);
        });
        return p;
    }();
    return folder;
}

inline void require(const std::string& failure) {
    if (failure.empty()) return;
    std::fprintf(stderr, "property failed: %s\n", failure.c_str());
    std::abort();
}

}  // namespace tallyloom::fuzz
