#pragma once
// Per-user preferences (interface language and font size) in "settings.json", and the
// operating-system queries around them: the per-user folders and the preferred language.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallyloom {

// One set of user preferences, exchanged by value.
struct UserSettings {
    std::string language;  // a loaded language code
    int font_size = 0;     // points

    bool operator==(const UserSettings&) const = default;
};

// A settings file larger than this is taken as damaged without being read (the limit of
// a translation file, far above anything written by hand).
inline constexpr std::uintmax_t MAX_SETTINGS_FILE_BYTES = 16 * 1024 * 1024;

// Reads and writes the settings file. Nothing is kept in memory between calls.
class SettingsStore {
public:
    std::filesystem::path directory;  // the per-user configuration folder
    std::filesystem::path path;       // the settings file in it

    // Without a path the file is "settings.json" in user_config_directory(app_slug); with
    // one, that file is used and its parent folder is the directory.
    explicit SettingsStore(const std::string& app_slug,
                           std::optional<std::filesystem::path> settings_path = std::nullopt);

    // Never fails: anything unusable in the file gives the corresponding default. The
    // defaults themselves are taken as they are.
    UserSettings load(const std::string& default_language, int default_font_size,
                      const std::vector<std::string>& supported_languages) const;

    // Writes the file through a temporary file of its own and one replace (see
    // AtomicFileWriter). Throws std::filesystem::filesystem_error; on failure the previous
    // file is untouched.
    void save(const UserSettings& settings) const;
};

// The per-user configuration folder: a platform base folder followed by `app_slug`.
std::filesystem::path user_config_directory(const std::string& app_slug);

// The folder first offered by the save and export dialogs for a portfolio without a file:
// on Windows the shell's documents folder; on Linux and other XDG desktops the folder
// XDG_DOCUMENTS_DIR of the user's "user-dirs.dirs", when it exists and is not the home
// folder; then "Documents" in the home folder, when it exists; else the home folder.
std::filesystem::path user_documents_directory();

// The folder that `key` (for example "XDG_DOCUMENTS_DIR") names in the text of an
// xdg-user-dirs file ("user-dirs.dirs"): a value "$HOME/..." is taken inside `home`, an
// absolute one as it is, anything else is ignored; the last assignment counts. nullopt
// when the key has no usable assignment. The folder itself is not looked at.
std::optional<std::filesystem::path> xdg_user_directory(const std::string& dirs_text, const std::string& key,
                                                        const std::filesystem::path& home);

// The user's home folder.
std::filesystem::path user_home_directory();

// The system's preferred locale name (for example "de_DE" or "de_DE.UTF-8"), or nullopt.
std::optional<std::string> detected_system_locale();

// The language part of a process locale name: "de_DE.UTF-8" and "de_DE@euro" give
// "de_DE"; "C", "POSIX", "C.UTF-8" and names that do not start with a two- or
// three-letter language give nullopt.
std::optional<std::string> locale_language_part(const std::string& locale_name);

// The locale name ("de_DE", "zh_TW", ...) of a Windows language identifier, or nullopt
// when the identifier is not in the table. Plain data, available on every platform.
std::optional<std::string> windows_language_locale_name(unsigned language_id);

// The loaded language to use by default for a system locale name. Returns one of
// `supported_languages` as spelled there, or "en".
std::string match_supported_language(const std::optional<std::string>& locale_name,
                                     const std::vector<std::string>& supported_languages);

}  // namespace tallyloom
