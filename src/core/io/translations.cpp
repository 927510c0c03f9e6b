#include "translations.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <optional>
#include <system_error>

#include "models.hpp"
#include "text_util.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

constexpr std::string_view kExtension = ".json";

std::string utf8_of(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The folder's "*.json" files, sorted by name. Hidden names (a leading dot) are left out,
// as a shell pattern would, and so is a bare ".json", which would give an empty code.
std::vector<fs::path> translation_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = utf8_of(it->path().filename());
        if (name.size() > kExtension.size() && name.front() != '.' &&
            name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
            files.push_back(it->path());
        }
        if (ec) break;
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return utf8_of(a.filename()) < utf8_of(b.filename());
    });
    return files;
}

// Reads and parses one file. Anything that keeps it from becoming a JSON value is
// reported as the reader's description; the caller turns it into the diagnostic line.
Json read_translation_json(const fs::path& path) {
    // read_file_bytes refuses folders, pipes and devices; the size is checked first so a
    // huge file is never read into memory.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > MAX_TRANSLATION_FILE_BYTES) {
        throw std::runtime_error("the file is larger than " +
                                 std::to_string(MAX_TRANSLATION_FILE_BYTES / (1024 * 1024)) +
                                 " MiB");
    }
    return parse_json_text(read_file_bytes(path));
}

std::string error_text(const std::exception& e) {
    if (const auto* fe = dynamic_cast<const fs::filesystem_error*>(&e)) {
        return fe->code().message();
    }
    return e.what();
}

// A text member of the file's top level, when it is a non-empty string.
std::optional<std::string> text_member(const Json& top, const char* key) {
    const auto it = top.find(key);
    if (it == top.end() || !it->is_string()) return std::nullopt;
    const auto& s = it->get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    return s;
}

void diagnostic(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

LoadedTranslations load_translation_directory(const fs::path& folder) {
    LoadedTranslations loaded;
    for (const fs::path& file : translation_files(folder)) {
        std::error_code ec;
        fs::path full = fs::absolute(file, ec);
        if (ec) full = file;
        const std::string shown = utf8_of(full);

        const std::string name = utf8_of(file.filename());
        const std::string code = name.substr(0, name.size() - kExtension.size());

        Json top;
        JsonDisposer dispose(top);
        try {
            // Codes end up in the settings file and the menu, both UTF-8.
            if (!is_valid_utf8(name)) throw std::runtime_error("the file name is not valid UTF-8");
            top = read_translation_json(file);
        } catch (const std::exception& e) {
            diagnostic("Could not load translation file " + shown + ": " + error_text(e));
            continue;
        }

        const Json* texts = nullptr;
        if (top.is_object()) {
            const auto it = top.find("translations");
            if (it != top.end() && it->is_object() && !it->empty()) texts = &*it;
        }
        if (texts == nullptr) {
            diagnostic("Ignoring translation file without translations: " + shown);
            continue;
        }

        auto& map = loaded.translations[code];
        for (const auto& [key, value] : texts->items()) {
            // Not a text: leave the key out, so the English text stands in for it.
            if (value.is_string()) map[key] = value.get<std::string>();
        }

        const auto direction = text_member(top, "direction");
        loaded.locales.push_back(LocaleInfo{
            code,
            text_member(top, "name").value_or(code),
            text_member(top, "calendar_locale").value_or(code),
            (direction == "ltr" || direction == "rtl") ? *direction : std::string("ltr"),
        });
    }
    if (loaded.translations.find("en") == loaded.translations.end()) {
        throw MissingEnglishTranslationError();
    }
    return loaded;
}

std::string translated_text(const TranslationTable& table, const std::string& language,
                            const std::string& key) {
    const auto lookup = [&](const std::string& lang) -> const std::string* {
        const auto map = table.find(lang);
        if (map == table.end()) return nullptr;
        const auto it = map->second.find(key);
        return it == map->second.end() ? nullptr : &it->second;
    };
    const std::string* found = lookup(language);
    if (found == nullptr) found = lookup("en");
    const std::string& text = found ? *found : key;

    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string format_named(const std::string& text, const NamedValues& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            out += c;  // doubled brace
            i += 2;
            continue;
        }
        if (c == '{') {
            const std::size_t end = text.find_first_of("{}", i + 1);
            if (end != std::string::npos && text[end] == '}' && end > i + 1) {
                const std::string_view name(text.data() + i + 1, end - i - 1);
                const auto value = std::find_if(values.begin(), values.end(),
                                                [&](const auto& v) { return v.first == name; });
                if (value != values.end()) {
                    out += value->second;
                } else {
                    out.append(text, i, end - i + 1);
                }
                i = end + 1;
                continue;
            }
        }
        out += c;  // plain character, or a brace without its partner
        ++i;
    }
    return out;
}

}  // namespace tallyloom
