/*
 * Stores the user's language and font size as a small JSON file and answers the operating-system
 * questions around it: where the home, configuration and documents folders are, and which
 * interface language the system prefers. Each folder lookup goes from platform calls to
 * environment variables to fixed fallbacks, so it returns some path. Language detection yields a
 * raw locale name, which match_supported_language narrows to one of the loaded codes or "en".
 * SettingsStore fixes only the file's path when constructed. load and save each touch the file
 * afresh, and load keeps the given default for any value that is missing or out of range.
 */
#include "settings.hpp"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "file_io.hpp"
#include "models.hpp"
#include "path_util.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

// Inclusive bounds for a loaded font_size; a value outside them keeps the default.
constexpr int kMinFontSize = 6;
constexpr int kMaxFontSize = 72;

// An environment variable as a path, or nullopt when it is unset or empty. Windows
// variables are read as wide text so that non-ASCII user names survive.
std::optional<fs::path> env_path(const char* name) {
#ifdef _WIN32
    // Widens byte by byte, which is right for the ASCII variable names passed in this file.
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = ::_wgetenv(wide.c_str());
#else
    const char* value = std::getenv(name);
#endif
    // An empty value counts as unset, so callers fall through to their next choice.
    if (value == nullptr || *value == 0) return std::nullopt;
    return fs::path(value);
}

// Narrow text on every platform; used only for the locale variables.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == 0) return std::nullopt;
    return std::string(value);
}

// Only A to Z change, so UTF-8 bytes and the current C locale have no effect.
std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The loaded code equal to `name` ignoring case; an exact spelling wins over the others.
std::optional<std::string> find_code_ignoring_case(const std::string& name,
                                                   const std::vector<std::string>& codes) {
    // The exact spelling is tried first. With both "zh_TW" and "ZH_tw" loaded, "ZH_tw" returns
    // itself rather than the first case-insensitive hit.
    if (std::find(codes.begin(), codes.end(), name) != codes.end()) return name;
    const std::string wanted = ascii_lower(name);
    for (const std::string& code : codes) {
        if (ascii_lower(code) == wanted) return code;
    }
    return std::nullopt;
}

bool is_loaded(const std::vector<std::string>& codes, const char* code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Windows language identifiers (primary language | sub-language << 10) of the common
// interface languages.
struct LanguageIdName {
    std::uint16_t id;
    const char* name;
};
// Searched front to back by windows_language_locale_name, so the first entry with a matching
// identifier wins; different identifiers may share one name.
constexpr LanguageIdName kWindowsLanguages[] = {
    {0x0401, "ar_SA"}, {0x0402, "bg_BG"}, {0x0403, "ca_ES"}, {0x0404, "zh_TW"}, {0x0405, "cs_CZ"},
    {0x0406, "da_DK"}, {0x0407, "de_DE"}, {0x0408, "el_GR"}, {0x0409, "en_US"}, {0x040a, "es_ES"},
    {0x040b, "fi_FI"}, {0x040c, "fr_FR"}, {0x040d, "he_IL"}, {0x040e, "hu_HU"}, {0x040f, "is_IS"},
    {0x0410, "it_IT"}, {0x0411, "ja_JP"}, {0x0412, "ko_KR"}, {0x0413, "nl_NL"}, {0x0414, "nb_NO"},
    {0x0415, "pl_PL"}, {0x0416, "pt_BR"}, {0x0417, "rm_CH"}, {0x0418, "ro_RO"}, {0x0419, "ru_RU"},
    {0x041a, "hr_HR"}, {0x041b, "sk_SK"}, {0x041c, "sq_AL"}, {0x041d, "sv_SE"}, {0x041e, "th_TH"},
    {0x041f, "tr_TR"}, {0x0420, "ur_PK"}, {0x0421, "id_ID"}, {0x0422, "uk_UA"}, {0x0423, "be_BY"},
    {0x0424, "sl_SI"}, {0x0425, "et_EE"}, {0x0426, "lv_LV"}, {0x0427, "lt_LT"}, {0x0429, "fa_IR"},
    {0x042a, "vi_VN"}, {0x042b, "hy_AM"}, {0x042c, "az_AZ"}, {0x042d, "eu_ES"}, {0x042f, "mk_MK"},
    {0x0436, "af_ZA"}, {0x0437, "ka_GE"}, {0x0438, "fo_FO"}, {0x0439, "hi_IN"}, {0x043a, "mt_MT"},
    {0x043e, "ms_MY"}, {0x043f, "kk_KZ"}, {0x0440, "ky_KG"}, {0x0441, "sw_KE"}, {0x0443, "uz_UZ"},
    {0x0444, "tt_RU"}, {0x0445, "bn_IN"}, {0x0446, "pa_IN"}, {0x0447, "gu_IN"}, {0x0449, "ta_IN"},
    {0x044a, "te_IN"}, {0x044b, "kn_IN"}, {0x044c, "ml_IN"}, {0x044e, "mr_IN"}, {0x0450, "mn_MN"},
    {0x0452, "cy_GB"}, {0x0453, "km_KH"}, {0x0454, "lo_LA"}, {0x0456, "gl_ES"}, {0x045b, "si_LK"},
    {0x045e, "am_ET"}, {0x0461, "ne_NP"}, {0x0463, "ps_AF"}, {0x0464, "fil_PH"}, {0x046e, "lb_LU"},
    {0x0801, "ar_IQ"}, {0x0804, "zh_CN"}, {0x0807, "de_CH"}, {0x0809, "en_GB"}, {0x080a, "es_MX"},
    {0x080c, "fr_BE"}, {0x0810, "it_CH"}, {0x0813, "nl_BE"}, {0x0814, "nn_NO"}, {0x0816, "pt_PT"},
    {0x081a, "sr_CS"}, {0x081d, "sv_FI"}, {0x0820, "ur_IN"}, {0x082c, "az_AZ"}, {0x083c, "ga_IE"},
    {0x0843, "uz_UZ"}, {0x0c01, "ar_EG"}, {0x0c04, "zh_HK"}, {0x0c07, "de_AT"}, {0x0c09, "en_AU"},
    {0x0c0a, "es_ES"}, {0x0c0c, "fr_CA"}, {0x0c1a, "sr_CS"}, {0x1004, "zh_SG"}, {0x1007, "de_LU"},
    {0x1009, "en_CA"}, {0x100c, "fr_CH"}, {0x101a, "hr_BA"}, {0x1404, "zh_MO"}, {0x1409, "en_NZ"},
    {0x1809, "en_IE"}, {0x1c09, "en_ZA"}, {0x241a, "sr_RS"}, {0x281a, "sr_RS"}, {0x2c0a, "es_AR"},
    {0x4009, "en_IN"},
};

// Step 1 of the locale detection; nothing outside Windows.
std::optional<std::string> platform_interface_locale() {
#ifdef _WIN32
    // An identifier missing from the table gives nullopt, and detected_system_locale goes on to
    // the process locale.
    return windows_language_locale_name(::GetUserDefaultUILanguage());
#else
    return std::nullopt;
#endif
}

// Step 1 of the documents-folder search; nothing outside Windows.
std::optional<fs::path> platform_documents_directory() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH] = {};
    // A success with an empty buffer is treated as no answer.
    if (::SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, buffer) == S_OK && buffer[0] != 0)
        return fs::path(buffer);
#endif
    return std::nullopt;
}

}  // namespace

// ---- folders ------------------------------------------------------------------------------

fs::path user_home_directory() {
#ifdef _WIN32
    // USERPROFILE comes first. Otherwise HOMEDRIVE and HOMEPATH are joined as text, e.g. "C:" and
    // "\Users\me" give "C:\Users\me".
    if (auto profile = env_path("USERPROFILE")) return *profile;
    auto drive = env_path("HOMEDRIVE");
    auto rest = env_path("HOMEPATH");
    if (drive && rest) return fs::path(drive->native() + rest->native());
#else
    // HOME wins over the password database, so a HOME set by the user is honoured.
    if (auto home = env_path("HOME")) return *home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return fs::path(entry->pw_dir);
#endif
    // No home folder at all: the working folder is the only place left.
    return fs::path(".");
}

fs::path user_config_directory(const std::string& app_slug) {
    fs::path base;
#if defined(_WIN32)
    // An empty APPDATA would make the folder relative to the working folder.
    if (auto appdata = env_path("APPDATA")) base = *appdata;
    else base = user_home_directory() / "AppData" / "Roaming";
#elif defined(__APPLE__)
    base = user_home_directory() / "Library" / "Application Support";
#else
    // A set but empty XDG_CONFIG_HOME is ignored, since env_path gives nullopt for it.
    if (auto xdg = env_path("XDG_CONFIG_HOME")) base = *xdg;
    else base = user_home_directory() / ".config";
#endif
    return base / utf8_path(app_slug);
}

// Each line must read: optional blanks, the key, blanks, '=', blanks, and an opening quote. E.g.
// with home /home/me, XDG_DOCUMENTS_DIR="$HOME/Dokumente" gives /home/me/Dokumente.
std::optional<fs::path> xdg_user_directory(const std::string& dirs_text, const std::string& key, const fs::path& home) {
    std::optional<fs::path> found;
    std::istringstream lines(dirs_text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t at = line.find_first_not_of(" \t");
        // A line with a longer key such as "XDG_DOCUMENTS_DIRX" passes this test but fails the '='
        // check below.
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
        at = line.find_first_not_of(" \t", at + key.size());
        if (at == std::string::npos || line[at] != '=') continue;
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line[at] != '"') continue;
        ++at;
        // Only "$HOME/..." and absolute paths are allowed; anything else is ignored.
        fs::path base;
        // $HOME must be followed by '/' or the closing quote, so "$HOMEDIR/x" is skipped. The
        // bound check keeps line[at + 5] inside the string.
        if (line.compare(at, 5, "$HOME") == 0 && (at + 5 < line.size()) && (line[at + 5] == '/' || line[at + 5] == '"')) {
            base = home;
            at += 5;
        } else if (at >= line.size() || line[at] != '/') {
            continue;
        }
        // The value is shell-quoted: a backslash keeps the next character as it is.
        std::string value;
        bool closed = false;
        for (; at < line.size(); ++at) {
            if (line[at] == '\\' && at + 1 < line.size()) {
                value += line[++at];
            } else if (line[at] == '"') {
                closed = true;
                break;
            } else {
                value += line[at];
            }
        }
        // A value with no closing quote is dropped, and an earlier assignment, if any, stays.
        if (!closed) continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        if (base.empty()) {
            found = utf8_path(value);
        } else {
            // After $HOME the value still starts with '/', and joining an absolute part would
            // replace home, so leading slashes are stripped. "$HOME" or "$HOME/" gives home
            // itself.
            const std::size_t rest = value.find_first_not_of('/');
            found = rest == std::string::npos ? base : base / utf8_path(value.substr(rest));
        }
        // Later assignments replace earlier ones, as when the shell reads the file.
    }
    return found;
}

fs::path user_documents_directory() {
    if (auto shell = platform_documents_directory()) return *shell;
    const fs::path home = user_home_directory();
    std::error_code ec;
#if !defined(_WIN32) && !defined(__APPLE__)
    // The desktop's own name for the folder ("~/Dokumente" on a German desktop). A folder
    // set to the home folder itself means the user switched it off.
    const fs::path config = env_path("XDG_CONFIG_HOME").value_or(home / ".config");
    std::string dirs_text;
    try {
        // An empty text makes xdg_user_directory return nullopt, so the fallback below is used.
        dirs_text = read_file_bytes(config / "user-dirs.dirs");
    } catch (...) {
        // No such file, or an unreadable one: the usual folder names apply.
    }
    // ec is shared by both checks; an error in either counts as false, and the XDG answer is
    // passed over.
    if (auto xdg = xdg_user_directory(dirs_text, "XDG_DOCUMENTS_DIR", home);
        xdg && fs::is_directory(*xdg, ec) && !fs::equivalent(*xdg, home, ec))
        return *xdg;
#endif
    // Reached on Windows too when the shell call gave nothing.
    const fs::path documents = home / "Documents";
    if (fs::is_directory(documents, ec)) return documents;
    // The last resort, returned whether or not it exists.
    return home;
}

// ---- system language ----------------------------------------------------------------------

std::optional<std::string> windows_language_locale_name(unsigned language_id) {
    for (const LanguageIdName& entry : kWindowsLanguages) {
        if (entry.id == language_id) return std::string(entry.name);
    }
    return std::nullopt;
}

std::optional<std::string> locale_language_part(const std::string& locale_name) {
    // The encoding and modifier go first: "de_DE.UTF-8" and "sr_RS@latin" give "de_DE" and
    // "sr_RS".
    const std::string name = locale_name.substr(0, locale_name.find_first_of(".@"));
    // A language of two or three letters, then region or script parts of two to eight
    // letters or digits; this also keeps out names such as "C" or macOS's bare "UTF-8".
    std::size_t start = 0;
    // Parts are split at '_' or '-'. The first part must be letters only; later parts may be
    // letters or digits. "es_419" passes, "C" fails on length, and "en_" fails on its empty second
    // part.
    for (bool first = true;; first = false) {
        std::size_t end = name.find_first_of("_-", start);
        if (end == std::string::npos) end = name.size();
        const std::size_t length = end - start;
        for (std::size_t i = start; i < end; ++i) {
            const bool digit = name[i] >= '0' && name[i] <= '9';
            if (!is_ascii_letter(name[i]) && (first || !digit)) return std::nullopt;
        }
        if (first ? (length < 2 || length > 3) : (length < 2 || length > 8)) return std::nullopt;
        if (end == name.size()) return name;
        start = end + 1;
    }
}

std::optional<std::string> detected_system_locale() {
    // Windows answers here; elsewhere the process locale and then the environment are tried.
    if (auto name = platform_interface_locale()) return name;
    // The process locale as the toolkit set it from the environment at start-up.
    if (const char* current = std::setlocale(LC_CTYPE, nullptr); current != nullptr) {
        // Passing nullptr only queries. "C" and "POSIX" fail locale_language_part and fall through
        // to the variables.
        if (auto language = locale_language_part(current)) return language;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // The first set, non-empty variable is returned as it stands, encoding included;
        // match_supported_language cuts the encoding later.
        if (auto value = env_text(variable)) return value;
    }
    return std::nullopt;
}

std::string match_supported_language(const std::optional<std::string>& locale_name,
                                     const std::vector<std::string>& supported_languages) {
    if (!locale_name || locale_name->empty()) return "en";
    // Only the encoding after '.' is cut; an "@modifier" stays inside the last tag.
    std::string name = locale_name->substr(0, locale_name->find('.'));
    // "zh-TW" and "zh_TW" then compare alike.
    std::replace(name.begin(), name.end(), '-', '_');
    if (auto code = find_code_ignoring_case(name, supported_languages)) return *code;

    const std::string lower = ascii_lower(name);
    const std::size_t cut = lower.find('_');
    const std::string language = lower.substr(0, cut);
    std::set<std::string> tags;
    // Splits the rest at '_' into lower-case tags: "zh_Hant_TW" gives language "zh" and tags
    // {"hant", "tw"}. With no '_', cut is npos and the loop does not run.
    for (std::size_t start = cut; start != std::string::npos;) {
        const std::size_t next = lower.find('_', start + 1);
        tags.insert(lower.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1));
        start = next;
    }

    // Chinese never falls back to a bare "zh". Hong Kong, Macau, Taiwan or the Hant script choose
    // "zh_TW"; anything else chooses "zh_CN". If the chosen one is not loaded the answer is "en",
    // even when the other is loaded.
    if (language == "zh") {
        const bool traditional = tags.contains("hk") || tags.contains("mo") || tags.contains("tw") ||
                                 tags.contains("hant");
        const char* wanted = traditional ? "zh_TW" : "zh_CN";
        return is_loaded(supported_languages, wanted) ? wanted : "en";
    }
    // Portuguese with no exact match, e.g. "pt_PT" when only "pt_BR" is loaded, takes "pt_BR"
    // before a bare "pt".
    if (language == "pt" && is_loaded(supported_languages, "pt_BR")) return "pt_BR";
    // Last comes the bare language: "de_AT" gives "de" when "de" is loaded.
    if (auto code = find_code_ignoring_case(language, supported_languages)) return *code;
    return "en";
}

// ---- the store ----------------------------------------------------------------------------

SettingsStore::SettingsStore(const std::string& app_slug, std::optional<fs::path> settings_path) {
    if (settings_path) {
        path = std::move(*settings_path);
        directory = path.parent_path();
        // A bare file name has an empty parent; "." keeps directory non-empty for
        // create_directories in save.
        if (directory.empty()) directory = ".";
    } else {
        directory = user_config_directory(app_slug);
        path = directory / "settings.json";
    }
}

UserSettings SettingsStore::load(const std::string& default_language, int default_font_size,
                                 const std::vector<std::string>& supported_languages) const {
    UserSettings result{default_language, default_font_size};
    Json data;
    JsonDisposer dispose(data);
    try {
        // A file far beyond what the program writes is not read at all.
        ReadLimits limits;
        limits.max_bytes = MAX_SETTINGS_FILE_BYTES;
        // Any throw from reading or parsing, including bad_alloc, returns the untouched defaults.
        data = parse_json_text(read_file_bytes(path, limits));
    } catch (...) {
        // Running out of memory on a huge file is one more unusable file.
        return result;
    }
    // Valid JSON of another kind, such as an array, also gives the defaults.
    if (!data.is_object()) return result;

    if (auto it = data.find("language"); it != data.end() && it->is_string()) {
        const std::string& language = it->get_ref<const std::string&>();
        // Membership is exact and case-sensitive: "DE" is refused when only "de" is loaded.
        if (std::find(supported_languages.begin(), supported_languages.end(), language) != supported_languages.end())
            result.language = language;
    }
    // Only integer literals count: floats (12.0, 12e0) and booleans are refused.
    if (auto it = data.find("font_size"); it != data.end()) {
        // Non-negative literals are read as uint64_t, so a value above INT64_MAX is compared
        // without wrapping. Negative ones take the signed branch and always fail the lower bound.
        if (it->is_number_unsigned()) {
            const auto size = it->get<std::uint64_t>();
            if (size >= kMinFontSize && size <= kMaxFontSize) result.font_size = static_cast<int>(size);
        } else if (it->is_number_integer()) {
            const auto size = it->get<std::int64_t>();
            if (size >= kMinFontSize && size <= kMaxFontSize) result.font_size = static_cast<int>(size);
        }
    }
    return result;
}

void SettingsStore::save(const UserSettings& settings) const {
    // Throws filesystem_error when the folder cannot be made, before anything is written.
    fs::create_directories(directory);
    Json data = Json::object();
    data["language"] = settings.language;
    data["font_size"] = settings.font_size;
    // Indented by four and kept as UTF-8; invalid UTF-8 in the language is replaced instead of
    // throwing.
    const std::string text = data.dump(4, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) + "\n";
    write_file_atomically(path, with_platform_line_endings(text),
                          {.mode = ReplacedFileMode::keep_or_default, .durable = false});
}

}  // namespace tallyloom
