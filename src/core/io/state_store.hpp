#pragma once
// How the user left the program, kept in "state.json" beside "settings.json": the recent
// portfolios with the node each one had in focus, and the main window's place, size,
// maximized state and divider. Preferences live in the settings file; this file is only
// memory, so anything wrong with it silently gives the defaults.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "recent_files.hpp"
#include "window_placement.hpp"

namespace tallyloom {

struct UserState {
    RecentFiles recent_files;
    std::optional<WindowGeometry> window;  // none: the window's own default
};

// A state file larger than this is taken as damaged without being read; ten recent files
// with their focus take a few kilobytes.
inline constexpr std::uintmax_t MAX_STATE_FILE_BYTES = 1024 * 1024;

class StateStore {
public:
    std::filesystem::path directory;  // the per-user configuration folder
    std::filesystem::path path;       // the state file in it

    // Without an explicit file the path is `directory` / "state.json".
    explicit StateStore(std::filesystem::path directory, std::optional<std::filesystem::path> file = std::nullopt);

    // Never fails: a missing, unreadable or damaged file gives an empty state, and a part
    // that is unusable (the window's numbers, one recent file) is left out on its own.
    UserState load() const noexcept;

    // Writes the file, readable by its owner only (it names the user's files), through a
    // temporary file of its own and one replace (AtomicFileWriter). Throws
    // std::filesystem::filesystem_error; on failure the previous file is untouched.
    void save(const UserState& state) const;
};

}  // namespace tallyloom
