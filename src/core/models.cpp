/*
 * Reads portfolio items from JSON, checks them, writes them back, and saves and loads portfolio
 * files. Loading runs parse_json_text, which checks UTF-8 and builds the document through a
 * bounded SAX handler; Portfolio::from_dict then builds the tree through item_from_dict, keeping
 * each wrongly typed value in the item's `mistyped`, and finally validate throws at the first bad
 * item. Saving validates, dumps indented ASCII and replaces the file through a temporary file that
 * is flushed to the device and then renamed. Throughout, dates are minute timestamps read by
 * parse_minute_timestamp.
 */
#include "models.hpp"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "clock.hpp"
#include "hierarchy.hpp"
#include "path_util.hpp"
#include "text_util.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

// ---- kind tables --------------------------------------------------------------------------

struct KindInfo {
    NodeKind kind;
    const char* tag;         // the "type" value and the class name
    const char* child_key;   // name of the child list, nullptr for an activity
    const char* list_label;  // label of "... must be a list" when reading
    // The kind every entry of this kind's child list is read and validated as.
    NodeKind child_kind;
};

constexpr KindInfo kProject{NodeKind::Project, "Project", "work_packages", "Work packages",
                            NodeKind::WorkPackage};
constexpr KindInfo kWorkPackage{NodeKind::WorkPackage, "WorkPackage", "tasks", "Tasks",
                                NodeKind::Task};
constexpr KindInfo kTask{NodeKind::Task, "Task", "activities", "Activities", NodeKind::Activity};
constexpr KindInfo kActivity{NodeKind::Activity, "Activity", nullptr, nullptr,
                             NodeKind::Activity};

// Any kind other than the three holders, the portfolio included, maps to the activity entry.
const KindInfo& kind_info(NodeKind kind) {
    switch (kind) {
        case NodeKind::Project: return kProject;
        case NodeKind::WorkPackage: return kWorkPackage;
        case NodeKind::Task: return kTask;
        default: return kActivity;
    }
}

// Order matters: read_fields and validate_item index their own date arrays by the same positions,
// with creation_date at 0.
constexpr const char* kDateKeys[] = {"creation_date", "desired_start_date", "actual_start_date",
                                     "desired_end_date", "actual_end_date"};

// ---- construction helpers -----------------------------------------------------------------

DateText empty_to_null(DateText value) {
    // Absent and empty both end up absent, so an empty string never reaches an optional date
    // field.
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Values that read as "nothing" in a date key: null, "", 0, false, [] and {}.
bool counts_as_empty(const Json& v) {
    // read_fields skips such a value entirely, so a date key holding 0, false or [] reads as
    // absent rather than as a mistyped value.
    switch (v.type()) {
        case Json::value_t::null: return true;
        case Json::value_t::string: return v.get_ref<const std::string&>().empty();
        case Json::value_t::boolean: return !v.get<bool>();
        case Json::value_t::number_integer: return v.get<std::int64_t>() == 0;
        case Json::value_t::number_unsigned: return v.get<std::uint64_t>() == 0;
        case Json::value_t::number_float: return v.get<double>() == 0.0;
        case Json::value_t::array:
        case Json::value_t::object: return v.empty();
        default: return false;
    }
}

// A JSON integer (not a truth value, not written with a point or exponent).
bool is_json_integer(const Json& v) { return v.is_number_integer(); }

void keep_mistyped(std::unique_ptr<Json>& store, const char* field, const Json& value) {
    // The store is created only for the first mistyped value, so an item read without faults keeps
    // a null `mistyped`.
    if (!store) store = std::make_unique<Json>(Json::object());
    (*store)[field] = value;
}

// Takes the values of an item object into typed fields; values of a kind the field
// cannot hold go into `mistyped`, to be reported by validation.
ItemFields read_fields(const Json& data, bool lenient_texts, std::unique_ptr<Json>& mistyped) {
    ItemFields f;
    // at() throws when the key is absent; both callers check for title and status before calling.
    const Json& title = data.at("title");
    if (title.is_string()) {
        f.title = title.get<std::string>();
    } else {
        keep_mistyped(mistyped, "title", title);
    }
    const Json& status = data.at("status");
    // The status must be an integer that fits in an int. The unsigned test is needed because an
    // unsigned value such as 18446744073709551615 reads through int64 as -1 and would otherwise
    // pass the range check.
    if (is_json_integer(status) && status.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
        status.get<std::int64_t>() <= std::numeric_limits<int>::max() &&
        !(status.is_number_unsigned() &&
          status.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))) {
        f.status = status.get<int>();
    } else {
        keep_mistyped(mistyped, "status", status);
    }
    for (const char* key : {"responsible", "description"}) {
        // The two keys differ in their first letter, which picks the target field.
        std::string& target = key[0] == 'r' ? f.responsible : f.description;
        auto it = data.find(key);
        if (it == data.end()) {
            // Holders must have both texts; an activity (lenient) may leave either one out, and it
            // then stays empty.
            if (!lenient_texts) throw ArgumentError(std::string("missing argument: ") + key);
            continue;
        }
        if (it->is_string()) {
            target = it->get<std::string>();
        } else {
            keep_mistyped(mistyped, key, *it);
        }
    }
    DateText* date_fields[] = {&f.creation_date, &f.desired_start_date, &f.actual_start_date,
                               &f.desired_end_date, &f.actual_end_date};
    for (std::size_t i = 0; i < 5; ++i) {
        auto it = data.find(kDateKeys[i]);
        // An absent or empty-like value leaves the date unset; a non-empty value that is not a
        // string is kept as mistyped.
        if (it == data.end() || counts_as_empty(*it)) continue;
        if (it->is_string()) {
            *date_fields[i] = it->get<std::string>();
        } else {
            keep_mistyped(mistyped, kDateKeys[i], *it);
        }
    }
    auto cancelled = data.find("cancelled");
    // Without the key, cancelled keeps the default from ItemFields.
    if (cancelled != data.end()) {
        if (cancelled->is_boolean()) {
            f.cancelled = cancelled->get<bool>();
        } else {
            keep_mistyped(mistyped, "cancelled", *cancelled);
        }
    }
    return f;
}

std::string stored_type_text(const Json& v) {
    // A type that is not a string is shown in the message as compact JSON, with invalid UTF-8
    // replaced.
    return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void check_object_and_type(const Json& data, const KindInfo& info) {
    if (!data.is_object()) throw PortfolioFormatError(std::string(info.tag) + " must be an object");
    auto type = data.find("type");
    // A missing or null "type" is accepted; any other value must equal the kind's tag exactly,
    // e.g. "Task" for a task.
    if (type != data.end() && !type->is_null() &&
        !(type->is_string() && type->get_ref<const std::string&>() == info.tag)) {
        throw PortfolioFormatError(std::string("Expected ") + info.tag + ", found " +
                                   stored_type_text(*type));
    }
}

}  // namespace

// Any kind other than the three holders makes an Activity, and the children passed in are not
// used.
ItemPtr make_item(NodeKind kind, ItemFields fields, ItemList children) {
    switch (kind) {
        case NodeKind::Project: return std::make_unique<Project>(std::move(fields), std::move(children));
        case NodeKind::WorkPackage:
            return std::make_unique<WorkPackage>(std::move(fields), std::move(children));
        case NodeKind::Task: return std::make_unique<Task>(std::move(fields), std::move(children));
        default: return std::make_unique<Activity>(std::move(fields));
    }
}

namespace {

ItemPtr read_activity(const Json& data) {
    check_object_and_type(data, kActivity);
    // Unlike a holder, an activity is not checked for unknown keys and needs only title and
    // status; its texts may be missing and then stay empty.
    if (!data.contains("title")) throw MissingKeyError("Activity is missing the key 'title'");
    if (!data.contains("status")) throw MissingKeyError("Activity is missing the key 'status'");
    std::unique_ptr<Json> mistyped;
    ItemFields fields = read_fields(data, /*lenient_texts=*/true, mistyped);
    ItemPtr item = make_item(NodeKind::Activity, std::move(fields), {});
    item->mistyped = std::move(mistyped);
    return item;
}

ItemPtr read_parent_item(const Json& data, const KindInfo& info) {
    check_object_and_type(data, info);
    ItemList children;
    // Children are read recursively before this item's own keys are checked, so an error deep in a
    // child list is reported before an unknown key here. A missing child list means no children.
    auto list = data.find(info.child_key);
    if (list != data.end()) {
        if (!list->is_array()) throw PortfolioFormatError(std::string(info.list_label) + " must be a list");
        children.reserve(list->size());
        for (const Json& child : *list) children.push_back(item_from_dict(info.child_kind, child));
    }
    static const std::string allowed[] = {"title", "status", "responsible", "description",
                                          "creation_date", "desired_start_date", "actual_start_date",
                                          "desired_end_date", "actual_end_date", "cancelled"};
    for (const auto& [key, value] : data.items()) {
        // The only keys allowed besides the field names are "type" and the kind's own child key,
        // so "tasks" is accepted in a work package but is an unexpected argument in a project.
        if (key == "type" || key == info.child_key) continue;
        bool known = false;
        for (const auto& a : allowed) known = known || key == a;
        if (!known) throw ArgumentError(std::string(info.tag) + " got an unexpected argument '" + key + "'");
    }
    // These four keys must be present even if their value is null; a value of the wrong type goes
    // to mistyped rather than failing here.
    for (const char* key : {"title", "status", "responsible", "description"}) {
        if (!data.contains(key)) {
            throw ArgumentError(std::string(info.tag) + " is missing the argument '" + key + "'");
        }
    }
    std::unique_ptr<Json> mistyped;
    ItemFields fields = read_fields(data, /*lenient_texts=*/false, mistyped);
    ItemPtr item = make_item(info.kind, std::move(fields), std::move(children));
    item->mistyped = std::move(mistyped);
    return item;
}

// ---- validation ---------------------------------------------------------------------------

bool dates_ordered(const DateText& start, const DateText& end) {
    // Missing or empty dates, and dates that do not parse, impose no order; validate_item refuses
    // unparsable dates separately. Equal minutes count as ordered.
    if (!start || !end || start->empty() || end->empty()) return true;
    auto s = parse_minute_timestamp(*start);
    auto e = parse_minute_timestamp(*end);
    return !s || !e || !(*e < *s);
}

void validate_item(const BaseItem* item, NodeKind expected) {
    const KindInfo& info = kind_info(expected);
    // A null entry or an entry of the wrong kind in a list is a format error rather than a
    // validation error.
    if (item == nullptr || item->kind() != expected) {
        throw PortfolioFormatError(std::string("Unexpected item in ") + info.tag + " list");
    }
    // A title of the wrong type counts as empty, and so does a title made only of white space; the
    // label is shortened before it goes into messages.
    std::string label = item->has_mistyped("title") ? std::string() : strip_unicode_space(item->title);
    if (label.empty()) throw PortfolioValidationError("An item has an empty title");
    label = shorten_for_message(label);
    // The valid statuses are 0, 1 and 2.
    if (item->has_mistyped("status") || item->status < 0 || item->status > 2) {
        throw PortfolioValidationError(label + " has an invalid status");
    }
    if (item->has_mistyped("cancelled")) {
        throw PortfolioValidationError(label + " has an invalid cancellation value");
    }
    if (item->has_mistyped("responsible") || item->has_mistyped("description")) {
        throw PortfolioValidationError(label + " has invalid text");
    }
    const DateText* dates[] = {nullptr, &item->desired_start_date, &item->actual_start_date,
                               &item->desired_end_date, &item->actual_end_date};
    for (std::size_t i = 0; i < 5; ++i) {
        // creation_date is always a string here, so it passes when it is empty or parses; the
        // other dates may also be absent. dates[0] is never read, because index 0 takes the first
        // branch.
        const bool valid = i == 0 ? item->creation_date.empty() || parse_minute_timestamp(item->creation_date)
                                  : is_valid_date_text(*dates[i]);
        if (item->has_mistyped(kDateKeys[i]) || !valid) {
            throw PortfolioValidationError(label + " has an invalid date");
        }
    }
    // Only pairs of the same kind are compared: the desired start with the desired end, and the
    // actual start with the actual end.
    if (!dates_ordered(item->desired_start_date, item->desired_end_date)) {
        throw PortfolioValidationError(label + ": desired end precedes desired start");
    }
    if (!dates_ordered(item->actual_start_date, item->actual_end_date)) {
        throw PortfolioValidationError(label + ": actual end precedes actual start");
    }
    if (const ItemList* children = item->child_list()) {
        // The whole sub-tree is checked depth first, and the first failure stops the check.
        for (const ItemPtr& child : *children) validate_item(child.get(), info.child_kind);
    }
}

// ---- date parsing -------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one or two digits at `i` (or, where `blank_digit` allows, a blank and one digit).
bool read_small_number(const std::string& s, std::size_t& i, bool blank_digit, int& out) {
    // A day may be written as a blank and one digit: " 5" reads as 5 and advances two places.
    if (blank_digit && i + 1 < s.size() && s[i] == ' ' && is_digit(s[i + 1])) {
        out = s[i + 1] - '0';
        i += 2;
        return true;
    }
    if (i >= s.size() || !is_digit(s[i])) return false;
    out = s[i++] - '0';
    // At most two digits are taken; a third digit is left for the next step, which then fails
    // because it expects a separator or the end.
    if (i < s.size() && is_digit(s[i])) out = out * 10 + (s[i++] - '0');
    return true;
}

// A year divisible by 100 is a leap year only if it is also divisible by 400.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must lie in 1..12; parse_minute_timestamp checks the month before calling this.
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Length of the white-space code point at `i` (any Unicode white space), 0 if none.
std::size_t space_length(const std::string& s, std::size_t i) {
    char32_t cp = 0;
    const std::size_t n = decode_utf8(s, i, cp);
    // A length of 0 from decode_utf8 gives 0 here, which ends the caller's run of white space.
    return n != 0 && is_unicode_space(cp) ? n : 0;
}

// ---- JSON parsing -------------------------------------------------------------------------

constexpr std::size_t kMaxJsonDepth = 512;

// Builds the document itself so that nesting is bounded and integer literals too large
// for 64 bits stay integers (clamped to the 64-bit range) instead of turning into floats.
class DomBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;
    std::string error;

    bool null() override { return add(Json(nullptr)) != nullptr; }
    bool boolean(bool v) override { return add(Json(v)) != nullptr; }
    bool number_integer(number_integer_t v) override { return add(Json(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return add(Json(v)) != nullptr; }
    // The parser reports an integer literal too large for 64 bits as a float. A text without a
    // point or an exponent is such a literal and is clamped: a negative one to the int64 minimum,
    // any other to the uint64 maximum.
    bool number_float(number_float_t v, const string_t& text) override {
        if (text.find_first_of(".eE") == string_t::npos) {
            if (!text.empty() && text[0] == '-') return add(Json(std::numeric_limits<std::int64_t>::min())) != nullptr;
            return add(Json(std::numeric_limits<std::uint64_t>::max())) != nullptr;
        }
        return add(Json(v)) != nullptr;
    }
    bool string(string_t& v) override { return add(Json(std::move(v))) != nullptr; }
    // Returning false stops the parse, so a binary value is never accepted.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        // The key is held until the next add places its value.
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // The library's message is kept for parse_json_text; returning false makes sax_parse
        // return false.
        error = ex.what();
        return false;
    }

private:
    // An open array or object. Objects keep their keys in file order, and the ordered
    // container finds a key by a linear search; past a few members a hash index takes
    // over, so that an object with very many keys still reads in linear time.
    struct Frame {
        Json* container;
        std::unordered_map<std::string, std::size_t> index;
    };
    static constexpr std::size_t kLinearKeyLimit = 16;

    // Each frame points into its parent's storage. That storage cannot grow while a child is open,
    // because values only go into the top container, so the pointers stay valid.
    std::vector<Frame> stack_;
    std::string key_;

    Json* add(Json value) {
        // The first value, read while no container is open, becomes the root.
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& top = stack_.back();
        if (top.container->is_array()) {
            top.container->push_back(std::move(value));
            return &top.container->back();
        }
        // A repeated key keeps its first place and takes the last value.
        auto& members = static_cast<Json::object_t::Container&>(top.container->get_ref<Json::object_t&>());
        // slot starts at the end, which means a new key unless the search finds an existing one.
        std::size_t slot = members.size();
        // Up to 16 members the key is searched linearly. Once 16 members exist, or an index is
        // already built, the index is used: adding the 17th key first indexes the 16 present ones,
        // then try_emplace either finds the key or records position 16.
        if (top.index.empty() && members.size() < kLinearKeyLimit) {
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (members[i].first == key_) {
                    slot = i;
                    break;
                }
            }
        } else {
            if (top.index.empty()) {
                for (std::size_t i = 0; i < members.size(); ++i) top.index.emplace(members[i].first, i);
            }
            slot = top.index.try_emplace(key_, members.size()).first->second;
        }
        if (slot < members.size()) {
            members[slot].second = std::move(value);
        } else {
            members.emplace_back(std::move(key_), std::move(value));
        }
        // slot is valid in both cases: it is either an existing position or the one just appended.
        return &members[slot].second;
    }
    bool open(Json container) {
        // The depth counts open containers, so opening the 513th nested container fails.
        if (stack_.size() >= kMaxJsonDepth) {
            error = "JSON nesting is deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        Json* slot = add(std::move(container));
        stack_.push_back(Frame{slot, {}});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }
};

[[noreturn]] void throw_errno(const std::string& what, const fs::path& p, int err) {
    // The errno value is wrapped in the generic category, so callers handle it like any other
    // std::filesystem failure.
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

// Draws the eight random characters of a temporary file name.
std::string random_suffix() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    // Each thread has one generator, seeded once from random_device.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // sizeof counts the terminating NUL, so the last index is sizeof - 2: 37 characters, indices 0
    // to 36.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string s(8, '\0');
    for (char& c : s) c = alphabet[pick(rng)];
    return s;
}

#ifndef _WIN32
void write_all(int fd, const std::string& bytes, const fs::path& p) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may accept fewer bytes than asked; the loop continues from where it stopped and
        // retries after EINTR.
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno("write failed", p, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}
#endif

// Writes `bytes` to a fresh, exclusively created temporary file beside `dest`, forces it
// to the device and renames it over `dest`. The temporary file never outlives a failure.
void write_atomically(const fs::path& dest, const std::string& bytes) {
    fs::path folder = dest.parent_path();
    // A bare file name has an empty parent, and "." keeps the temporary file in the current
    // folder.
    if (folder.empty()) folder = ".";
    // The temporary name is the destination's name with a leading dot and a random suffix in the
    // same folder, so the final rename does not cross file systems.
    const std::string base = "." + path_utf8(dest.filename()) + ".";
    fs::path tmp;
#ifdef _WIN32
    int fd = -1;
    // O_EXCL makes creation fail when the name exists; only that case retries with a new suffix,
    // up to 100 times, and any other error fails at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = folder / utf8_path(base + random_suffix() + ".tmp");
        fd = ::_wopen(tmp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) throw_errno("cannot create temporary file", tmp, errno);
    }
    // When all 100 names were taken, the last name tried is reported with EEXIST.
    if (fd < 0) throw_errno("cannot create temporary file", tmp, EEXIST);
    try {
        if (::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
            throw_errno("write failed", tmp, errno);
        // _commit pushes the data to the device before the rename makes it visible under the real
        // name.
        if (::_commit(fd) != 0) throw_errno("flush failed", tmp, errno);
        ::_close(fd);
        // The descriptor is cleared right after closing, so the handler does not close it a second
        // time.
        fd = -1;
        // The destination is replaced if it exists; the failure code comes from GetLastError in
        // the system category.
        if (!MoveFileExW(tmp.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw fs::filesystem_error("replace failed", tmp, dest,
                                       std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    } catch (...) {
        // Any failure closes a descriptor that is still open, removes the temporary file while
        // ignoring errors, and rethrows the original exception.
        if (fd >= 0) ::_close(fd);
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
#else
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = folder / utf8_path(base + random_suffix() + ".tmp");
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd < 0 && errno != EEXIST) throw_errno("cannot create temporary file", tmp, errno);
    }
    if (fd < 0) throw_errno("cannot create temporary file", tmp, EEXIST);
    try {
        write_all(fd, bytes, tmp);
        // fsync puts the bytes on the device before the name points at them.
        if (::fsync(fd) != 0) throw_errno("fsync failed", tmp, errno);
        const int closed = ::close(fd);
        fd = -1;
        // A failed close still counts as a failure; it is checked only after the descriptor is
        // cleared.
        if (closed != 0) throw_errno("close failed", tmp, errno);
        // On POSIX, rename replaces an existing destination in one step.
        if (::rename(tmp.c_str(), dest.c_str()) != 0) throw_errno("replace failed", dest, errno);
    } catch (...) {
        if (fd >= 0) ::close(fd);
        std::error_code ec;
        fs::remove(tmp, ec);
        throw;
    }
#endif
}

}  // namespace

// ---- BaseItem -----------------------------------------------------------------------------

BaseItem::BaseItem(ItemFields f)
    : title(std::move(f.title)),
      status(f.status),
      responsible(std::move(f.responsible)),
      description(std::move(f.description)),
      creation_date(f.creation_date && !f.creation_date->empty() ? std::move(*f.creation_date)
                                                                 : current_minute_timestamp()),
      desired_start_date(empty_to_null(std::move(f.desired_start_date))),
      actual_start_date(empty_to_null(std::move(f.actual_start_date))),
      desired_end_date(empty_to_null(std::move(f.desired_end_date))),
      actual_end_date(empty_to_null(std::move(f.actual_end_date))),
      cancelled(f.cancelled) {}

// True only when reading kept a value of the wrong type for this field.
bool BaseItem::has_mistyped(const char* field) const { return mistyped && mistyped->contains(field); }

Json BaseItem::to_dict() const {
    // An absent date is written as null.
    auto date = [](const DateText& d) { return d ? Json(*d) : Json(nullptr); };
    Json out = Json::object();
    out["type"] = kind_info(kind()).tag;
    out["title"] = title;
    out["status"] = status;
    out["responsible"] = responsible;
    out["description"] = description;
    out["creation_date"] = creation_date;
    out["desired_start_date"] = date(desired_start_date);
    out["actual_start_date"] = date(actual_start_date);
    out["desired_end_date"] = date(desired_end_date);
    out["actual_end_date"] = date(actual_end_date);
    out["cancelled"] = cancelled;
    if (mistyped) {
        // Mistyped values overwrite the typed ones written above, so each such key holds the value
        // exactly as it was read.
        for (const auto& [key, value] : mistyped->items()) out[key] = value;
    }
    if (const ItemList* children = child_list()) {
        Json list = Json::array();
        for (const ItemPtr& child : *children) list.push_back(child->to_dict());
        // The child list goes under the kind's own key, e.g. "tasks" for a work package.
        out[kind_info(kind()).child_key] = std::move(list);
    }
    return out;
}

std::string BaseItem::debug_string() const {
    // Absent dates print as "None"; description and cancelled are not included.
    auto date = [](const DateText& d) { return d ? *d : std::string("None"); };
    std::ostringstream s;
    s << kind_info(kind()).tag << "(title=" << title << ", status=" << status
      << ", responsible=" << responsible << ", creation_date=" << creation_date
      << ", desired_start_date=" << date(desired_start_date)
      << ", actual_start_date=" << date(actual_start_date)
      << ", desired_end_date=" << date(desired_end_date)
      << ", actual_end_date=" << date(actual_end_date) << ")";
    return s.str();
}

ItemPtr item_from_dict(NodeKind kind, const Json& data) {
    if (kind == NodeKind::Activity) return read_activity(data);
    return read_parent_item(data, kind_info(kind));
}

std::unique_ptr<Activity> Activity::from_dict(const Json& data) {
    // read_activity always makes an Activity, so the downcast matches the object.
    return std::unique_ptr<Activity>(static_cast<Activity*>(read_activity(data).release()));
}
std::unique_ptr<Task> Task::from_dict(const Json& data) {
    // read_parent_item with kTask makes its item through make_item with NodeKind::Task, so the
    // object is a Task; the two casts below follow the same pattern.
    return std::unique_ptr<Task>(static_cast<Task*>(read_parent_item(data, kTask).release()));
}
std::unique_ptr<WorkPackage> WorkPackage::from_dict(const Json& data) {
    return std::unique_ptr<WorkPackage>(static_cast<WorkPackage*>(read_parent_item(data, kWorkPackage).release()));
}
std::unique_ptr<Project> Project::from_dict(const Json& data) {
    return std::unique_ptr<Project>(static_cast<Project*>(read_parent_item(data, kProject).release()));
}

// ---- Portfolio ----------------------------------------------------------------------------

Json Portfolio::to_dict() const {
    Json out = Json::object();
    out["format_version"] = PORTFOLIO_FORMAT_VERSION;
    out["name"] = name;
    Json list = Json::array();
    for (const ItemPtr& p : projects) list.push_back(p->to_dict());
    out["projects"] = std::move(list);
    return out;
}

std::unique_ptr<Portfolio> Portfolio::from_dict(const Json& data) {
    if (!data.is_object()) throw PortfolioFormatError("Portfolio must be an object");
    // A file without format_version reads as version 0.
    std::int64_t version = 0;
    if (auto v = data.find("format_version"); v != data.end()) {
        if (v->is_boolean()) {
            // true reads as version 1 and false as version 0.
            version = v->get<bool>() ? 1 : 0;
        } else if (v->is_number_unsigned()) {
            // Any unsigned value above 1 is taken as 2, so a large value is never converted into
            // int64.
            version = v->get<std::uint64_t>() > 1 ? 2 : static_cast<std::int64_t>(v->get<std::uint64_t>());
        } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
            version = v->get<std::int64_t>();
        } else {
            // Negative integers, floats, strings and every other type are refused.
            throw PortfolioFormatError("Invalid portfolio format version");
        }
    }
    if (version > PORTFOLIO_FORMAT_VERSION) {
        throw PortfolioFormatError("This portfolio was created by a newer application version");
    }
    auto name = data.find("name");
    // The name must be a string, and an empty string passes.
    if (name == data.end() || !name->is_string()) throw PortfolioFormatError("Portfolio name is missing");
    auto portfolio = std::make_unique<Portfolio>(name->get<std::string>());
    // Without "projects" the portfolio has no projects.
    if (auto list = data.find("projects"); list != data.end()) {
        if (!list->is_array()) throw PortfolioFormatError("Projects must be a list");
        portfolio->projects.reserve(list->size());
        for (const Json& p : *list) portfolio->projects.push_back(item_from_dict(NodeKind::Project, p));
    }
    // Validation runs only after the whole tree is built, so a format error anywhere in the file
    // is reported before any validation error.
    portfolio->validate();
    return portfolio;
}

void Portfolio::validate() const {
    // Projects are checked in order, and the first failure throws.
    for (const ItemPtr& p : projects) validate_item(p.get(), NodeKind::Project);
}

void Portfolio::save_to_json(const std::string& filename) const {
    // Validation comes first, so an invalid portfolio throws and the file on disk stays as it was.
    validate();
    std::string text = dump_portfolio_json(to_dict());
#ifdef _WIN32
    std::string crlf;
    // Each '\n' becomes "\r\n"; the reserve assumes about one line break per 16 characters.
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    text.swap(crlf);
#endif
    write_atomically(utf8_path(filename), text);
}

std::unique_ptr<Portfolio> Portfolio::load_from_json(const std::string& filename) {
    // parse_json_text refuses a byte-order mark and invalid UTF-8; from_dict then builds and
    // validates the portfolio.
    return from_dict(parse_json_text(read_file_bytes(utf8_path(filename))));
}

void Portfolio::make_consistent() { make_hierarchy_consistent(*this); }

// ---- shared helpers -----------------------------------------------------------------------

std::optional<MinuteStamp> parse_minute_timestamp(const std::string& s) {
    MinuteStamp t{};
    std::size_t i = 0;
    // The accepted form is a four-digit year, a dash, a month of one or two digits, a dash, a day
    // of one or two digits (or a blank and a digit), at least one white-space character, an hour,
    // a colon and a minute, with nothing after it.
    if (s.size() < 4) return std::nullopt;
    for (; i < 4; ++i) {
        if (!is_digit(s[i])) return std::nullopt;
        t.year = t.year * 10 + (s[i] - '0');
    }
    if (i >= s.size() || s[i++] != '-') return std::nullopt;
    if (!read_small_number(s, i, false, t.month) || t.month < 1 || t.month > 12) return std::nullopt;
    if (i >= s.size() || s[i++] != '-') return std::nullopt;
    if (!read_small_number(s, i, true, t.day)) return std::nullopt;
    // Year 0 is refused, and the day must exist in that month, so February 29 passes only in leap
    // years.
    if (t.year < 1 || t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
    // One or more white-space characters; a run of blanks also covers a blank-padded hour.
    const std::size_t before = i;
    while (const std::size_t n = space_length(s, i)) i += n;
    // The date and the time must be separated by at least one white-space character.
    if (i == before) return std::nullopt;
    if (!read_small_number(s, i, false, t.hour) || t.hour > 23) return std::nullopt;
    if (i >= s.size() || s[i++] != ':') return std::nullopt;
    if (!read_small_number(s, i, false, t.minute) || t.minute > 59) return std::nullopt;
    // Seconds or any other trailing text make the string invalid.
    if (i != s.size()) return std::nullopt;
    return t;
}

bool is_valid_date_text(const DateText& text) {
    // An absent or empty date counts as valid.
    return !text || text->empty() || parse_minute_timestamp(*text).has_value();
}

std::string dump_portfolio_json(const Json& value) {
    return value.dump(4, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

Json parse_json_text(const std::string& bytes) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
        // This reader refuses a file that starts with a byte-order mark.
        throw TextDecodeError("Unexpected UTF-8 byte-order mark at the start of the file");
    }
    if (!is_valid_utf8(bytes)) throw TextDecodeError("The file is not valid UTF-8 text");
    DomBuilder builder;
    // Strict parsing makes any content after the top-level value an error.
    const bool ok = Json::sax_parse(bytes, &builder, Json::input_format_t::json, /*strict=*/true);
    // The builder's message is used when it recorded one (a parse error or nesting that is too
    // deep); otherwise a generic message is given.
    if (!ok) throw TextDecodeError(builder.error.empty() ? "Invalid JSON text" : builder.error);
    return std::move(builder.root);
}

std::string read_file_bytes(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec) throw fs::filesystem_error("cannot read file", p, ec);
    // A directory is reported with EISDIR.
    if (fs::is_directory(st)) throw_errno("cannot read file", p, EISDIR);
    // A pipe or a device could block for ever or never end: only plain files are read.
    if (!fs::is_regular_file(st)) throw_errno("not a regular file", p, EINVAL);
    // errno is cleared so that a failed open reports its own cause, or ENOENT when the stream set
    // none.
    errno = 0;
    std::ifstream in(p, std::ios::binary);
    if (!in) throw_errno("cannot open file", p, errno != 0 ? errno : ENOENT);
    std::ostringstream buf;
    buf << in.rdbuf();
    // The whole stream is copied into the buffer; bad() reports an error during that read.
    if (in.bad()) throw_errno("read failed", p, EIO);
    return buf.str();
}

}  // namespace tallyloom
