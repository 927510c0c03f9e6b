#pragma once
// Interface texts: translation files, the look-up with its fallbacks, and formatting
// with named values.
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

// Loads every "*.json" file of `folder`; writes the diagnostic lines for files it skips.
// Throws MissingEnglishTranslationError when no usable en.json was loaded.
LoadedTranslations load_translation_directory(const std::filesystem::path& folder);

// The text of `key` in `language`, else in English, else the key itself; "\n" written as
// backslash-n becomes a line break.
std::string translated_text(const TranslationTable& table, const std::string& language,
                            const std::string& key);

using NamedValues = std::vector<std::pair<std::string, std::string>>;

// Replaces {name} placeholders by their values; {{ and }} stand for literal braces.
std::string format_named(const std::string& text, const NamedValues& values);

}  // namespace tallyloom
