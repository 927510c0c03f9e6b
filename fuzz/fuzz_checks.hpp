#pragma once
// Properties that every file reader must keep, whatever bytes it is given. The fuzz
// targets run them on generated input; the regression test runs them on every input
// that once broke one of them. Each check returns an empty text when all is well, or
// a description of the property that failed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "clock.hpp"
#include "hierarchy.hpp"
#include "models.hpp"
#include "portfolio_file.hpp"
#include "recovery.hpp"
#include "settings.hpp"
#include "translations.hpp"

namespace tallyloom::fuzz {

namespace detail {

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The ways a reader may refuse a portfolio; anything else escaping is a fault.
template <class F>
bool refused_as_expected(F&& read, std::string& failure) {
    try {
        read();
        return false;
    } catch (const PortfolioError&) {
    } catch (const TextDecodeError&) {
    } catch (const MissingKeyError&) {
    } catch (const ArgumentError&) {
    } catch (const std::exception& e) {
        failure = std::string("unexpected exception: ") + e.what();
    }
    return true;
}

}  // namespace detail

namespace detail {

// Reads with `read` into `into`; gives the error's type and message, or an empty text.
// An error other than the ways a reader may refuse a portfolio is marked "unexpected".
template <class F>
std::string read_into(F&& read, std::unique_ptr<Portfolio>& into) {
    const auto described = [](const std::exception& e) { return std::string(typeid(e).name()) + ": " + e.what(); };
    try {
        into = read();
        return {};
    } catch (const PortfolioError& e) {
        return described(e);
    } catch (const TextDecodeError& e) {
        return described(e);
    } catch (const MissingKeyError& e) {
        return described(e);
    } catch (const ArgumentError& e) {
        return described(e);
    } catch (const std::exception& e) {
        return "unexpected exception: " + described(e);
    }
}

// Sets the clock for as long as it lives, and gives the one it found back.
class PinnedNow {
public:
    PinnedNow() : before_(fixed_now()) { set_fixed_now(now()); }
    ~PinnedNow() { set_fixed_now(before_); }
    PinnedNow(const PinnedNow&) = delete;
    PinnedNow& operator=(const PinnedNow&) = delete;

private:
    std::optional<TimePoint> before_;
};

}  // namespace detail

// A portfolio file's text, in one round trip. The file reader, which reads what this
// program writes without building the document, must come to the same portfolio or the
// same error as the document reader, and refuse only in the ways a reader may. What opens
// must validate; the file writer must give exactly the text of the dictionary form; that
// text must open to the same dictionary form (so saving it again gives it again). The
// roll-up must change nothing when applied a second time.
inline std::string check_portfolio_text(const std::string& bytes) {
    // Items without a creation date get "now": both reads must see the same minute.
    const detail::PinnedNow pinned;
    std::unique_ptr<Portfolio> direct, thorough;
    const std::string thorough_error = detail::read_into([&] { return read_portfolio_document(bytes); }, thorough);
    if (thorough_error.starts_with("unexpected")) return thorough_error;
    const std::string direct_error = detail::read_into([&] { return read_portfolio_text(bytes); }, direct);
    if (direct_error != thorough_error) return "the file reader disagrees with the document reader";
    if (!thorough) return {};
    const Json dict = thorough->to_dict();
    if (direct->to_dict() != dict) return "the file reader disagrees with the document reader";
    try {
        thorough->validate();
    } catch (const std::exception& e) {
        return std::string("an opened portfolio does not validate: ") + e.what();
    }
    const std::string text = portfolio_file_text(*direct);
    if (text != dump_portfolio_json(dict)) return "the file writer's text differs from the dictionary form's";
    std::unique_ptr<Portfolio> again;
    if (const std::string error = detail::read_into([&] { return read_portfolio_text(text); }, again); !error.empty())
        return "a saved portfolio does not open again: " + error;
    if (again->to_dict() != dict) return "a saved portfolio opens with another dictionary form";

    again->make_consistent();
    const Json once = again->to_dict();
    again->make_consistent();
    if (again->to_dict() != once) return "a second roll-up changed the portfolio";
    return {};
}

// A recovery file's bytes, stored at `scratch` / "recovery.json". A loaded snapshot whose
// portfolio builds must survive a write and a read with the same session.
inline std::string check_recovery_file(const std::string& bytes, const std::filesystem::path& scratch) {
    const RecoveryStore store(scratch);
    detail::write_bytes(store.path, bytes);
    const std::optional<RecoverySnapshot> snapshot = store.load();
    if (!snapshot) return {};
    std::unique_ptr<Portfolio> portfolio;
    std::string failure;
    if (detail::refused_as_expected([&] { portfolio = Portfolio::from_dict(snapshot->portfolio_data); }, failure))
        return failure;
    portfolio->save_location = snapshot->original_path;
    const RecoveryStore out(scratch, scratch / "written.json");
    try {
        out.save(*portfolio, snapshot->dirty);
    } catch (const std::exception& e) {
        return std::string("a loaded session cannot be written: ") + e.what();
    }
    const std::optional<RecoverySnapshot> back = out.load();
    if (!back) return "a written session does not load";
    if (back->dirty != snapshot->dirty || back->original_path != snapshot->original_path)
        return "a written session loads with other flags";
    try {
        if (Portfolio::from_dict(back->portfolio_data)->to_dict() != portfolio->to_dict())
            return "a written session loads with another portfolio";
    } catch (const std::exception& e) {
        return std::string("a written session's portfolio does not build: ") + e.what();
    }
    return {};
}

// A settings file's bytes, stored at `scratch` / "settings.json". The result always holds
// a loaded language and a font size in range (or the defaults), and survives a save.
inline std::string check_settings_file(const std::string& bytes, const std::filesystem::path& scratch) {
    const std::vector<std::string> codes = {"en", "de", "pt_BR", "zh_CN"};
    const SettingsStore store("Tallyloom", scratch / "settings.json");
    detail::write_bytes(store.path, bytes);
    const UserSettings loaded = store.load("de", 11, codes);
    if (std::find(codes.begin(), codes.end(), loaded.language) == codes.end())
        return "a language that is not loaded was accepted";
    if (loaded.font_size != 11 && (loaded.font_size < 6 || loaded.font_size > 72))
        return "a font size out of range was accepted";
    try {
        store.save(loaded);
    } catch (const std::exception& e) {
        return std::string("loaded settings cannot be saved: ") + e.what();
    }
    if (!(store.load("en", 30, codes) == loaded)) return "saved settings load differently";
    return {};
}

// A translation file's bytes, stored as the English file of the folder `scratch`. Every
// key of a loaded file must look up and format without harm, and a text without braces
// must come back from formatting unchanged.
inline std::string check_translation_file(const std::string& bytes, const std::filesystem::path& scratch) {
    detail::write_bytes(scratch / "en.json", bytes);
    LoadedTranslations loaded;
    try {
        loaded = load_translation_directory(scratch);
    } catch (const MissingEnglishTranslationError&) {
        return {};
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
    if (loaded.locales.size() != 1 || loaded.locales[0].code != "en") return "the English file was not recorded";
    const std::string& direction = loaded.locales[0].direction;
    if (direction != "ltr" && direction != "rtl") return "a direction other than ltr or rtl";
    const NamedValues values = {{"item_type", "Task"}, {"name", "{name}"}, {"title", "}{"}, {"size", "12"}};
    for (const auto& [key, raw] : loaded.translations.at("en")) {
        const std::string text = translated_text(loaded.translations, "de", key);
        if (text != translated_text(loaded.translations, "en", key)) return "the English fallback differs";
        if (text.size() > raw.size()) return "a look-up made a text longer";
        const std::string formatted = format_named(text, values);
        if (text.find_first_of("{}") == std::string::npos && formatted != text)
            return "formatting changed a text without placeholders";
    }
    if (translated_text(loaded.translations, "en", "\x01missing") != "\x01missing") return "a missing key is not its own text";
    return {};
}

}  // namespace tallyloom::fuzz
