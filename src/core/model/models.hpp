#pragma once
// The planning hierarchy in memory: the root Portfolio and the four item kinds,
// their dictionary form and validation. The file format is in portfolio_file, the date
// rules in dates; both are included here for the callers of the whole model.
//
// Items are plain data compared and looked up by address only: they cannot be
// copied, and two items with equal fields are different items.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dates.hpp"
#include "file_io.hpp"
#include "json_text.hpp"
#include "portfolio_file.hpp"

namespace tallyloom {

inline constexpr int PORTFOLIO_FORMAT_VERSION = 1;

// ---- errors -------------------------------------------------------------------------------

// Which rule a PortfolioError reports, for callers that word it in the user's language
// (the message itself is fixed English, for diagnostic lines). Errors of the structure
// that no edit can cause are `other`.
enum class PortfolioRule {
    other,
    empty_title,            // An item has an empty title
    title_not_text,         // the title is a number, a list, ...
    invalid_status,         // {item} has an invalid status
    invalid_cancellation,   // {item} has an invalid cancellation value
    invalid_text,           // {item} has invalid text
    invalid_date,           // {item} has an invalid date
    desired_dates_reversed, // {item}: desired end precedes desired start
    actual_dates_reversed,  // {item}: actual end precedes actual start
    text_too_long,          // a text of the file is longer than {limit} bytes
    item_text_too_long,     // {item} has a text longer than {limit} (MAX_ITEM_TEXT_BYTES)
};

// Unusable portfolio data. Part of the invalid-value family, like text that is not
// UTF-8 or not JSON, so a caller catching std::invalid_argument catches all of them.
class PortfolioError : public std::invalid_argument {
public:
    using NamedValues = std::vector<std::pair<std::string, std::string>>;

    explicit PortfolioError(const std::string& message) : std::invalid_argument(message) {}
    explicit PortfolioError(const char* message) : std::invalid_argument(message) {}
    // `values` are the rule's named values: "item" (the item's label), "limit", ...
    PortfolioError(const std::string& message, PortfolioRule rule, NamedValues values = {})
        : std::invalid_argument(message),
          rule_(rule),
          values_(values.empty() ? nullptr : std::make_shared<const NamedValues>(std::move(values))) {}

    PortfolioRule rule() const noexcept { return rule_; }
    const NamedValues& values() const noexcept {
        static const NamedValues none;
        return values_ ? *values_ : none;
    }

private:
    PortfolioRule rule_ = PortfolioRule::other;
    // Shared, so that copying the error (as throwing does) cannot fail.
    std::shared_ptr<const NamedValues> values_;
};
// Damaged or unsupported structure.
class PortfolioFormatError : public PortfolioError {
public:
    using PortfolioError::PortfolioError;
};
// Content that breaks a rule for user data.
class PortfolioValidationError : public PortfolioError {
public:
    using PortfolioError::PortfolioError;
};
// An activity object without "title" or "status".
class MissingKeyError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};
// A project, work package or task object whose keys are not its construction arguments.
class ArgumentError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// ---- items --------------------------------------------------------------------------------

enum class NodeKind { Portfolio, Project, WorkPackage, Task, Activity };

class BaseItem;
using ItemPtr = std::unique_ptr<BaseItem>;
using ItemList = std::vector<ItemPtr>;
struct ItemRecord;

// An item's name for its life in memory: never reused within a run, never written to a
// file. The portfolio itself is 0.
using ItemId = std::uint64_t;

// Common base of the portfolio and the items, so that the window's look-up tables and
// the hierarchy walk can name "the portfolio or an item" with one pointer type.
class Node {
public:
    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;
    virtual NodeKind kind() const = 0;

    // The holder whose child list holds this node and the node's place in that list;
    // null and -1 for the portfolio and for an item outside any linked portfolio. Kept
    // by the structure functions (structure.hpp); lists filled directly are linked by
    // link_portfolio.
    Node* parent() const { return parent_; }
    int row() const { return row_; }

private:
    friend class Structure;
    Node* parent_ = nullptr;
    int row_ = -1;
};

// Construction arguments of an item. Empty texts for the four non-creation dates
// become null, and a null or empty creation date becomes the current minute.
// Every member has a default, so that ItemFields{.title = "Draft"} names only what it
// sets (and the compiler does not warn about the rest).
struct ItemFields {
    std::string title{};
    int status = 0;
    std::string responsible{};
    std::string description{};
    DateText creation_date{};
    DateText desired_start_date{};
    DateText actual_start_date{};
    DateText desired_end_date{};
    DateText actual_end_date{};
    bool cancelled = false;
};

class BaseItem : public Node {
public:
    std::string title;
    int status = 0;
    std::string responsible;
    std::string description;
    std::string creation_date;
    DateText desired_start_date;
    DateText actual_start_date;
    DateText desired_end_date;
    DateText actual_end_date;
    bool cancelled = false;

    // Values read from a file in a JSON kind their field cannot hold (a numeric title,
    // a status of 1.0, ...), keyed by field name. Reading keeps them here so that
    // validation reports them at their place in the rule order; null when there are none.
    std::unique_ptr<Json> mistyped;

    explicit BaseItem(ItemFields fields);
    ~BaseItem() override;

    ItemId id() const { return id_; }

    // The list of children; nullptr for an activity.
    virtual ItemList* child_list() { return nullptr; }
    const ItemList* child_list() const { return const_cast<BaseItem*>(this)->child_list(); }

    Json to_dict() const;
    // The debug text form: Kind(title=..., status=..., ...).
    std::string debug_string() const;

    bool has_mistyped(const char* field) const;

private:
    friend class Structure;
    ItemId id_;
    // The item and its sub-tree frozen for the recovery writer; dropped, with every
    // ancestor's, whenever something in the sub-tree changes (structure.hpp).
    mutable std::shared_ptr<const ItemRecord> frozen_;
};

class Activity final : public BaseItem {
public:
    explicit Activity(ItemFields fields) : BaseItem(std::move(fields)) {}
    NodeKind kind() const override { return NodeKind::Activity; }
    static std::unique_ptr<Activity> from_dict(const Json& data);
};

class Task final : public BaseItem {
public:
    ItemList activities;
    explicit Task(ItemFields fields, ItemList children = {})
        : BaseItem(std::move(fields)), activities(std::move(children)) {}
    NodeKind kind() const override { return NodeKind::Task; }
    ItemList* child_list() override { return &activities; }
    static std::unique_ptr<Task> from_dict(const Json& data);
};

class WorkPackage final : public BaseItem {
public:
    ItemList tasks;
    explicit WorkPackage(ItemFields fields, ItemList children = {})
        : BaseItem(std::move(fields)), tasks(std::move(children)) {}
    NodeKind kind() const override { return NodeKind::WorkPackage; }
    ItemList* child_list() override { return &tasks; }
    static std::unique_ptr<WorkPackage> from_dict(const Json& data);
};

class Project final : public BaseItem {
public:
    ItemList work_packages;
    explicit Project(ItemFields fields, ItemList children = {})
        : BaseItem(std::move(fields)), work_packages(std::move(children)) {}
    NodeKind kind() const override { return NodeKind::Project; }
    ItemList* child_list() override { return &work_packages; }
    static std::unique_ptr<Project> from_dict(const Json& data);
};

// A new item of the given kind (Project, WorkPackage, Task or Activity); an activity
// takes no children. Throws std::invalid_argument for NodeKind::Portfolio.
ItemPtr make_item(NodeKind kind, ItemFields fields, ItemList children = {});

// Reads an item object as the given kind (Project, WorkPackage, Task or Activity).
// Throws std::invalid_argument for NodeKind::Portfolio.
ItemPtr item_from_dict(NodeKind kind, const Json& data);

// The status, cancelled flag and actual dates an item with children takes from them,
// to be checked in place of the item's own. The dates point into the items they were
// taken from; null for none.
struct ItemProgress {
    int status = 0;
    bool cancelled = false;
    const std::string* actual_start_date = nullptr;
    const std::string* actual_end_date = nullptr;
};

// The rules that validation applies to one item's own values, in the same order and with
// the same messages, leaving out its kind and its children. `progress`, when given, is
// checked in place of the item's status, cancelled flag and actual dates. Throws
// PortfolioValidationError.
void validate_item_fields(const BaseItem& item, const ItemProgress* progress = nullptr);
// The item and its sub-tree, checked as validation checks them inside a portfolio.
void validate_item_tree(const BaseItem& item);

// ---- portfolio ----------------------------------------------------------------------------

class Portfolio final : public Node {
public:
    std::string name;
    ItemList projects;
    std::optional<std::string> save_location;

    explicit Portfolio(std::string name = "Portfolio",
                       std::optional<std::string> save_location = std::nullopt)
        : name(std::move(name)), save_location(std::move(save_location)) {}
    NodeKind kind() const override { return NodeKind::Portfolio; }

    Json to_dict() const;
    // Builds and validates; the result has no save location.
    static std::unique_ptr<Portfolio> from_dict(const Json& data);

    // Throws the first PortfolioError found, depth first, parents before children.
    void validate() const;
    // Validates, then writes the file atomically through an AtomicFileWriter (file_io.hpp):
    // a temporary file beside the destination (beside the final target when the
    // destination is a symbolic link), forced to the device, given the permissions of the
    // file it replaces, renamed over it, and the folder synced; leftovers of interrupted
    // saves of this file go. Never changes the portfolio. `filename` is the path's bytes
    // (path_utf8).
    void save_to_json(const std::string& filename) const;
    // Refuses a file over the limits or larger than the memory available, or one that
    // does not start as a JSON object, before reading it in full.
    static std::unique_ptr<Portfolio> load_from_json(const std::string& filename, const PortfolioLimits& limits = {});

    // Re-derives the status, cancelled flag and actual dates of every parent.
    void make_consistent();

private:
    friend class Structure;
    // Every linked item by its id (structure.hpp).
    std::unordered_map<ItemId, BaseItem*> items_by_id_;
};

}  // namespace tallyloom
