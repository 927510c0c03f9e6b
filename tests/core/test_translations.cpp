/*
 * Checks the shipped translation files, the translation folder loader, text look-up with its
 * fallbacks, and named-value formatting. A fixed key catalogue and a map of the named values each
 * formatted key takes are the reference every shipped file is compared against. Small helpers pull
 * placeholder names out of a text and split bar-separated lists. The TranslationFolder fixture
 * gives each test its own temporary folder, writes JSON files into it, and loads the folder while
 * capturing standard output, so tests can check which files were skipped and with what line. The
 * last tests check that look-up falls back from a language to English and then to the key, and
 * that faulty braces in formatted text stay as written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cout_capture.hpp"
#include "models.hpp"
#include "resources.hpp"
#include "translations.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;

namespace {

// ---- the key catalogue --------------------------------------------------------------------

const std::vector<std::string>& catalogue() {
    // Every key that each shipped translation file must carry, no more and no fewer, since
    // EveryFileIsCompleteAndWellFormed fails on an extra or a missing key. It is built once, on
    // first call, as a function-local static. A new text needs its key here and in every shipped
    // file, and also in formatted_keys when it takes named values.
    static const std::vector<std::string> keys = {
        "about_description", "about_license_summary", "about_license_button",
        "about_notices_button", "about_document_unavailable",
        "access_tree", "access_move_up", "access_move_down", "access_move_left", "access_move_right",
        "access_status", "access_responsible", "access_due", "access_overdue", "access_separator",
        "access_level", "access_find", "access_person_filter",
        "add_project", "add_workpackage", "add_task", "add_activity",
        "btn_add", "btn_edit", "btn_delete", "btn_copy", "btn_cancel", "btn_move_up",
        "btn_move_down", "btn_move_left", "btn_move_right", "btn_restore_default_font",
        "calendar_weekdays",
        "card_due", "card_started", "card_done", "card_cancelled",
        "confirm_actual_dates_modified", "confirm_delete", "confirm_replace_read_only",
        "context_rename", "context_create_copy", "context_cancel_item",
        "copy_title_suffix",
        "datetime_title", "datetime_time",
        "default_portfolio_name",
        "delete_project", "delete_workpackage", "delete_task", "delete_activity",
        "details_project", "details_workpackage", "details_task", "details_activity",
        "dialog_save", "dialog_cancel", "dialog_close", "dialog_select", "dialog_clear",
        "dialog_title",
        "edit_project", "edit_workpackage", "edit_task", "edit_activity",
        "error_cannot_add_child", "error_portfolio_save_failed", "error_portfolio_open_failed",
        "error_portfolio_export_failed", "error_running_copy_not_answering",
        "error_reason_file_missing", "error_reason_file_system", "error_reason_folder_missing",
        "error_reason_invalid_file", "error_reason_invalid_portfolio", "error_reason_is_folder",
        "error_reason_no_read_permission", "error_reason_no_write_permission", "error_reason_not_portfolio",
        "error_reason_not_regular_file", "error_reason_too_large",
        "exit_save_prompt", "exit_recovery_note", "exit_unkept_note", "exit_dont_save",
        "field_title", "field_status", "field_responsible", "field_description",
        "field_desired_start_date", "field_actual_start_date", "field_desired_end_date",
        "field_actual_end_date", "field_creation_date",
        "hint_derived_from_children", "hint_empty_portfolio",
        "file_save", "file_open", "file_export",
        "filetype_json", "filetype_all", "filetype_excel",
        "find_placeholder", "find_count", "find_position", "find_none", "find_overdue", "find_everyone", "find_hide_finished",
        "font_size_label", "font_preview_text",
        "item_project", "item_workpackage", "item_task", "item_activity", "item_portfolio",
        "menu_file", "menu_new", "menu_open", "menu_open_example", "menu_save", "menu_save_as",
        "menu_export", "menu_exit", "menu_edit", "menu_undo", "menu_redo", "menu_options",
        "menu_set_font", "menu_language", "menu_about", "menu_rename", "menu_move_to", "menu_find",
        "move_to_title", "move_to_prompt", "move_to_filter", "move_to_ok",
        "menu_view", "view_board", "view_timeline", "menu_zoom", "zoom_in", "zoom_out",
        "zoom_days", "zoom_weeks", "zoom_months", "zoom_quarters",
        "menu_export_timeline", "menu_print_timeline", "title_export_timeline",
        "filetype_png", "filetype_pdf", "timeline_no_dates", "timeline_quarter",
        "status_timeline_exported", "error_timeline_export", "error_timeline_too_large",
        "message_creation_cancelled",
        "prompt_portfolio_name",
        "reason_select_card", "reason_portfolio_node",
        "show_details",
        "startup_title", "startup_prompt", "startup_continue", "startup_create_new",
        "startup_open_existing", "startup_recovery_in_use",
        "statribbon_ready",
        "status_todo", "status_inprogress", "status_done", "status_cancelled",
        "status_item_added", "status_item_saved", "status_item_already_first", "status_item_no_other_parent",
        "status_item_already_last", "status_item_already_status", "status_item_cancelled",
        "status_item_copied", "status_item_deleted", "status_item_managed_by_children",
        "status_item_moved_down", "status_item_moved_up", "status_item_status_changed",
        "status_item_moved_to_parent", "status_item_wrong_parent",
        "status_nothing_to_undo", "status_nothing_to_redo", "status_undo_completed",
        "status_history_step_unavailable",
        "status_redo_completed", "status_portfolio_saved", "status_portfolio_created",
        "status_portfolio_renamed", "status_portfolio_loaded", "status_example_loaded",
        "status_font_changed", "status_language_changed", "status_recovery_loaded",
        "status_recovery_off", "status_recovery_write_failed",
        "status_portfolio_exported", "status_portfolio_exported_cut",
        "switch_save_prompt",
        "title_warning", "title_error", "title_edit_item", "title_confirm_actual_dates",
        "title_confirm_delete", "title_new_portfolio", "title_rename_portfolio",
        "title_cancelled", "title_unsaved_changes", "title_read_only_file",
        "warning_title_required", "warning_desired_date_order", "warning_actual_date_order",
        "warning_invalid_date", "date_placeholder",
        "warning_change_refused",
        "warning_no_item_selected", "warning_no_associated_item", "warning_select_copy_item",
        "warning_font_size_range", "warning_recovery_unavailable", "warning_recovery_reason",
        "warning_recovery_kept", "warning_recovery_not_kept", "warning_recovery_needs_fix",
        // Recent files, the open file changed or gone on disk.
        "btn_keep_mine",
        "btn_overwrite",
        "btn_reload",
        "btn_save_as_choice",
        "confirm_reload_discard",
        "confirm_save_conflict",
        "error_reason_file_unsettled",
        "menu_clear_recent",
        "menu_open_recent",
        "menu_recent_empty",
        "reload_bar_text",
        "status_file_gone_from_disk", "status_file_changed_on_disk",
        "status_portfolio_reloaded",
        "status_portfolio_saved_again",
        "title_file_changed_on_disk",
        "title_reload",
        "warning_recent_file_missing",
        // The Help menu: the list of keys (one text per row) and the manual.
        "menu_help", "menu_shortcuts", "menu_manual", "error_manual_missing", "status_manual_opening",
        "keys_column_key", "keys_column_action",
        "keys_enter", "keys_f2", "keys_back", "keys_delete", "keys_insert", "keys_move_column",
        "keys_move_sibling", "keys_up_down", "keys_left_right", "keys_home_end", "keys_undo", "keys_redo",
        "keys_save", "keys_save_as", "keys_new", "keys_open", "keys_quit", "keys_find", "keys_find_next",
        "keys_find_previous", "keys_find_clear", "keys_views", "keys_zoom", "keys_help", "keys_menu_bar",
        "keys_menu_letter", "keys_form",
        // The View menu's entries, with their mnemonics.
        "menu_view_board", "menu_view_timeline",
        // Broken rules in the user's words; limits of what opens.
        "rule_empty_title", "rule_title_not_text", "rule_invalid_status", "rule_invalid_cancellation",
        "rule_invalid_text", "rule_invalid_date", "rule_desired_dates_reversed", "rule_actual_dates_reversed",
        "rule_text_too_long", "rule_item_text_too_long", "error_reason_over_size_limit", "status_cancelled_not_done",
    };
    return keys;
}

// The keys that are formatted, with the named values each one is given.
const std::map<std::string, std::set<std::string>>& formatted_keys() {
    // Maps each key whose text is formatted to the exact set of placeholder names its text must
    // use in every shipped file. A key absent from this map may hold no braces at all. Every key
    // here must also appear in catalogue(), which CatalogueKeysAreDistinct checks.
    static const std::map<std::string, std::set<std::string>> keys = {
        {"confirm_save_conflict", {"path"}},
        {"error_manual_missing", {"path"}},
        {"status_manual_opening", {"path"}},
        {"rule_title_not_text", {"value"}},
        {"rule_invalid_status", {"item"}},
        {"rule_invalid_cancellation", {"item"}},
        {"rule_invalid_text", {"item"}},
        {"rule_invalid_date", {"item"}},
        {"rule_desired_dates_reversed", {"item"}},
        {"rule_actual_dates_reversed", {"item"}},
        {"rule_text_too_long", {"limit"}},
        {"rule_item_text_too_long", {"item", "limit"}},
        {"error_reason_over_size_limit", {"path", "limit"}},
        {"warning_invalid_date", {"field"}},
        {"error_reason_file_unsettled", {"path"}},
        {"reload_bar_text", {"path"}},
        {"status_file_gone_from_disk", {"path"}},
        {"status_file_changed_on_disk", {"path"}},
        {"status_portfolio_reloaded", {"path"}},
        {"status_portfolio_saved_again", {"path"}},
        {"warning_recent_file_missing", {"path"}},
        {"about_document_unavailable", {"name"}},
        {"access_due", {"date"}},
        {"access_level", {"level"}},
        {"access_responsible", {"name"}},
        {"access_status", {"status"}},
        {"card_cancelled", {"date"}},
        {"card_done", {"date"}},
        {"card_due", {"date"}},
        {"card_started", {"date"}},
        {"confirm_delete", {"title"}},
        {"find_count", {"count"}},
        {"find_position", {"position", "count"}},
        {"move_to_title", {"item_type", "title"}},
        {"status_item_no_other_parent", {"item_type"}},
        {"confirm_replace_read_only", {"path"}},
        {"error_reason_file_missing", {"path"}},
        {"error_reason_file_system", {"path", "error"}},
        {"error_reason_folder_missing", {"path"}},
        {"error_reason_invalid_file", {"path", "error"}},
        {"error_reason_invalid_portfolio", {"error"}},
        {"error_reason_is_folder", {"path"}},
        {"error_reason_no_read_permission", {"path"}},
        {"error_reason_no_write_permission", {"path"}},
        {"error_reason_not_portfolio", {"path", "error"}},
        {"error_reason_not_regular_file", {"path"}},
        {"error_reason_too_large", {"path"}},
        {"error_timeline_export", {"path"}},
        {"status_example_loaded", {"name"}},
        {"status_timeline_exported", {"path"}},
        {"timeline_quarter", {"quarter"}},
        {"status_font_changed", {"size"}},
        {"status_item_added", {"item_type"}},
        {"status_item_already_first", {"item_type"}},
        {"status_item_already_last", {"item_type"}},
        {"status_item_already_status", {"item_type", "status"}},
        {"status_item_cancelled", {"item_type"}},
        {"status_item_copied", {"item_type"}},
        {"status_item_deleted", {"item_type"}},
        {"status_item_managed_by_children", {"item_type"}},
        {"status_item_moved_down", {"item_type"}},
        {"status_item_moved_to_parent", {"item_type", "parent", "title"}},
        {"status_item_moved_up", {"item_type"}},
        {"status_item_saved", {"item_type"}},
        {"status_item_status_changed", {"item_type", "status"}},
        {"status_item_wrong_parent", {"item_type", "parent_type"}},
        {"status_language_changed", {"language"}},
        {"status_portfolio_created", {"name"}},
        {"status_portfolio_exported", {"path"}},
        {"status_portfolio_exported_cut", {"path", "count"}},
        {"status_portfolio_loaded", {"path"}},
        {"status_portfolio_renamed", {"name"}},
        {"status_portfolio_saved", {"path"}},
        {"title_edit_item", {"item_type"}},
        {"warning_recovery_kept", {"path"}},
        {"warning_recovery_needs_fix", {"reason"}},
        {"warning_recovery_not_kept", {"error"}},
        {"warning_recovery_reason", {"reason"}},
    };
    return keys;
}

// Expected metadata of one shipped file: the file name stem used as the code, the display name,
// and the calendar locale that the file and the loader must both report.
struct ShippedLanguage {
    const char* code;
    const char* name;
    const char* calendar_locale;
};
// Kept in file-name order because the loaded codes are compared to this list as a sequence, and
// the loader is expected to return files sorted by name. A new shipped language goes in at its
// sorted place.
constexpr ShippedLanguage kShipped[] = {
    {"de", "Deutsch", "de_DE"},        {"en", "English", "en_US"},
    {"es", "Español", "es_ES"},        {"fr", "Français", "fr_FR"},
    {"pt_BR", "Português (Brasil)", "pt_BR"}, {"zh_CN", "简体中文", "zh_CN"},
};

// Placeholder names of a text, or "!" entries for braces that pair with nothing.
std::vector<std::string> placeholders(const std::string& text) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A doubled brace is an escape and yields no name. Skipping the second character stops
        // "{{" from being read as an escape followed by an opening brace, so "{{a}}" gives no
        // names at all.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            ++i;
        } else if (c == '{') {
            // Stops at the next brace of either kind, so a nested opening brace leaves the first
            // one unpaired. For "{a{b}" the first brace gives "!", scanning resumes just after it,
            // and "{b}" then gives "b".
            const auto end = text.find_first_of("{}", i + 1);
            if (end == std::string::npos || text[end] != '}') {
                names.push_back("!");
                continue;
            }
            // The name is everything between the braces, spaces included. "{ x }" yields " x " and
            // "{}" yields an empty name, and neither matches any set in formatted_keys.
            names.push_back(text.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '}') {
            // A closing brace reaches here only when no opening brace consumed it and it is not
            // doubled, so it pairs with nothing.
            names.push_back("!");
        }
    }
    return names;
}

// Splits on every bar and keeps empty pieces. "a||b" gives three parts, an empty string gives one
// empty part, and a trailing bar gives a trailing empty part.
std::vector<std::string> split_bar(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto bar = text.find('|', start);
        // When no bar is found, bar - start wraps to a huge count that substr clamps to the rest
        // of the string. The final piece is therefore pushed before the return below.
        parts.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) return parts;
        start = bar + 1;
    }
}

std::string ascii_lower(std::string s) {
    // Casting to unsigned char keeps the bytes of multi-byte UTF-8 characters from reaching
    // tolower as negative values. Under the default C locale only ASCII letters are folded.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
    // A byte-wise suffix test, so it also works for a multi-byte tail such as the full-width
    // colon. The size guard keeps the compare offset from going below zero.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- fixtures -----------------------------------------------------------------------------


const char* const kEnglish = R"({"translations": {"greeting": "Hello", "farewell": "Bye"}})";

// Gives each test an empty folder of its own, removed afterwards.
class TranslationFolder : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        // Shared by all tests in the process, so each SetUp gets a new folder name. The process id
        // keeps concurrent test processes apart. On Windows the id is fixed at zero and only the
        // counter differs.
        static std::atomic<int> counter{0};
#ifdef _WIN32
        const long pid = 0;
#else
        const long pid = static_cast<long>(::getpid());
#endif
        dir = fs::temp_directory_path() /
              ("tallyloom_translations_" + std::to_string(pid) + "_" + std::to_string(counter++));
        // Clears a folder of the same name left from an earlier run before recreating it, so stray
        // files cannot change what the loader finds.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing if the folder cannot be removed.
        fs::remove_all(dir, ec);
    }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        // Binary mode writes bytes such as a byte-order mark or a non-UTF-8 byte unchanged, with
        // no line-ending translation.
        std::ofstream out(p, std::ios::binary);
        out << bytes;
        return p;
    }

    // Loads the folder and hands back what went to standard output.
    LoadedTranslations load(std::string& output) {
        // The capture covers the load alone, so the returned text holds only what loading printed.
        CoutCapture capture;
        LoadedTranslations loaded = load_translation_directory(dir);
        output = capture.text();
        return loaded;
    }

    // Keeps the loader's order, so comparisons check order as well as content.
    static std::vector<std::string> codes(const LoadedTranslations& loaded) {
        std::vector<std::string> out;
        for (const auto& l : loaded.locales) out.push_back(l.code);
        return out;
    }
};

}  // namespace

// ---- the shipped files --------------------------------------------------------------------

TEST(ShippedTranslations, CatalogueKeysAreDistinct) {
    // Building a set drops duplicates, so equal sizes mean no key is listed twice.
    const std::set<std::string> keys(catalogue().begin(), catalogue().end());
    EXPECT_EQ(keys.size(), catalogue().size());
    // A formatted key missing from the catalogue would never have its placeholder rule checked
    // against the shipped files.
    for (const auto& [key, values] : formatted_keys()) EXPECT_TRUE(keys.count(key)) << key;
}

TEST(ShippedTranslations, EveryFileIsCompleteAndWellFormed) {
    // Runs against the real shipped folder, so any edit to a translation file is checked here.
    const fs::path folder = resource_path({"translations"});
    const std::set<std::string> keys(catalogue().begin(), catalogue().end());

    std::string output;
    LoadedTranslations loaded;
    {
        // Kept in its own block so only the loader's output is captured.
        CoutCapture capture;
        ASSERT_NO_THROW(loaded = load_translation_directory(folder));
        output = capture.text();
    }
    // The loader prints a line for each file it skips, so any output at all means a shipped file
    // failed to load.
    EXPECT_EQ(output, "") << "a shipped file was skipped";

    std::vector<std::string> expected_codes;
    for (const auto& s : kShipped) expected_codes.push_back(s.code);
    std::vector<std::string> codes;
    for (const auto& l : loaded.locales) codes.push_back(l.code);
    // Compared as a sequence, so both the set of shipped languages and their name order must match
    // kShipped.
    EXPECT_EQ(codes, expected_codes);

    for (const auto& shipped : kShipped) {
        SCOPED_TRACE(shipped.code);
        const fs::path file = folder / (std::string(shipped.code) + ".json");
        // Strict reading, so a stray non-text value or a second copy of a key shows here.
        const Json doc = parse_json_text(read_file_bytes(file.string()));
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(doc.value("name", ""), shipped.name);
        EXPECT_EQ(doc.value("calendar_locale", ""), shipped.calendar_locale);
        // Each shipped file must state its direction explicitly, not leave it to the loader's
        // default.
        EXPECT_EQ(doc.value("direction", ""), "ltr");
        ASSERT_TRUE(doc.contains("translations") && doc["translations"].is_object());
        const Json& texts = doc["translations"];
        // Together with the extra-key check below, equal sizes mean the file holds exactly the
        // catalogue keys.
        EXPECT_EQ(texts.size(), keys.size());
        for (const auto& [key, value] : texts.items()) {
            EXPECT_TRUE(keys.count(key)) << "extra key " << key;
            EXPECT_TRUE(value.is_string()) << key;
        }

        const auto found = std::find_if(loaded.locales.begin(), loaded.locales.end(),
                                        [&](const LocaleInfo& l) { return l.code == shipped.code; });
        ASSERT_NE(found, loaded.locales.end());
        EXPECT_EQ(found->name, shipped.name);
        EXPECT_EQ(found->calendar_locale, shipped.calendar_locale);
        EXPECT_EQ(found->direction, "ltr");

        // at() cannot throw here for a loaded code, because the matching locale was asserted just
        // above.
        const auto& map = loaded.translations.at(shipped.code);
        // A missing key reads as empty here. The loop below reports it as a failure, and the later
        // checks then see an empty text instead of stopping.
        const auto text_of = [&](const std::string& key) {
            const auto it = map.find(key);
            return it == map.end() ? std::string() : it->second;
        };
        for (const auto& key : catalogue()) {
            SCOPED_TRACE(key);
            const auto it = map.find(key);
            if (it == map.end()) {
                ADD_FAILURE() << "missing key";
                continue;
            }
            const std::string& text = it->second;
            // Look-up returns an empty text as it is, without falling back, so an empty shipped
            // text would show as blank.
            EXPECT_FALSE(text.empty());

            const auto names = placeholders(text);
            const auto formatted = formatted_keys().find(key);
            if (formatted == formatted_keys().end()) {
                // Shown as they are: a brace here would be a placeholder nobody fills.
                EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << text;
            } else {
                // Compared as sets, so a placeholder used twice still passes, but a missing one or
                // one the caller never supplies fails. A stray brace adds a "!" entry and fails as
                // well.
                const std::set<std::string> used(names.begin(), names.end());
                EXPECT_EQ(used, formatted->second) << text;
            }
        }

        // Four distinct status words must give four set entries. A language that reused one word
        // for two states would leave fewer.
        const std::set<std::string> states = {text_of("status_todo"), text_of("status_inprogress"),
                                              text_of("status_done"), text_of("status_cancelled")};
        EXPECT_EQ(states.size(), 4u);

        // calendar_weekdays holds seven day names separated by bars. A doubled or trailing bar
        // gives an empty piece and fails.
        const auto weekdays = split_bar(text_of("calendar_weekdays"));
        EXPECT_EQ(weekdays.size(), 7u);
        for (const auto& day : weekdays) EXPECT_FALSE(day.empty());

        // The form and the details window add the colon themselves.
        for (const auto& key : catalogue()) {
            // Applies to every field_ label and to datetime_time. Both the ASCII colon and the
            // full-width colon are refused.
            if (key.rfind("field_", 0) == 0 || key == "datetime_time") {
                const std::string t = text_of(key);
                EXPECT_FALSE(ends_with(t, ":") || ends_with(t, "：")) << key;
            }
        }
        const std::string suffix = text_of("copy_title_suffix");
        EXPECT_EQ(suffix.find_first_of("()"), std::string::npos);

        // One word per kind: the menu entries and titles name the kind as item_ does.
        for (const char* kind : {"project", "workpackage", "task", "activity"}) {
            // ascii_lower leaves non-ASCII bytes alone, so for scripts without case this is a
            // plain byte search. A capitalised noun such as a German one still matches in both
            // places.
            const std::string word = ascii_lower(text_of(std::string("item_") + kind));
            for (const char* prefix : {"add_", "edit_", "delete_", "details_"}) {
                const std::string key = std::string(prefix) + kind;
                // For example, if item_task reads "Task", then add_task, edit_task, delete_task
                // and details_task must each contain "task" once lower-cased, as in "Edit task".
                EXPECT_NE(ascii_lower(text_of(key)).find(word), std::string::npos) << key;
            }
        }
    }
}

// ---- loading ------------------------------------------------------------------------------

TEST_F(TranslationFolder, LoadsFilesInNameOrderWithCodesAsSpelled) {
    // pt_BR is written first and de last, yet the expected order is de, en, pt_BR, so the loader
    // must sort by name and not follow the order of writing.
    write("pt_BR.json", R"j({"name": "Português (Brasil)", "translations": {"greeting": "Olá"}})j");
    write("en.json", kEnglish);
    write("de.json", R"({"name": "Deutsch", "calendar_locale": "de_DE", "direction": "ltr",
                         "translations": {"greeting": "Hallo"}, "comment": "ignored"})");
    // None of these three is read: a wrong extension, a name that only contains .json, and a
    // hidden dotted file. Their broken contents would otherwise print a line, and the output is
    // expected to be empty.
    write("notes.txt", "not a translation");
    write("en.json.bak", "{");
    write(".hidden.json", "{");

    std::string out;
    const auto loaded = load(out);
    EXPECT_EQ(out, "");
    // The pt_BR code keeps its case and underscore exactly as in the file name.
    EXPECT_EQ(codes(loaded), (std::vector<std::string>{"de", "en", "pt_BR"}));
    EXPECT_EQ(loaded.locales[0].name, "Deutsch");
    EXPECT_EQ(loaded.locales[0].calendar_locale, "de_DE");
    EXPECT_EQ(loaded.locales[2].name, "Português (Brasil)");
    EXPECT_EQ(loaded.translations.size(), 3u);
    EXPECT_EQ(loaded.translations.at("pt_BR").at("greeting"), "Olá");
}

TEST_F(TranslationFolder, MembersBesideTheTextsFallBackToTheirDefaults) {
    struct Case {
        const char* file;
        const char* json;
        const char* name;
        const char* calendar_locale;
        const char* direction;
    };
    // name and calendar_locale fall back to the code when absent, not a string, or empty.
    // direction keeps only the exact lowercase "rtl" and otherwise reads as "ltr".
    const Case cases[] = {
        {"aa.json", R"({"translations": {"k": "v"}})", "aa", "aa", "ltr"},
        {"ab.json", R"({"direction": "rtl", "translations": {"k": "v"}})", "ab", "ab", "rtl"},
        {"ac.json", R"({"direction": "RTL", "translations": {"k": "v"}})", "ac", "ac", "ltr"},
        {"ad.json", R"({"direction": 1, "name": 7, "calendar_locale": null, "translations": {"k": "v"}})",
         "ad", "ad", "ltr"},
        {"ae.json", R"({"name": "", "calendar_locale": "", "translations": {"k": "v"}})", "ae", "ae", "ltr"},
        {"af.json", R"({"name": "Af", "calendar_locale": "af_ZA", "translations": {"k": "v"}})", "Af",
         "af_ZA", "ltr"},
    };
    // en sorts after aa through af, so the cases take the first indexes in their listed order and
    // English comes last.
    write("en.json", kEnglish);
    for (const auto& c : cases) write(c.file, c.json);

    std::string out;
    const auto loaded = load(out);
    EXPECT_EQ(out, "");
    ASSERT_EQ(loaded.locales.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const LocaleInfo& l = loaded.locales[i];
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(l.name, cases[i].name);
        EXPECT_EQ(l.calendar_locale, cases[i].calendar_locale);
        EXPECT_EQ(l.direction, cases[i].direction);
    }
}

TEST_F(TranslationFolder, BadFilesAreSkippedWithTheirLine) {
    // The two prefixes separate a file that could not be parsed from one that parsed but has no
    // usable translations object.
    const std::string could_not = "Could not load translation file ";
    const std::string ignoring = "Ignoring translation file without translations: ";
    struct Case {
        const char* label;
        std::string bytes;
        // Held by reference so the branch below can tell which prefix a case uses by comparing
        // addresses instead of text.
        const std::string& line;
    };
    // Five thousand nested arrays. The test expects this depth to be refused with a load-failure
    // line, like any other parse error.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const Case cases[] = {
        {"invalid JSON", R"({"translations": {"k": "v",}})", could_not},
        {"truncated", R"({"translations": {"k": "v)", could_not},
        {"empty file", "", could_not},
        {"byte-order mark", "\xEF\xBB\xBF" + std::string(R"({"translations": {"k": "v"}})"), could_not},
        {"not UTF-8", "{\"translations\": {\"k\": \"caf\xE9\"}}", could_not},
        {"nested too deep", deep, could_not},
        {"top level an array", R"([{"translations": {"k": "v"}}])", ignoring},
        {"top level a string", R"("translations")", ignoring},
        {"no translations member", R"({"name": "X"})", ignoring},
        {"translations an array", R"({"translations": [["k", "v"]]})", ignoring},
        {"translations a string", R"({"translations": "k"})", ignoring},
        {"translations empty", R"({"translations": {}})", ignoring},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty folder, so only one bad file is present and exactly one
        // output line is expected.
        fs::remove_all(dir);
        fs::create_directories(dir);
        write("en.json", kEnglish);
        const fs::path bad = write("xx.json", c.bytes);
        // zz sorts after xx, so loading it shows that the loader carries on past a skipped file.
        write("zz.json", R"({"translations": {"greeting": "Zz"}})");

        std::string out;
        const auto loaded = load(out);
        // The single line must begin with the expected prefix followed by the bad file's full
        // path.
        ASSERT_EQ(out.rfind(c.line + bad.string(), 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        if (&c.line == &could_not) {
            // Parse failures add ": " and an error message after the path. More than three
            // characters past the prefix and path means the message has at least one character
            // before the newline.
            EXPECT_EQ(out.compare(c.line.size() + bad.string().size(), 2, ": "), 0) << out;
            EXPECT_GT(out.size(), c.line.size() + bad.string().size() + 3) << "no error text";
        } else {
            // A file without translations gets only the prefix, the path and a newline, with no
            // reason attached.
            EXPECT_EQ(out, c.line + bad.string() + "\n");
        }
        EXPECT_EQ(codes(loaded), (std::vector<std::string>{"en", "zz"}));
        // A skipped file leaves no entry in the table, so look-ups for its code fall back to
        // English.
        EXPECT_EQ(loaded.translations.count("xx"), 0u);
    }
}

TEST_F(TranslationFolder, FilesThatAreNotPlainOrTooLargeAreNotRead) {
    write("en.json", kEnglish);
    // A folder named like a translation file must be refused rather than read.
    fs::create_directory(dir / "folder.json");
    // A sparse file: the size check must refuse it before any byte is read.
    const fs::path huge = write("huge.json", "");
    // One byte past MAX_TRANSLATION_FILE_BYTES, so the limit is tested just over its edge.
    fs::resize_file(huge, MAX_TRANSLATION_FILE_BYTES + 1);
#ifndef _WIN32
    // Opening a pipe would wait for a writer forever.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
#endif

    std::string out;
    const auto loaded = load(out);
    // Only English loads. Each refused file must still get its own line, found by searching so
    // that the order of the lines does not matter.
    EXPECT_EQ(codes(loaded), (std::vector<std::string>{"en"}));
    for (const char* name : {"folder.json", "huge.json"}) {
        EXPECT_NE(out.find("Could not load translation file " + (dir / name).string() + ": "),
                  std::string::npos)
            << out;
    }
#ifndef _WIN32
    EXPECT_NE(out.find("Could not load translation file " + (dir / "pipe.json").string() + ": "),
              std::string::npos)
        << out;
#endif
}

TEST_F(TranslationFolder, WithoutUsableEnglishFileLoadingFails) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;
        const char* output;  // what is printed before the failure ("" for nothing)
    };
    // A folder without a loadable en.json must throw, whether English is absent, spelled with
    // another case, empty of texts, or not JSON. The last two cases also print their skip line
    // first.
    const Case cases[] = {
        {"empty folder", {}, ""},
        {"only German", {{"de.json", R"({"translations": {"k": "v"}})"}}, ""},
        {"code case kept", {{"EN.json", kEnglish}}, ""},
        {"English without texts", {{"en.json", R"({"translations": {}})"}},
         "Ignoring translation file without translations: "},
        {"English not JSON", {{"en.json", "{"}}, "Could not load translation file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& [name, bytes] : c.files) write(name, bytes);
        CoutCapture capture;
        try {
            load_translation_directory(dir);
            // Reached only if nothing was thrown. Any other exception type escapes the try block
            // and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const MissingEnglishTranslationError& e) {
            EXPECT_STREQ(e.what(), "The required English translation file (en.json) is missing.");
        }
        // An empty output string makes this false, which selects the branch that expects no output
        // at all.
        if (*c.output) {
            EXPECT_EQ(capture.text().rfind(std::string(c.output) + (dir / "en.json").string(), 0), 0u)
                << capture.text();
        } else {
            EXPECT_EQ(capture.text(), "");
        }
    }
    // A folder that does not exist also counts as missing English, not as a file system error.
    EXPECT_THROW(load_translation_directory(dir / "no such folder"), MissingEnglishTranslationError);
}

TEST_F(TranslationFolder, TextsThatAreNotStringsAreLeftOutSoEnglishShows) {
    write("en.json", R"({"translations": {"a": "A", "b": 5, "c": "C"}})");
    // Only d is a string among the German values, so the German map keeps just that one entry.
    write("de.json", R"({"translations": {"a": ["x"], "c": null, "d": "D"}})");

    std::string out;
    const auto loaded = load(out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(loaded.translations.at("de").size(), 1u);
    // a and c fall back to English because their German values were dropped. b is not a string in
    // English either, so look-up ends at the key itself.
    EXPECT_EQ(translated_text(loaded.translations, "de", "a"), "A");
    EXPECT_EQ(translated_text(loaded.translations, "de", "b"), "b");
    EXPECT_EQ(translated_text(loaded.translations, "de", "c"), "C");
    EXPECT_EQ(translated_text(loaded.translations, "de", "d"), "D");
}

// ---- look-up ------------------------------------------------------------------------------

TEST_F(TranslationFolder, LookupFallsBackToEnglishThenToTheKey) {
    // In the raw string, "\\n" becomes a backslash followed by n once the JSON is parsed, and
    // look-up turns that into a line break. "\n" is a JSON escape for a real line break.
    write("en.json", R"({"translations": {"greeting": "Hello", "farewell": "Bye",
                                          "two_lines": "One\\nTwo", "escaped": "One\nTwo"}})");
    write("de.json", R"({"translations": {"greeting": "", "two_lines": "Eins\\nZwei\\n"}})");
    std::string out;
    // The output is not checked here, because both files are well formed.
    const TranslationTable table = load(out).translations;

    struct Case {
        const char* language;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"de", "greeting", ""},             // present in German, even when empty
        {"de", "farewell", "Bye"},          // missing in German
        {"de", "no_such_key", "no_such_key"},
        {"fr", "greeting", "Hello"},        // a language never loaded
        {"en", "farewell", "Bye"},
        {"en", "two_lines", "One\nTwo"},    // backslash-n in the file
        {"en", "escaped", "One\nTwo"},      // an ordinary JSON line break
        {"de", "two_lines", "Eins\nZwei\n"},
        {"de", "key\\nwith", "key\nwith"},  // the key itself gets the same treatment
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translated_text(table, c.language, c.key), c.expected)
            << c.language << " " << c.key;
    }
    // An empty table still returns the key, so look-up gives something before any file is loaded.
    EXPECT_EQ(translated_text({}, "en", "anything"), "anything");
}

// ---- formatting ---------------------------------------------------------------------------

TEST(FormatNamed, ReplacesPlaceholdersAndKeepsFaultsVisible) {
    // The second "status" entry is expected to be ignored, so the first value given for a name is
    // the one used.
    const NamedValues values = {{"item_type", "Task"}, {"status", "Done"}, {"size", "14"},
                                {"status", "ignored second"}};
    struct Case {
        const char* text;
        const char* expected;
    };
    // Doubled braces become single braces. An unknown name, an empty name, a name with spaces, or
    // an unclosed brace stays exactly as written, while valid placeholders beside it are still
    // replaced. For example, "{{{item_type}}}" reads as an escaped brace, then {item_type}, then
    // an escaped brace, giving "{Task}".
    const Case cases[] = {
        {"{item_type} added.", "Task added."},
        {"{item_type} is already in {status}.", "Task is already in Done."},
        {"No placeholders here.", "No placeholders here."},
        {"", ""},
        {"{size}{size}", "1414"},
        {"{{item_type}} and {{ }}", "{item_type} and { }"},
        {"{{{item_type}}}", "{Task}"},
        // Faults stay as written, the rest is still formatted.
        {"{title} of {item_type}", "{title} of Task"},
        {"{} empty", "{} empty"},
        {"open { brace {item_type}", "open { brace Task"},
        {"{item_type", "{item_type"},
        {"close } brace", "close } brace"},
        {"{item_{type}}", "{item_{type}}"},
        {"trailing {", "trailing {"},
        {"{ item_type }", "{ item_type }"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_named(c.text, values), c.expected) << c.text;
}

TEST(FormatNamed, ValuesAreInsertedVerbatim) {
    // An inserted value is not scanned again. Its {status} stays, and its doubled braces are not
    // unescaped, so a title containing braces shows as typed.
    EXPECT_EQ(format_named("Delete \"{title}\"?", {{"title", "{status} {{x}}"}, {"status", "Done"}}),
              "Delete \"{status} {{x}}\"?");
    // With no values every placeholder is unknown and stays as written.
    EXPECT_EQ(format_named("{item_type} added.", {}), "{item_type} added.");
}
