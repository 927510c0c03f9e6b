/*
 * Loads and saves state.json, which holds the window geometry and the recent-file list kept
 * between runs. load parses the whole file and reads each part through small readers that check
 * types and ranges. An entry or field that fails its checks is dropped without rejecting the whole
 * file, and any throw gives an empty UserState. save writes the same layout back. A path that is
 * not valid UTF-8 is stored as hex digits under path_bytes, so read_recent can restore its exact
 * bytes.
 */
#include "state_store.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "file_io.hpp"
#include "json_text.hpp"
#include "path_util.hpp"
#include "text_util.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

// Far beyond any screen, and within an int whatever is added to them.
constexpr std::int64_t kMaxCoordinate = 1'000'000;
// Upper bound for width, height and divider; row and occurrence allow 100 times this.
constexpr std::int64_t kMaxLength = 100'000;
// An item's path goes through at most the four item levels.
constexpr std::size_t kMaxPathSteps = 4;

// A path's bytes that are not UTF-8 (an old file name on Linux) cannot be a JSON text;
// they are kept as hexadecimal digits instead.
constexpr const char* kPathKey = "path";
constexpr const char* kPathBytesKey = "path_bytes";

// Two lower-case digits per byte, high nibble first: bytes 0xC3 0x28 give "c328".
std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

// Accepts either case. An odd length or any non-hex character rejects the whole text, and "" gives
// an empty string.
std::optional<std::string> from_hex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// An integer member within [low, high]; booleans and numbers with a fraction are not.
std::optional<int> integer_member(const Json& object, const char* key, std::int64_t low, std::int64_t high) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    std::int64_t value = 0;
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        // Checked before the cast, so a value above INT64_MAX cannot wrap to a negative number
        // that passes the range.
        if (u > static_cast<std::uint64_t>(high)) return std::nullopt;
        value = static_cast<std::int64_t>(u);
    } else if (it->is_number_integer()) {
        value = it->get<std::int64_t>();
    } else {
        return std::nullopt;
    }
    if (value < low || value > high) return std::nullopt;
    // Every bound passed in this file lies within int, so this cast cannot overflow.
    return static_cast<int>(value);
}

std::optional<WindowGeometry> read_window(const Json& data) {
    const auto it = data.find("window");
    if (it == data.end() || !it->is_object()) return std::nullopt;
    const Json& window = *it;
    const auto x = integer_member(window, "x", -kMaxCoordinate, kMaxCoordinate);
    const auto y = integer_member(window, "y", -kMaxCoordinate, kMaxCoordinate);
    const auto width = integer_member(window, "width", 1, kMaxLength);
    const auto height = integer_member(window, "height", 1, kMaxLength);
    // All four are needed: one bad number discards the whole geometry. maximized and divider are
    // optional.
    if (!x || !y || !width || !height) return std::nullopt;
    WindowGeometry geometry;
    geometry.normal = {*x, *y, *width, *height};
    if (const auto maximized = window.find("maximized"); maximized != window.end() && maximized->is_boolean())
        geometry.maximized = maximized->get<bool>();
    // A divider out of range just becomes nullopt; the rest of the geometry is kept.
    geometry.divider = integer_member(window, "divider", 0, kMaxLength);
    return geometry;
}

NodePath read_focus(const Json& entry) {
    const auto it = entry.find("focus");
    // More than four steps, or any malformed step, gives an empty path, never a partial one.
    if (it == entry.end() || !it->is_array() || it->size() > kMaxPathSteps) return {};
    NodePath path;
    for (const Json& step : *it) {
        if (!step.is_object()) return {};
        const auto row = integer_member(step, "row", 0, kMaxLength * 100);
        const auto title = step.find("title");
        if (!row || title == step.end() || !title->is_string()) return {};
        // Absent in a hand-written step: the first of its title.
        const auto occurrence = step.contains("occurrence") ? integer_member(step, "occurrence", 0, kMaxLength * 100)
                                                             : std::optional<int>(0);
        if (!occurrence) return {};
        path.push_back({static_cast<std::size_t>(*row), title->get<std::string>(), static_cast<std::size_t>(*occurrence)});
    }
    return path;
}

std::optional<RecentFile> read_recent(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    RecentFile file;
    if (const auto text = entry.find(kPathKey); text != entry.end() && text->is_string()) {
        // A text path wins over path_bytes when both are present.
        file.path = text->get<std::string>();
    } else if (const auto hex = entry.find(kPathBytesKey); hex != entry.end() && hex->is_string()) {
        const auto bytes = from_hex(hex->get<std::string>());
        if (!bytes) return std::nullopt;
        file.path = *bytes;
    } else {
        return std::nullopt;
    }
    // An empty path, whether from "" or from empty hex, drops the entry.
    if (file.path.empty()) return std::nullopt;
    file.focus = read_focus(entry);
    return file;
}

Json recent_json(const RecentFile& file) {
    Json entry = Json::object();
    // Valid UTF-8 goes in as text and anything else as hex; e.g. a name holding the single byte
    // 0xE9 is written under path_bytes.
    if (is_valid_utf8(file.path)) entry[kPathKey] = file.path;
    else entry[kPathBytesKey] = to_hex(file.path);
    Json focus = Json::array();
    for (const NodeStep& step : file.focus) {
        Json json_step = Json::object();
        json_step["row"] = step.row;
        json_step["title"] = node_path_title(step.title);
        json_step["occurrence"] = step.occurrence;
        focus.push_back(std::move(json_step));
    }
    entry["focus"] = std::move(focus);
    return entry;
}

}  // namespace

StateStore::StateStore(fs::path directory_, std::optional<fs::path> file) : directory(std::move(directory_)) {
    // The file may lie outside directory; save then creates both folders.
    path = file ? std::move(*file) : directory / "state.json";
}

UserState StateStore::load() const noexcept {
    UserState state;
    Json data;
    JsonDisposer dispose(data);
    try {
        ReadLimits limits;
        limits.max_bytes = MAX_STATE_FILE_BYTES;
        data = parse_json_text(read_file_bytes(path, limits));
        // The window and the recent files are read independently, so a bad window still lets the
        // list load.
        if (!data.is_object()) return state;
        state.window = read_window(data);
        std::vector<RecentFile> recent;
        if (const auto list = data.find("recent_files"); list != data.end() && list->is_array()) {
            for (const Json& entry : *list) {
                if (auto file = read_recent(entry)) recent.push_back(std::move(*file));
            }
        }
        state.recent_files.assign(std::move(recent));
    } catch (...) {
        // Unreadable, not JSON, or memory ran out: the state is only a convenience.
        return UserState{};
    }
    return state;
}

void StateStore::save(const UserState& state) const {
    fs::create_directories(directory);
    // Needed when a file outside directory was given; a bare file name has no parent to create.
    if (const fs::path parent = path.parent_path(); !parent.empty()) fs::create_directories(parent);
    Json data = Json::object();
    Json recent = Json::array();
    // Entries are written in the order entries() yields them, and load keeps that order.
    for (const RecentFile& file : state.recent_files.entries()) recent.push_back(recent_json(file));
    data["recent_files"] = std::move(recent);
    if (state.window) {
        const WindowGeometry& geometry = *state.window;
        Json window = Json::object();
        window["x"] = geometry.normal.x;
        window["y"] = geometry.normal.y;
        window["width"] = geometry.normal.width;
        window["height"] = geometry.normal.height;
        window["maximized"] = geometry.maximized;
        // Left out when unset; read_window then gives nullopt for it.
        if (geometry.divider) window["divider"] = *geometry.divider;
        data["window"] = std::move(window);
    }
    // A stray invalid title is replaced rather than failing the write.
    const std::string text = data.dump(4, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace) + "\n";
    // Written with owner_only, whereas the settings file uses keep_or_default.
    write_file_atomically(path, with_platform_line_endings(text),
                          {.mode = ReplacedFileMode::owner_only, .durable = false});
}

}  // namespace tallyloom
