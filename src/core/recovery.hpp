#pragma once
// The recovery file: the working session (portfolio, its file path and its unsaved flag)
// mirrored into "recovery.json" beside the settings file, so that it can be continued
// after a crash or after closing without saving.
#include <filesystem>
#include <optional>
#include <string>

#include "clock.hpp"
#include "models.hpp"

namespace tallyloom {

inline constexpr int RECOVERY_SCHEMA_VERSION = 1;

// One recovery file that passed the checks of RecoveryStore::load.
struct RecoverySnapshot {
    std::string saved_at;                      // as stored; informative only
    std::optional<std::string> original_path;  // the portfolio's save location then
    bool dirty = false;                        // whether it had unsaved changes then
    Json portfolio_data;                       // dictionary form, not yet validated
};

class RecoveryStore {
public:
    std::filesystem::path directory;
    std::filesystem::path path;

    // Without an explicit file the path is `directory` / "recovery.json".
    explicit RecoveryStore(std::filesystem::path directory,
                           std::optional<std::filesystem::path> file = std::nullopt);

    // Writes the session through "recovery.tmp" and one rename; the portfolio is not
    // validated. Throws std::filesystem::filesystem_error, leaving the previous file intact.
    void save(const Portfolio& portfolio, bool dirty) const;

    // The stored session, or nullopt when the file is missing, unreadable or fails a
    // check. Never throws and never reports anything.
    std::optional<RecoverySnapshot> load() const noexcept;
};

// The instant as "YYYY-MM-DDTHH:MM:SS+00:00" in UTC, cut to whole seconds.
std::string utc_iso_timestamp(TimePoint instant);

}  // namespace tallyloom
