#pragma once
// Interface texts: translation files, the look-up with its fallbacks, and formatting
// with named values.
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tallyloom {

// One loaded translation file.
struct LocaleInfo {
    std::string code;             // file name without ".json", case kept
    std::string name;             // display name, in its own language
    std::string calendar_locale;  // kept for the language; read by nothing else
    std::string direction;        // "ltr" or "rtl"
};

// language code -> (translation key -> text)
using TranslationTable = std::map<std::string, std::map<std::string, std::string>>;
// Loaded languages in load order (the order of the language menu).
using LocaleTable = std::vector<LocaleInfo>;

struct LoadedTranslations {
    TranslationTable translations;
    LocaleTable locales;
};

// Thrown when the folder holds no usable English file, the one fatal start-up failure.
class MissingEnglishTranslationError : public std::runtime_error {
public:
    MissingEnglishTranslationError()
        : std::runtime_error("The required English translation file (en.json) is missing.") {}
};

// A translation file is a few kilobytes; anything beyond this is not one, and is skipped
// without being read into memory.
inline constexpr std::uintmax_t MAX_TRANSLATION_FILE_BYTES = 16u * 1024u * 1024u;

// Loads every "*.json" file of `folder`, in ascending byte order of the file names;
// writes one diagnostic line on standard output for each file it skips. A missing or
// unreadable folder loads nothing.
//
// Within a file, a "translations" member whose value is not a string is dropped, so
// the English text (or the key) shows for it. A "name" or "calendar_locale" that is
// absent, not a string or empty gives the code.
//
// Throws MissingEnglishTranslationError when no usable en.json was loaded.
LoadedTranslations load_translation_directory(const std::filesystem::path& folder);

// The text of `key` in `language`, else in English, else the key itself; "\n" written as
// backslash-n becomes a line break.
std::string translated_text(const TranslationTable& table, const std::string& language,
                            const std::string& key);

using NamedValues = std::vector<std::pair<std::string, std::string>>;

// Replaces {name} placeholders by their values; {{ and }} stand for literal braces.
// Values are inserted as they are, never scanned again. A placeholder naming a value
// that is not given, an empty "{}" and an unmatched brace are kept literally as
// written, so a faulty translation shows its fault instead of failing the command.
// When a name is given twice, the first value counts.
std::string format_named(const std::string& text, const NamedValues& values);

}  // namespace tallyloom
