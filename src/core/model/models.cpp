/*
 * Reads, checks and writes the item tree of a portfolio (projects, work packages, tasks and
 * activities) as JSON. Reading descends through item_from_dict and read_parent_item, which check
 * each object's type and recurse into the child list named in the kind table. A value of the wrong
 * JSON type does not stop the read: it is kept in the item's mistyped store, and
 * Portfolio::from_dict runs validation over the finished tree, which turns such values, bad
 * statuses, dates and text lengths into PortfolioValidationError. Writing puts the kept values
 * back over the typed fields, and every item takes its id from one atomic counter.
 */
#include "models.hpp"

#include <atomic>
#include <cstdint>
#include <limits>
#include <sstream>

#include "clock.hpp"
#include "hierarchy.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace {

// ---- kind tables --------------------------------------------------------------------------

struct KindInfo {
    NodeKind kind;
    const char* tag;         // the "type" value and the class name
    const char* child_key;   // name of the child list, nullptr for an activity
    const char* list_label;  // label of "... must be a list" when reading
    // Kind expected for each entry of the child list; an activity has no child list, so its entry
    // only repeats its own kind.
    NodeKind child_kind;
};

constexpr KindInfo kProject{NodeKind::Project, "Project", "work_packages", "Work packages",
                            NodeKind::WorkPackage};
constexpr KindInfo kWorkPackage{NodeKind::WorkPackage, "WorkPackage", "tasks", "Tasks",
                                NodeKind::Task};
constexpr KindInfo kTask{NodeKind::Task, "Task", "activities", "Activities", NodeKind::Activity};
constexpr KindInfo kActivity{NodeKind::Activity, "Activity", nullptr, nullptr,
                             NodeKind::Activity};

// Any kind other than the three parent kinds, Portfolio included, gets the activity entry, whose
// child_key and list_label are null and must be checked before use.
const KindInfo& kind_info(NodeKind kind) {
    switch (kind) {
        case NodeKind::Project: return kProject;
        case NodeKind::WorkPackage: return kWorkPackage;
        case NodeKind::Task: return kTask;
        default: return kActivity;
    }
}

// The order matches the date fields in read_fields and the dates array in validate_own_values,
// where indexes 2 and 4 are the actual dates that progress may supply, so reordering breaks both.
constexpr const char* kDateKeys[] = {"creation_date", "desired_start_date", "actual_start_date",
                                     "desired_end_date", "actual_end_date"};

// ---- construction helpers -----------------------------------------------------------------

DateText empty_to_null(DateText value) {
    // An empty date text becomes no date, so "" and an absent date are stored alike as nullopt.
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Values that read as "nothing" in a date key: null, "", 0, false, [] and {}.
bool counts_as_empty(const Json& v) {
    // With this rule "desired_end_date": 0 is skipped like an absent key, while 5 or true is kept
    // as mistyped and later fails validation.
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

// The store is made only on the first fault, so items without faults carry no JSON object; a
// repeated field replaces the earlier value.
void keep_mistyped(std::unique_ptr<Json>& store, const char* field, const Json& value) {
    if (!store) store = std::make_unique<Json>(Json::object());
    (*store)[field] = value;
}

// Takes the values of an item object into typed fields; values of a kind the field
// cannot hold go into `mistyped`, to be reported by validation.
ItemFields read_fields(const Json& data, bool lenient_texts, std::unique_ptr<Json>& mistyped) {
    ItemFields f;
    // at() throws on a missing key; both callers make sure that title and status exist before
    // calling.
    const Json& title = data.at("title");
    if (title.is_string()) {
        f.title = title.get<std::string>();
    } else {
        keep_mistyped(mistyped, "title", title);
    }
    const Json& status = data.at("status");
    // Only a JSON integer within int range is taken. The unsigned test is needed because the
    // parser clamps an oversized literal to 18446744073709551615, which read through int64 would
    // come out as -1 and pass the range check.
    if (is_json_integer(status) && status.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
        status.get<std::int64_t>() <= std::numeric_limits<int>::max() &&
        !(status.is_number_unsigned() &&
          status.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))) {
        f.status = status.get<int>();
    } else {
        keep_mistyped(mistyped, "status", status);
    }
    for (const char* key : {"responsible", "description"}) {
        // The first letter tells the two keys apart: 'r' selects responsible, anything else
        // description.
        std::string& target = key[0] == 'r' ? f.responsible : f.description;
        auto it = data.find(key);
        if (it == data.end()) {
            // A parent item must have both texts; an activity leaves a missing one at its default.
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
    // Five is the number of entries of kDateKeys and of date_fields.
    for (std::size_t i = 0; i < 5; ++i) {
        auto it = data.find(kDateKeys[i]);
        // An absent date or one that counts as empty leaves the field unset rather than mistyped.
        if (it == data.end() || counts_as_empty(*it)) continue;
        if (it->is_string()) {
            *date_fields[i] = it->get<std::string>();
        } else {
            keep_mistyped(mistyped, kDateKeys[i], *it);
        }
    }
    // A missing "cancelled" keeps the default of ItemFields.
    auto cancelled = data.find("cancelled");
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
    // Only for messages: a non-string type is dumped as compact JSON with invalid UTF-8 replaced,
    // so the message is always printable.
    return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void check_object_and_type(const Json& data, const KindInfo& info) {
    if (!data.is_object()) throw PortfolioFormatError(std::string(info.tag) + " must be an object");
    auto type = data.find("type");
    // A type that is absent or null is accepted; otherwise it must be exactly the tag, so {"type":
    // "Task"} read as an activity gives "Expected Activity, found Task".
    if (type != data.end() && !type->is_null() &&
        !(type->is_string() && type->get_ref<const std::string&>() == info.tag)) {
        throw PortfolioFormatError(std::string("Expected ") + info.tag + ", found " +
                                   stored_type_text(*type));
    }
}

}  // namespace

// Used by both factories when they are given the portfolio kind, which has no item class.
[[noreturn]] void throw_not_an_item_kind(const char* what) {
    throw std::invalid_argument(std::string(what) + ": the portfolio is not an item kind");
}

// The children argument is dropped for an activity.
ItemPtr make_item(NodeKind kind, ItemFields fields, ItemList children) {
    switch (kind) {
        case NodeKind::Project: return std::make_unique<Project>(std::move(fields), std::move(children));
        case NodeKind::WorkPackage:
            return std::make_unique<WorkPackage>(std::move(fields), std::move(children));
        case NodeKind::Task: return std::make_unique<Task>(std::move(fields), std::move(children));
        case NodeKind::Activity: return std::make_unique<Activity>(std::move(fields));
        case NodeKind::Portfolio: break;
    }
    // Reached for the portfolio kind and for any value outside the enumeration.
    throw_not_an_item_kind("make_item");
}

namespace {

ItemPtr read_activity(const Json& data) {
    check_object_and_type(data, kActivity);
    // Unlike parent items, activities get no unknown-key check and may lack responsible and
    // description.
    if (!data.contains("title")) throw MissingKeyError("Activity is missing the key 'title'");
    if (!data.contains("status")) throw MissingKeyError("Activity is missing the key 'status'");
    std::unique_ptr<Json> mistyped;
    ItemFields fields = read_fields(data, /*lenient_texts=*/true, mistyped);
    ItemPtr item = make_item(NodeKind::Activity, std::move(fields), {});
    // The constructor takes only fields, so the kept values are moved in afterwards.
    item->mistyped = std::move(mistyped);
    return item;
}

// Children are read first, so a fault deep in the tree is reported before an unknown or missing
// key of this item.
ItemPtr read_parent_item(const Json& data, const KindInfo& info) {
    check_object_and_type(data, info);
    ItemList children;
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
        // The type and the child list key are accepted besides the ten field keys.
        if (key == "type" || key == info.child_key) continue;
        bool known = false;
        for (const auto& a : allowed) known = known || key == a;
        if (!known) throw ArgumentError(std::string(info.tag) + " got an unexpected argument '" + key + "'");
    }
    // Only these four are required; the dates and "cancelled" are optional.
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

// True when the text has something besides white space, that is when its label is not
// empty. Most titles start with a plain visible character.
bool has_visible_character(const std::string& text) {
    // Fast path: a printable ASCII first byte other than a space proves a visible character
    // without scanning the text.
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text[0]);
        if (first > ' ' && first < 0x7F) return true;
    }
    return !strip_unicode_space(text).empty();
}

// Rules 2 to 8 of an item and the length of its texts: its own values, without its kind
// and its children.
void validate_own_values(const BaseItem* item, const ItemProgress* progress) {
    // The label is made only for a message: most items pass, and making it for each of
    // them would cost more than all the checks.
    if (item->has_mistyped("title") && !item->mistyped->at("title").is_null()) {
        // A number or a list is no title at all, which is another fault than an empty one.
        const std::string value = shorten_for_message(
            item->mistyped->at("title").dump(-1, ' ', false, Json::error_handler_t::replace));
        throw PortfolioValidationError("An item has a title that is not text: " + value, PortfolioRule::title_not_text,
                                       {{"value", value}});
    }
    // A mistyped title that reaches here is JSON null, which counts as an empty title, as does one
    // made only of white space.
    if (item->has_mistyped("title") || !has_visible_character(item->title)) {
        throw PortfolioValidationError("An item has an empty title", PortfolioRule::empty_title);
    }
    // The label is built only when a rule fails, from the title without surrounding white space
    // and shortened.
    const auto label = [item] { return shorten_for_message(strip_unicode_space(item->title)); };
    const auto breach = [&label](const char* text, PortfolioRule rule) {
        const std::string name = label();
        return PortfolioValidationError(name + text, rule, {{"item", name}});
    };
    // With progress, status and actual dates come from it and the stored values of those fields
    // are not judged; only 0, 1 and 2 are valid statuses.
    const int status = progress ? progress->status : item->status;
    if ((!progress && item->has_mistyped("status")) || status < 0 || status > 2) {
        throw breach(" has an invalid status", PortfolioRule::invalid_status);
    }
    if (!progress && item->has_mistyped("cancelled")) {
        throw breach(" has an invalid cancellation value", PortfolioRule::invalid_cancellation);
    }
    if (item->has_mistyped("responsible") || item->has_mistyped("description")) {
        throw breach(" has invalid text", PortfolioRule::invalid_text);
    }
    // The limit is in bytes of UTF-8, not in characters.
    if (item->title.size() > MAX_ITEM_TEXT_BYTES || item->responsible.size() > MAX_ITEM_TEXT_BYTES ||
        item->description.size() > MAX_ITEM_TEXT_BYTES) {
        const std::string name = label();
        const std::string limit = byte_size_text(MAX_ITEM_TEXT_BYTES);
        throw PortfolioValidationError(name + " has a text longer than " + limit,
                                       PortfolioRule::item_text_too_long, {{"item", name}, {"limit", limit}});
    }
    // A null pointer means no date; the creation date is a plain string and always has an entry.
    auto own = [](const DateText& d) { return d ? &*d : nullptr; };
    const std::string* dates[] = {&item->creation_date, own(item->desired_start_date),
                                  progress ? progress->actual_start_date : own(item->actual_start_date),
                                  own(item->desired_end_date),
                                  progress ? progress->actual_end_date : own(item->actual_end_date)};
    std::optional<MinuteStamp> stamps[5];
    for (std::size_t i = 0; i < 5; ++i) {
        // Indexes 2 and 4 are the actual start and end; when progress supplies them, a mistyped
        // stored value is not blamed.
        const bool derived = progress && (i == 2 || i == 4);
        if (!derived && item->has_mistyped(kDateKeys[i])) throw breach(" has an invalid date", PortfolioRule::invalid_date);
        // An absent or empty text is no date and is not parsed.
        if (dates[i] == nullptr || dates[i]->empty()) continue;
        stamps[i] = parse_minute_timestamp(*dates[i]);
        if (!stamps[i]) throw breach(" has an invalid date", PortfolioRule::invalid_date);
    }
    // Indexes as in kDateKeys: 1 and 3 are the desired start and end, 2 and 4 the actual ones.
    if (stamps[1] && stamps[3] && *stamps[3] < *stamps[1]) {
        // Equal stamps pass: only an end strictly before its start is a fault.
        throw breach(": desired end precedes desired start", PortfolioRule::desired_dates_reversed);
    }
    if (stamps[2] && stamps[4] && *stamps[4] < *stamps[2]) {
        throw breach(": actual end precedes actual start", PortfolioRule::actual_dates_reversed);
    }
}

// Recurses through the child lists, each level expecting the child kind of the table, and stops at
// the first fault by throwing; a null child or one of another kind is a format error.
void validate_item(const BaseItem* item, NodeKind expected) {
    const KindInfo& info = kind_info(expected);
    if (item == nullptr || item->kind() != expected) {
        throw PortfolioFormatError(std::string("Unexpected item in ") + info.tag + " list");
    }
    validate_own_values(item, nullptr);
    if (const ItemList* children = item->child_list()) {
        for (const ItemPtr& child : *children) validate_item(child.get(), info.child_kind);
    }
}

}  // namespace


// ---- BaseItem -----------------------------------------------------------------------------

namespace {
// Items are made on the reader's thread as well as the interface's.
std::atomic<ItemId> next_item_id{1};
}  // namespace

// A creation date that is absent or empty is set to the current minute; ids come from a relaxed
// fetch_add, which makes them unique without ordering any other memory.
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
      cancelled(f.cancelled),
      id_(next_item_id.fetch_add(1, std::memory_order_relaxed)) {}

BaseItem::~BaseItem() {
    // Kept values may be nested arrays or objects, so they are emptied by dispose_json before the
    // store is deleted.
    if (mistyped) dispose_json(*mistyped);
}

bool BaseItem::has_mistyped(const char* field) const { return mistyped && mistyped->contains(field); }

// Keys are written in a fixed order; kept mistyped values then overwrite the typed fields, so a
// title read as a number is written back as that number.
Json BaseItem::to_dict() const {
    // No date has one form, null, also when an edit left an empty text.
    auto date = [](const DateText& d) { return d && !d->empty() ? Json(*d) : Json(nullptr); };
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
        // The child list is added after the overlay and is always written, as an empty array when
        // there are no children.
        for (const auto& [key, value] : mistyped->items()) out[key] = value;
    }
    if (const ItemList* children = child_list()) {
        Json list = Json::array();
        for (const ItemPtr& child : *children) list.push_back(child->to_dict());
        out[kind_info(kind()).child_key] = std::move(list);
    }
    return out;
}

std::string BaseItem::debug_string() const {
    // Description and cancellation are left out; an absent date prints as None.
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

// Asking for a portfolio throws std::invalid_argument rather than a format error.
ItemPtr item_from_dict(NodeKind kind, const Json& data) {
    switch (kind) {
        case NodeKind::Activity: return read_activity(data);
        case NodeKind::Project:
        case NodeKind::WorkPackage:
        case NodeKind::Task: return read_parent_item(data, kind_info(kind));
        case NodeKind::Portfolio: break;
    }
    throw_not_an_item_kind("item_from_dict");
}

std::unique_ptr<Activity> Activity::from_dict(const Json& data) {
    // The cast holds because read_activity builds the item through make_item with the activity
    // kind; the other three rely on the kind in their table entry in the same way.
    return std::unique_ptr<Activity>(static_cast<Activity*>(read_activity(data).release()));
}
std::unique_ptr<Task> Task::from_dict(const Json& data) {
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
    // The current format version is always written, whatever version was read.
    out["format_version"] = PORTFOLIO_FORMAT_VERSION;
    out["name"] = name;
    Json list = Json::array();
    for (const ItemPtr& p : projects) list.push_back(p->to_dict());
    out["projects"] = std::move(list);
    return out;
}

std::unique_ptr<Portfolio> Portfolio::from_dict(const Json& data) {
    if (!data.is_object()) throw PortfolioFormatError("Portfolio must be an object");
    // A missing format_version counts as version 0.
    std::int64_t version = 0;
    if (auto v = data.find("format_version"); v != data.end()) {
        if (v->is_boolean()) {
            // true and false count as 1 and 0; an unsigned value above 1 is stored as 2, so no
            // value beyond the int64 range is cast.
            version = v->get<bool>() ? 1 : 0;
        } else if (v->is_number_unsigned()) {
            version = v->get<std::uint64_t>() > 1 ? 2 : static_cast<std::int64_t>(v->get<std::uint64_t>());
        } else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
            version = v->get<std::int64_t>();
        } else {
            // Negative integers, floats such as 1.0, strings and other kinds are refused.
            throw PortfolioFormatError("Invalid portfolio format version");
        }
    }
    if (version > PORTFOLIO_FORMAT_VERSION) {
        throw PortfolioFormatError("This portfolio was created by a newer application version");
    }
    auto name = data.find("name");
    // The name must be present and text; an absent project list leaves the portfolio empty.
    if (name == data.end() || !name->is_string()) throw PortfolioFormatError("Portfolio name is missing");
    auto portfolio = std::make_unique<Portfolio>(name->get<std::string>());
    if (auto list = data.find("projects"); list != data.end()) {
        if (!list->is_array()) throw PortfolioFormatError("Projects must be a list");
        portfolio->projects.reserve(list->size());
        for (const Json& p : *list) portfolio->projects.push_back(item_from_dict(NodeKind::Project, p));
    }
    // Reading only gathers mistyped values; this step over the whole finished tree turns them and
    // the other rules into errors.
    portfolio->validate();
    return portfolio;
}

// Public form of the value checks for one item, optionally with progress values in place of its
// own status and actual dates.
void validate_item_fields(const BaseItem& item, const ItemProgress* progress) { validate_own_values(&item, progress); }

// Checks the item and its whole subtree, taking the item's own kind as the expected one.
void validate_item_tree(const BaseItem& item) { validate_item(&item, item.kind()); }

// Stops at the first project whose tree has a fault, since validate_item throws.
void Portfolio::validate() const {
    for (const ItemPtr& p : projects) validate_item(p.get(), NodeKind::Project);
}

void Portfolio::make_consistent() { make_hierarchy_consistent(*this); }

}  // namespace tallyloom
