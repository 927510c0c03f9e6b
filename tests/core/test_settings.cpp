/*
 * Tests the settings layer: matching a locale name to one of the loaded translation names, reading
 * the locale from the C library and the environment, finding the config and documents folders, and
 * loading and saving the JSON settings file through SettingsStore. Tests that touch folders derive
 * from SettingsTest, which points HOME and XDG_CONFIG_HOME into a fresh temporary folder, so no
 * real user file is read or written. EnvGuard puts every variable it changed back when it is
 * destroyed. Loading is checked to fall back, member by member, to the defaults the caller passes
 * in. Saving is checked to replace the whole file, or to throw filesystem_error and leave the
 * previous file and no temporary file behind.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file_test_support.hpp"
#include "settings.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
public:
    // Each name is saved once, so map order does not matter: a variable that existed gets its old
    // text back, and one that was absent is removed again.
    ~EnvGuard() {
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    // The original value is recorded only the first time a name is touched, so several sets in one
    // test still restore the value from before the test; passing nullopt unsets the variable
    // rather than setting it empty.
    void set(const std::string& name, const std::optional<std::string>& value) {
        // Without this check a second set would save the first test value as the "old" one, and
        // the destructor would leave that test value in the environment.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }

private:
    // Value before the first set, per variable name; nullopt means the variable was not set at
    // all.
    std::map<std::string, std::optional<std::string>> saved_;
};

using tallyloom::testing::FileSizeLimit;
using tallyloom::testing::folder_names;
using tallyloom::testing::read_file;
using tallyloom::testing::write_file;

// Gives the shared temporary-folder helper a fixed name prefix for this file's tests.
struct TempDir : tallyloom::testing::TempDir {
    TempDir() : tallyloom::testing::TempDir("tallyloom-settings") {}
};

// Keeps HOME and XDG_CONFIG_HOME inside the temporary folder for every test of this file.
class SettingsTest : public ::testing::Test {
protected:
    // tmp is declared before env, so env is destroyed first and HOME and XDG_CONFIG_HOME point
    // back to their real values before the temporary folder goes away.
    TempDir tmp;
    EnvGuard env;
    // Neither folder is created here; tests make them when they need them, and
    // MissingFileGivesDefaults relies on the config folder not existing.
    void SetUp() override {
        env.set("HOME", (tmp.path() / "home").string());
        env.set("XDG_CONFIG_HOME", (tmp.path() / "xdg").string());
    }
};

// Translation names treated as loaded; pt beside pt_BR and zh_CN beside zh_TW exercise the
// Portuguese and Chinese region rules.
const std::vector<std::string> kLoaded = {"en", "de", "pt", "pt_BR", "zh_CN", "zh_TW"};

}  // namespace

// ---- locale matching ------------------------------------------------------------------------

struct MatchCase {
    // nullopt stands for "no locale could be detected", which is a different input from an empty
    // name.
    std::optional<std::string> locale;
    std::vector<std::string> loaded;
    std::string expected;
};

// Table-driven: each case is a locale name, the list of loaded translations and the expected
// result. Every case where nothing fits expects en, which each list here contains.
TEST(MatchSupportedLanguage, FollowsEveryRule) {
    // Holds a plain zh but no regional Chinese file, so only an exact, case-blind zh reaches it;
    // zh_CN falls to en.
    const std::vector<std::string> zh_only = {"en", "zh"};
    const std::vector<MatchCase> cases = {
        // Null or empty name.
        {std::nullopt, kLoaded, "en"},
        {"", kLoaded, "en"},
        // Encoding dropped, "-" read as "_", case ignored, result spelled as loaded.
        {"de_DE.UTF-8", kLoaded, "de"},
        {"DE-at", kLoaded, "de"},
        {"de.UTF-8@euro", kLoaded, "de"},
        {"PT-br", kLoaded, "pt_BR"},
        {"ZH_tw", kLoaded, "zh_TW"},
        // Portuguese: the Brazilian file serves every other region, but plain pt is exact.
        {"pt_PT", kLoaded, "pt_BR"},
        {"pt", kLoaded, "pt"},
        {"pt_PT", {"en", "pt"}, "pt"},
        {"pt_PT", {"en"}, "en"},
        // Chinese: traditional by region or script tag, simplified otherwise.
        {"zh-Hant-TW", kLoaded, "zh_TW"},
        {"zh_HK", kLoaded, "zh_TW"},
        {"zh_MO", kLoaded, "zh_TW"},
        {"zh_Hant", kLoaded, "zh_TW"},
        {"zh_SG", kLoaded, "zh_CN"},
        {"zh-Hans-CN", kLoaded, "zh_CN"},
        {"zh", kLoaded, "zh_CN"},
        {"zh_HK", {"en", "zh_CN"}, "en"},
        {"zh_HK", {"en", "zh_tw"}, "en"},
        {"zh_SG", {"en", "zh_TW"}, "en"},
        // A plain zh file is reached only by an exact (case-blind) name.
        {"zh_CN", zh_only, "en"},
        {"zh", zh_only, "zh"},
        {"ZH", zh_only, "zh"},
        // Language alone, returned as loaded.
        {"fr_CA", {"en", "FR"}, "FR"},
        // Nothing fits.
        {"fr_FR", kLoaded, "en"},
        {"C", kLoaded, "en"},
        {"POSIX", kLoaded, "en"},
        {"_DE", kLoaded, "en"},
        {".UTF-8", kLoaded, "en"},
    };
    // The streamed locale names the failing case, and nullopt prints as <null>.
    for (const MatchCase& c : cases) {
        EXPECT_EQ(match_supported_language(c.locale, c.loaded), c.expected)
            << "locale " << c.locale.value_or("<null>");
    }
}

// When the loaded list has two spellings that differ only in case, an exact spelling wins: "de"
// gives de, while "De" matches neither exactly and gets DE.
TEST(MatchSupportedLanguage, ExactSpellingWinsOverOtherCase) {
    EXPECT_EQ(match_supported_language("de", {"en", "DE", "de"}), "de");
    EXPECT_EQ(match_supported_language("De", {"en", "DE", "de"}), "DE");
}

// ---- locale detection -----------------------------------------------------------------------

TEST(LocaleLanguagePart, KeepsLanguageAndRegionOnly) {
    // Keeps language_region and drops the encoding after '.' and the modifier after '@'. Script
    // subtags (sr_Latn_RS) and numeric regions (es_419) survive. C, POSIX, C.UTF-8, Windows-style
    // names, digits, a trailing or doubled underscore, and empty input give nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"de_DE.UTF-8", "de_DE"}, {"sr_RS@latin", "sr_RS"}, {"fil_PH.UTF-8", "fil_PH"},
        {"pt", "pt"},             {"C", std::nullopt},     {"POSIX", std::nullopt},
        {"C.UTF-8", std::nullopt}, {"", std::nullopt},     {"English_United States.1252", std::nullopt},
        {"1234", std::nullopt},   {"UTF-8", std::nullopt},  {"sr_Latn_RS", "sr_Latn_RS"},
        {"es_419", "es_419"},     {"de_", std::nullopt},    {"de__DE", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(locale_language_part(name), expected) << name;
}

// A numeric Windows language id maps to a language_region name, and an id missing from the table
// gives nullopt. The last check chains the two steps: pt_PT is served by the pt_BR translation.
TEST(WindowsLanguageTable, GivesLanguageAndRegion) {
    EXPECT_EQ(windows_language_locale_name(0x0407), "de_DE");
    EXPECT_EQ(windows_language_locale_name(0x0404), "zh_TW");
    EXPECT_EQ(windows_language_locale_name(0x0c04), "zh_HK");
    EXPECT_EQ(windows_language_locale_name(0x0804), "zh_CN");
    EXPECT_EQ(windows_language_locale_name(0x0816), "pt_PT");
    EXPECT_EQ(windows_language_locale_name(0xffff), std::nullopt);
    EXPECT_EQ(match_supported_language(windows_language_locale_name(0x0816), kLoaded), "pt_BR");
}

#if !defined(_WIN32)
// With LC_CTYPE set to C, the C library gives no language part, so LC_ALL, then LC_MESSAGES, then
// LANG decide, and empty values are skipped. The first non-empty value comes back unchanged, so
// C.UTF-8 is returned even though locale_language_part would reject it; all empty or unset gives
// nullopt.
TEST(DetectedSystemLocale, FallsBackToEnvironmentInOrder) {
    // The plain C locale has no language part, so the environment decides.
    const std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    // nullopt means the variable is unset, while "" means it is set but empty; the cases use both.
    struct Case {
        std::optional<std::string> lc_all, lc_messages, lang, expected;
    };
    const std::vector<Case> cases = {
        {"de_DE.UTF-8", "fr_FR", "it_IT", "de_DE.UTF-8"},
        {"", "fr_FR", "it_IT", "fr_FR"},
        {std::nullopt, "", "it_IT", "it_IT"},
        {std::nullopt, std::nullopt, "C.UTF-8", "C.UTF-8"},
        {"", "", "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh guard per case restores the three variables at the end of each iteration, so one
        // case's values cannot leak into the next.
        EnvGuard env;
        env.set("LC_ALL", c.lc_all);
        env.set("LC_MESSAGES", c.lc_messages);
        env.set("LANG", c.lang);
        EXPECT_EQ(detected_system_locale(), c.expected) << c.lang.value_or("<unset>");
    }
    std::setlocale(LC_CTYPE, old_locale.c_str());
}
#endif

// ---- folders --------------------------------------------------------------------------------

#if !defined(_WIN32) && !defined(__APPLE__)
TEST_F(SettingsTest, ConfigDirectoryFollowsXdgThenHome) {
    // The XDG_CONFIG_HOME set by SetUp wins. An empty value is treated like an unset one and falls
    // back to HOME/.config.
    EXPECT_EQ(user_config_directory("Tallyloom"), tmp.path() / "xdg" / "Tallyloom");
    env.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(user_config_directory("Tallyloom"), tmp.path() / "home" / ".config" / "Tallyloom");
    env.set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(user_config_directory("Tallyloom"), tmp.path() / "home" / ".config" / "Tallyloom");
}
#endif

// HOME/Documents is returned only when it is a directory. With no such entry, or with a plain file
// of that name, the home folder itself is returned.
TEST_F(SettingsTest, DocumentsDirectoryOnlyWhenItIsAFolder) {
    const fs::path home = tmp.path() / "home";
    fs::create_directories(home);
    EXPECT_EQ(user_documents_directory(), home);
    write_file(home / "Documents", "not a folder");
    EXPECT_EQ(user_documents_directory(), home);
    fs::remove(home / "Documents");
    fs::create_directory(home / "Documents");
    EXPECT_EQ(user_documents_directory(), home / "Documents");
}

// xdg_user_directory is given the text and the home path directly, so these cases need no files. A
// value counts only under the exact key, in double quotes, and starting with $HOME or an absolute
// path. Backslash escapes are removed and a trailing slash is dropped, and the last assignment
// wins. Comments, longer key names, unquoted, unterminated or relative values, and $HOMEDIR are
// rejected.
TEST(XdgUserDirectory, ReadsTheFileAsTheShellWould) {
    const fs::path home = "/home/anna";
    struct Case {
        std::string text;
        std::optional<fs::path> expected;
    };
    // Once the C++ escapes are read, the fifth case's file holds $HOME/\"quoted\" \$x; shell-style
    // unescaping turns that into the name "quoted" $x.
    const std::vector<Case> cases = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home / "Dokumente"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
         home / "Dokumente"},
        {"  XDG_DOCUMENTS_DIR = \"$HOME/Documents/\"", home / "Documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"", home / "Mes documents"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\\\"quoted\\\" \\$x\"", home / "\"quoted\" $x"},
        {"XDG_DOCUMENTS_DIR=\"/srv/files/docs\"", fs::path("/srv/files/docs")},
        {"XDG_DOCUMENTS_DIR=\"$HOME/文档\"", home / fs::path(u8"文档")},
        // The home folder itself: found here, refused by the caller.
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", home},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"", home},
        // The last assignment counts.
        {"XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"", home / "B"},
        // Nothing usable.
        {"", std::nullopt},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", std::nullopt},
        {"XDG_DOCUMENTS_DIRS=\"$HOME/Dokumente\"", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"Dokumente\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOMEDIR/Dokumente\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=$HOME/Dokumente", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xdg_user_directory(c.text, "XDG_DOCUMENTS_DIR", home), c.expected) << c.text;
    }
}

#if !defined(_WIN32) && !defined(__APPLE__)
// On these platforms, a documents folder named in user-dirs.dirs is used only while it exists.
// Naming $HOME/ turns it off. The file is read from XDG_CONFIG_HOME, or from HOME/.config when
// that variable is unset, and an absolute folder outside home is accepted.
TEST_F(SettingsTest, DocumentsDirectoryPrefersTheDesktopsOwnFolder) {
    const fs::path home = tmp.path() / "home";
    fs::create_directories(home / "Documents");
    // Overwrites user-dirs.dirs with a single assignment, so each step sees only the folder named
    // last.
    const auto set_dirs_file = [&](const fs::path& config, const std::string& folder) {
        fs::create_directories(config);
        write_file(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + folder + "\"\n");
    };
    // Named but not there: the usual folder.
    set_dirs_file(tmp.path() / "xdg", "$HOME/Dokumente");
    EXPECT_EQ(user_documents_directory(), home / "Documents");
    fs::create_directory(home / "Dokumente");
    EXPECT_EQ(user_documents_directory(), home / "Dokumente");
    // Switched off by naming the home folder.
    set_dirs_file(tmp.path() / "xdg", "$HOME/");
    EXPECT_EQ(user_documents_directory(), home / "Documents");
    // Without XDG_CONFIG_HOME the file is looked for in ~/.config.
    env.set("XDG_CONFIG_HOME", std::nullopt);
    // With XDG_CONFIG_HOME unset, the copy in the xdg folder is no longer read, and ~/.config has
    // no file yet, so the usual folder is back.
    EXPECT_EQ(user_documents_directory(), home / "Documents");
    set_dirs_file(home / ".config", "$HOME/Dokumente");
    EXPECT_EQ(user_documents_directory(), home / "Dokumente");
    // A folder outside the home folder.
    fs::create_directories(tmp.path() / "shared docs");
    set_dirs_file(home / ".config", (tmp.path() / "shared docs").string());
    EXPECT_EQ(user_documents_directory(), tmp.path() / "shared docs");
}
#endif

// A store built from the slug alone keeps settings.json in user_config_directory; an explicit file
// path makes that file's parent the directory.
TEST_F(SettingsTest, StorePaths) {
    const SettingsStore by_slug("Tallyloom");
    EXPECT_EQ(by_slug.directory, user_config_directory("Tallyloom"));
    EXPECT_EQ(by_slug.path, user_config_directory("Tallyloom") / "settings.json");
    const SettingsStore explicit_file("Tallyloom", tmp.path() / "a" / "prefs.json");
    EXPECT_EQ(explicit_file.directory, tmp.path() / "a");
    EXPECT_EQ(explicit_file.path, tmp.path() / "a" / "prefs.json");
}

// ---- loading --------------------------------------------------------------------------------

TEST_F(SettingsTest, MissingFileGivesDefaults) {
    // The config folder was never created, so the file cannot exist.
    const SettingsStore store("Tallyloom");
    EXPECT_FALSE(fs::exists(store.path));
    EXPECT_EQ(store.load("de", 11, kLoaded), (UserSettings{"de", 11}));
    // load returns the defaults unchanged and does not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(store.directory)) << "loading must not create the folder";
}

TEST_F(SettingsTest, UnusableFilesGiveBothDefaults) {
    // A member nested 100000 arrays deep inside an otherwise valid object; the whole file is
    // expected to be refused, like the other unusable files.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Each text makes the whole file unusable, so both members fall back even where valid language
    // and font_size members are present: trailing garbage, a byte-order mark, invalid UTF-8,
    // UTF-16 and deep nesting all count.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"array", "[\"language\", \"en\"]"},
        {"number", "12"},
        {"string", "\"en\""},
        {"null", "null"},
        {"not json", "language = en"},
        {"truncated", "{\"language\": \"en\", \"font_"},
        {"trailing garbage", "{\"language\": \"en\", \"font_size\": 12} x"},
        {"byte-order mark", "\xEF\xBB\xBF{\"language\": \"en\", \"font_size\": 12}"},
        {"invalid UTF-8", "{\"language\": \"en\", \"font_size\": 12, \"x\": \"\xC3\x28\"}"},
        {"UTF-16", std::string("{\0\"\0l\0", 7)},
        {"deep nesting", "{\"language\": \"en\", \"font_size\": 12, \"x\": " + deep + "}"},
    };
    const SettingsStore store("Tallyloom");
    fs::create_directories(store.directory);
    for (const auto& [label, bytes] : cases) {
        write_file(store.path, bytes);
        EXPECT_EQ(store.load("de", 11, kLoaded), (UserSettings{"de", 11})) << label;
    }
    fs::remove(store.path);
    // A folder in the file's place must also give the defaults rather than an exception.
    fs::create_directory(store.path);
    EXPECT_EQ(store.load("de", 11, kLoaded), (UserSettings{"de", 11})) << "a folder in its place";
}

// Each member is checked on its own. font_size must be a JSON integer literal from 6 to 72
// inclusive, so 12.0 and 12e0 fail, and so do values too large for the range. language must be a
// string that matches a loaded name with the same case, so EN and pt_br fall back to the default.
TEST_F(SettingsTest, EachMemberFallsBackOnItsOwn) {
    struct Case {
        std::string json;
        UserSettings expected;
    };
    const std::vector<Case> cases = {
        {R"({"language": "en", "font_size": 6})", {"en", 6}},
        {R"({"language": "pt_BR", "font_size": 72})", {"pt_BR", 72}},
        {R"({"font_size": 20})", {"de", 20}},
        {R"({"language": "en"})", {"en", 11}},
        {R"({})", {"de", 11}},
        // Font sizes that are not integers between 6 and 72.
        {R"({"language": "en", "font_size": 5})", {"en", 11}},
        {R"({"language": "en", "font_size": 73})", {"en", 11}},
        {R"({"language": "en", "font_size": 0})", {"en", 11}},
        {R"({"language": "en", "font_size": -12})", {"en", 11}},
        {R"({"language": "en", "font_size": 12.5})", {"en", 11}},
        {R"({"language": "en", "font_size": 12.0})", {"en", 11}},
        {R"({"language": "en", "font_size": 12e0})", {"en", 11}},
        {R"({"language": "en", "font_size": 1.2E1})", {"en", 11}},
        {R"({"language": "en", "font_size": true})", {"en", 11}},
        {R"({"language": "en", "font_size": "12"})", {"en", 11}},
        {R"({"language": "en", "font_size": null})", {"en", 11}},
        {R"({"language": "en", "font_size": [12]})", {"en", 11}},
        {R"({"language": "en", "font_size": 4294967308})", {"en", 11}},
        {R"({"language": "en", "font_size": 99999999999999999999999})", {"en", 11}},
        {R"({"language": "en", "font_size": -99999999999999999999999})", {"en", 11}},
        // Languages that are not loaded, spelled differently, or not text.
        {R"({"language": "fr", "font_size": 14})", {"de", 14}},
        {R"({"language": "EN", "font_size": 14})", {"de", 14}},
        {R"({"language": "pt_br", "font_size": 14})", {"de", 14}},
        {R"({"language": "", "font_size": 14})", {"de", 14}},
        {R"({"language": 1, "font_size": 14})", {"de", 14}},
        {R"({"language": null, "font_size": 14})", {"de", 14}},
        {R"({"language": ["en"], "font_size": 14})", {"de", 14}},
        // Unknown members are ignored.
        {R"({"theme": "dark", "language": "zh_TW", "font_size": 9, "extra": {"a": [1]}})", {"zh_TW", 9}},
    };
    const SettingsStore store("Tallyloom", tmp.path() / "settings.json");
    for (const Case& c : cases) {
        write_file(store.path, c.json);
        EXPECT_EQ(store.load("de", 11, kLoaded), c.expected) << c.json;
    }
}

TEST_F(SettingsTest, DefaultsAreTakenUnchecked) {
    const SettingsStore store("Tallyloom", tmp.path() / "settings.json");
    // The defaults come back as given, without being checked against the loaded list or the size
    // range, so xx and -1 survive; no file exists here.
    EXPECT_EQ(store.load("xx", -1, kLoaded), (UserSettings{"xx", -1}));
}

TEST_F(SettingsTest, LargeValidFileStillLoads) {
    const SettingsStore store("Tallyloom", tmp.path() / "settings.json");
    // 4 << 20 makes the unknown member 4194304 bytes long; a file of that size must still parse
    // and give its two members.
    write_file(store.path, "{\"note\": \"" + std::string(4 << 20, 'x') + "\", \"language\": \"de\", \"font_size\": 30}");
    EXPECT_EQ(store.load("en", 11, kLoaded), (UserSettings{"de", 30}));
}

// ---- saving ---------------------------------------------------------------------------------

TEST_F(SettingsTest, SaveWritesTheExactFormatThroughTheTemporaryFile) {
    // The config folder does not exist yet, so save has to create it.
    const SettingsStore store("Tallyloom");
    store.save({"pt_BR", 14});
    // Exact layout: four-space indentation, language before font_size and a trailing newline. The
    // folder listing shows that no temporary file remains.
    EXPECT_EQ(read_file(store.path), "{\n    \"language\": \"pt_BR\",\n    \"font_size\": 14\n}\n");
    EXPECT_EQ(folder_names(store.directory), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(store.load("en", 11, kLoaded), (UserSettings{"pt_BR", 14}));

    // Non-ASCII text is written as itself.
    store.save({"fr_Ç", 9});
    EXPECT_EQ(read_file(store.path), "{\n    \"language\": \"fr_Ç\",\n    \"font_size\": 9\n}\n");
}

TEST_F(SettingsTest, SaveDropsUnknownMembersAndOverwritesLeftovers) {
    // Three missing folder levels are created first so that the old file and a stale
    // temporary-looking file can be planted.
    const SettingsStore store("Tallyloom", tmp.path() / "deep" / "er" / "settings.json");
    fs::create_directories(store.directory);
    write_file(store.path, R"({"theme": "dark", "language": "en", "font_size": 12})");
    write_file(store.directory / ".settings.json.crashed0.tmp", "stale leftover of a crashed write");
    // save writes only its two members, so theme is dropped; afterwards the folder holds only
    // settings.json, and the leftover file is gone as well.
    store.save({"de", 12});
    EXPECT_EQ(read_file(store.path), "{\n    \"language\": \"de\",\n    \"font_size\": 12\n}\n");
    EXPECT_EQ(folder_names(store.directory), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsTest, FailedSaveRaisesAndKeepsThePreviousFile) {
    const SettingsStore store("Tallyloom");
    store.save({"de", 12});
    const std::string before = read_file(store.path);

    // The disk is full halfway through the write.
    {
        // FileSizeLimit(16) is scoped so that the limit ends before the old file is read back
        // below. The write fails partway through, save throws filesystem_error, and both the
        // previous content and the folder listing stay as they were.
        const FileSizeLimit full(16);
        EXPECT_THROW(store.save({"en", 20}), fs::filesystem_error);
    }
    EXPECT_EQ(read_file(store.path), before);
    EXPECT_EQ(folder_names(store.directory), std::vector<std::string>{"settings.json"});

    // The folder cannot be created because a file stands in its way.
    write_file(tmp.path() / "blocker", "");
    // The parent path runs through a regular file, so the folder cannot be created and save
    // throws.
    const SettingsStore blocked("Tallyloom", tmp.path() / "blocker" / "settings.json");
    EXPECT_THROW(blocked.save({"en", 20}), fs::filesystem_error);
}

#if !defined(_WIN32)
// First start, modelled as C locale with LANG=zh_HK.UTF-8 and nothing in LC_ALL or LC_MESSAGES.
// Detection gives that value, matching picks zh_TW, and with no settings file load returns this
// default language.
TEST_F(SettingsTest, FirstStartUsesMatchedSystemLanguage) {
    EnvGuard locale_env;
    locale_env.set("LC_ALL", std::nullopt);
    locale_env.set("LC_MESSAGES", std::nullopt);
    locale_env.set("LANG", "zh_HK.UTF-8");
    const std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    const std::string system_language = match_supported_language(detected_system_locale(), kLoaded);
    std::setlocale(LC_CTYPE, old_locale.c_str());
    EXPECT_EQ(system_language, "zh_TW");
    EXPECT_EQ(SettingsStore("Tallyloom").load(system_language, 10, kLoaded), (UserSettings{"zh_TW", 10}));
}
#endif
