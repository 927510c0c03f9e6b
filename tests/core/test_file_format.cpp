// The portfolio file: reading rules and their errors, validation order, the exact bytes
// written, atomic saving, and input that must be refused without harm.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <type_traits>

#include "clock.hpp"
#include "models.hpp"
#include "text_util.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

// ---- outcome of a read, by error class --------------------------------------------------

enum class Err { None, Format, Validation, Decode, MissingKey, Argument, FileSystem, Other };

// Gives each error class a printable name for failure output; the default branch covers Other and
// any value outside the listed enumerators.
const char* err_name(Err e) {
    switch (e) {
        case Err::None: return "None";
        case Err::Format: return "Format";
        case Err::Validation: return "Validation";
        case Err::Decode: return "Decode";
        case Err::MissingKey: return "MissingKey";
        case Err::Argument: return "Argument";
        case Err::FileSystem: return "FileSystem";
        default: return "Other";
    }
}

// The result of one call: the class of the exception it threw and that exception's what() text. A
// default-constructed Outcome, kind None with an empty message, means the call returned normally.
struct Outcome {
    Err kind = Err::None;
    std::string message;
};

// Lets an Outcome follow `<<` in a gtest assertion, printed as "Kind: message", so a failure shows
// both the class and the text.
std::ostream& operator<<(std::ostream& os, const Outcome& o) { return os << err_name(o.kind) << ": " << o.message; }

// Runs f and names the exception it threw by the first catch clause that matches. The portfolio
// classes come before std::exception, which takes everything else derived from it. A
// PortfolioError that is neither the format nor the validation kind therefore lands in Other.
Outcome outcome_of(const std::function<void()>& f) {
    try {
        f();
        // Reached only when f returns normally: an empty Outcome means kind None.
        return {};
    } catch (const PortfolioFormatError& e) {
        return {Err::Format, e.what()};
    } catch (const PortfolioValidationError& e) {
        return {Err::Validation, e.what()};
    } catch (const TextDecodeError& e) {
        return {Err::Decode, e.what()};
    } catch (const MissingKeyError& e) {
        return {Err::MissingKey, e.what()};
    } catch (const ArgumentError& e) {
        return {Err::Argument, e.what()};
    } catch (const fs::filesystem_error& e) {
        return {Err::FileSystem, e.what()};
    } catch (const std::exception& e) {
        return {Err::Other, e.what()};
    }
}

// Reads `text` both ways: as a document (parse_json_text, then from_dict) and as the file
// reader does, which reads what this program writes without the document and must come
// to the same portfolio or the same error in every case.
Outcome read_text(const std::string& text) {
    // Items without a creation date get "now": both reads must see the same minute.
    const std::optional<TimePoint> pinned = fixed_now();
    // Freezes whatever now() gives at this moment, so both readers below fill a missing creation
    // date with the same minute and their dictionary forms can be compared.
    set_fixed_now(now());
    // Each pointer stays null when its reader throws, which the check before comparing the
    // dictionary forms relies on.
    std::unique_ptr<Portfolio> thorough, file;
    const Outcome o = outcome_of([&] { thorough = read_portfolio_document(text); });
    const Outcome f = outcome_of([&] { file = read_portfolio_text(text); });
    // Kind and message must both match; the text is printed on failure so the offending input can
    // be seen. EXPECT rather than ASSERT keeps the clock restore below reachable.
    EXPECT_EQ(f.kind, o.kind) << text;
    EXPECT_EQ(f.message, o.message) << text;
    // The dictionary forms are compared only when both readers produced a portfolio; when both
    // failed, the kind and message checks above already cover the case.
    if (thorough && file) {
        EXPECT_EQ(file->to_dict(), thorough->to_dict()) << text;
    }
    // Restores the caller's pin, or std::nullopt if there was none, so a PinnedClockTest keeps its
    // fixed minute after each read.
    set_fixed_now(pinned);
    // Returns the document reader's outcome; the file reader's outcome is only compared with it.
    return o;
}

// Reads a dictionary form, and also its text through both readers (see read_text).
Outcome read_json(const Json& data) {
    // The built portfolio is discarded: only whether from_dict throws, and with which class and
    // text, matters here.
    const Outcome o = outcome_of([&] { Portfolio::from_dict(data); });
    // Dumps with four-space indentation, non-ASCII kept as raw UTF-8 (ensure_ascii false), and
    // invalid UTF-8 replaced by U+FFFD instead of making dump throw. Without the replace handler,
    // a dictionary holding bad bytes could not be turned into text at all.
    const Outcome t = read_text(data.dump(4, ' ', false, Json::error_handler_t::replace));
    // The dictionary path and the text path must refuse, or accept, the same input in the same
    // way.
    EXPECT_EQ(t.kind, o.kind) << data.dump();
    EXPECT_EQ(t.message, o.message) << data.dump();
    return o;
}

// Errors that a reader may raise for bad data; anything else is a fault.
bool is_expected_refusal(Err e) {
    // None counts as an acceptable result too, so only FileSystem and Other fail the check in
    // WrongKindInEveryFieldAtEveryLevel.
    return e == Err::None || e == Err::Format || e == Err::Validation || e == Err::Decode ||
           e == Err::MissingKey || e == Err::Argument;
}

// ---- fixtures -------------------------------------------------------------------------------

Json item(const char* type, const char* title) {
    // A minimal item with the keys a Project, WorkPackage or Task needs: status 0 and empty texts.
    // Dates, cancelled and the child list are left out, and chain() still reads without error, so
    // those keys may be absent.
    return Json{{"type", type},      {"title", title},  {"status", 0},
                {"responsible", ""}, {"description", ""}};
}

// One project P > work package WP > task T > activity A, all valid.
Json chain() {
    // Built from the bottom up; each level stores a copy of the level below, so later edits
    // through the pointers only touch the copy inside the returned document.
    Json t = item("Task", "T");
    t["activities"] = Json::array({item("Activity", "A")});
    Json wp = item("WorkPackage", "WP");
    wp["tasks"] = Json::array({t});
    Json p = item("Project", "P");
    p["work_packages"] = Json::array({wp});
    // Format version 1 is the value the writer itself puts in every file.
    return Json{{"format_version", 1}, {"name", "Plan"}, {"projects", Json::array({p})}};
}

// Paths to the single item at each level of chain(); set and drop use them to reach one item
// without rebuilding the document.
const Json::json_pointer kP("/projects/0");
const Json::json_pointer kWP("/projects/0/work_packages/0");
const Json::json_pointer kT("/projects/0/work_packages/0/tasks/0");
const Json::json_pointer kA("/projects/0/work_packages/0/tasks/0/activities/0");

using Mutation = std::function<void(Json&)>;

// Captures the path, key and value by copy, so the returned mutation can run on every fresh
// chain(). d[at][key] adds the key or replaces its value.
Mutation set(const Json::json_pointer& at, const char* key, Json value) {
    return [=](Json& d) { d[at][key] = value; };
}
// Removes the key from the item at that path; erasing a key that is absent leaves the object as it
// was.
Mutation drop(const Json::json_pointer& at, const char* key) {
    return [=](Json& d) { d[at].erase(key); };
}
// Applies a, then b; nesting both() builds longer sequences, and the order only matters when two
// steps touch the same key.
Mutation both(Mutation a, Mutation b) {
    return [=](Json& d) {
        a(d);
        b(d);
    };
}

// One read case: a label for failure output, an edit applied to a fresh chain(), the expected
// error class and the expected message. The message is ignored for MissingKey and Argument.
struct Case {
    const char* name;
    Mutation mutate;
    Err kind;
    std::string message;
};

// Pins now() to 09:15:59, seconds included, so the tests can show that a date filled in from the
// clock is cut down to the minute, "09:15". TearDown clears the pin so later tests see the real
// clock.
class PinnedClockTest : public ::testing::Test {
protected:
    void SetUp() override { set_fixed_now(local_time_point(2024, 5, 2, 9, 15, 59)); }
    void TearDown() override { set_fixed_now(std::nullopt); }
};

// Each case starts from its own fresh chain(), so one case's edit never leaks into the next.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Json d = chain();
        c.mutate(d);
        const Outcome o = read_json(d);
        EXPECT_EQ(o.kind, c.kind) << c.name << " -> " << o;
        // For these two classes only the kind is checked; their cases carry an empty message that
        // is never compared.
        if (c.kind != Err::MissingKey && c.kind != Err::Argument) {
            EXPECT_EQ(o.message, c.message) << c.name;
        }
    }
}

// ---- error classes ------------------------------------------------------------------------

TEST(ErrorClasses, FamilyIsInvalidValueMissingKeyAndArgumentAreNot) {
    // Compile-time checks of the class tree. Format and Validation errors are siblings under
    // PortfolioError, itself an invalid_argument. A decode error is an invalid_argument but not a
    // PortfolioError. MissingKey and Argument errors sit outside invalid_argument and are
    // unrelated to each other. Because no listed class derives from another listed one, the order
    // of the catch clauses in outcome_of cannot send one class into another's clause.
    static_assert(std::is_base_of_v<std::invalid_argument, PortfolioError>);
    static_assert(std::is_base_of_v<PortfolioError, PortfolioFormatError>);
    static_assert(std::is_base_of_v<PortfolioError, PortfolioValidationError>);
    static_assert(!std::is_base_of_v<PortfolioFormatError, PortfolioValidationError>);
    static_assert(!std::is_base_of_v<PortfolioValidationError, PortfolioFormatError>);
    static_assert(std::is_base_of_v<std::invalid_argument, TextDecodeError>);
    static_assert(!std::is_base_of_v<PortfolioError, TextDecodeError>);
    static_assert(!std::is_base_of_v<std::invalid_argument, MissingKeyError>);
    static_assert(!std::is_base_of_v<std::invalid_argument, ArgumentError>);
    static_assert(!std::is_base_of_v<MissingKeyError, ArgumentError>);
    static_assert(!std::is_base_of_v<ArgumentError, MissingKeyError>);

    // A caller that catches invalid values catches both kinds of portfolio error.
    Json d = chain();
    // A structural fault, a Format error, must still be catchable as std::invalid_argument.
    d["projects"] = 5;
    EXPECT_THROW(Portfolio::from_dict(d), std::invalid_argument);
    d = chain();
    // Status 9 is outside 0 to 2, giving a Validation error, which must be catchable the same way.
    d[kA]["status"] = 9;
    EXPECT_THROW(Portfolio::from_dict(d), std::invalid_argument);
}

// ---- every message of the family, smallest fixture --------------------------------------

TEST(ReadErrors, EveryMessageWithItsClass) {
    // Short names keep the case table below to one line a case.
    const Err F = Err::Format, V = Err::Validation;
    // Rules the table pins down. The version must be a non-negative integer, so 1.0, 1.5, "1" and
    // null are refused, and any integer above 1 is a newer version. Item tags are compared by
    // exact, case-sensitive text, and a tag that is not text is printed as JSON. A null title
    // counts as empty, while a title of another kind is quoted through its JSON form. Status must
    // be an integer from 0 to 2, with true and 1.0 refused. Texts, dates and the cancelled flag
    // must each be of their own kind.
    run_cases({
        {"root array", [](Json& d) { d = Json::array(); }, F, "Portfolio must be an object"},
        {"root text", [](Json& d) { d = "x"; }, F, "Portfolio must be an object"},
        {"project number", [](Json& d) { d["projects"][0] = 5; }, F, "Project must be an object"},
        {"wp text", [](Json& d) { d[kP]["work_packages"][0] = "x"; }, F, "WorkPackage must be an object"},
        {"task null", [](Json& d) { d[kWP]["tasks"][0] = nullptr; }, F, "Task must be an object"},
        {"activity array", [](Json& d) { d[kT]["activities"][0] = Json::array(); }, F,
         "Activity must be an object"},
        {"version -1", [](Json& d) { d["format_version"] = -1; }, F, "Invalid portfolio format version"},
        {"version 1.5", [](Json& d) { d["format_version"] = 1.5; }, F, "Invalid portfolio format version"},
        {"version 1.0", [](Json& d) { d["format_version"] = 1.0; }, F, "Invalid portfolio format version"},
        {"version text", [](Json& d) { d["format_version"] = "1"; }, F, "Invalid portfolio format version"},
        {"version null", [](Json& d) { d["format_version"] = nullptr; }, F, "Invalid portfolio format version"},
        {"version 2", [](Json& d) { d["format_version"] = 2; }, F,
         "This portfolio was created by a newer application version"},
        {"version checked before name",
         [](Json& d) {
             // Version 3, like 2, is above 1, so it is refused as newer even though the name is
             // also gone.
             d["format_version"] = 3;
             d.erase("name");
         },
         F, "This portfolio was created by a newer application version"},
        {"name checked before projects",
         [](Json& d) {
             // With the name gone and projects not a list, only the name fault is reported, so the
             // name is checked first.
             d.erase("name");
             d["projects"] = 5;
         },
         F, "Portfolio name is missing"},
        {"name absent", [](Json& d) { d.erase("name"); }, F, "Portfolio name is missing"},
        {"name number", [](Json& d) { d["name"] = 5; }, F, "Portfolio name is missing"},
        {"name null", [](Json& d) { d["name"] = nullptr; }, F, "Portfolio name is missing"},
        {"projects object", [](Json& d) { d["projects"] = Json::object(); }, F, "Projects must be a list"},
        {"projects null", [](Json& d) { d["projects"] = nullptr; }, F, "Projects must be a list"},
        {"wps text", set(kP, "work_packages", "x"), F, "Work packages must be a list"},
        {"tasks null", set(kWP, "tasks", nullptr), F, "Tasks must be a list"},
        {"activities object", set(kT, "activities", Json::object()), F, "Activities must be a list"},
        {"task in wp list", set(kWP, "type", "Task"), F, "Expected WorkPackage, found Task"},
        {"tag case", set(kP, "type", "project"), F, "Expected Project, found project"},
        {"tag empty", set(kT, "type", ""), F, "Expected Task, found "},
        {"tag number", set(kA, "type", 5), F, "Expected Activity, found 5"},
        {"title blank", set(kT, "title", " \t\n "), V, "An item has an empty title"},
        {"title empty", set(kP, "title", ""), V, "An item has an empty title"},
        {"title number", set(kA, "title", 5), V, "An item has a title that is not text: 5"},
        {"title list", set(kT, "title", Json::array({"T"})), V, "An item has a title that is not text: [\"T\"]"},
        {"title null", set(kWP, "title", nullptr), V, "An item has an empty title"},
        {"status 3", set(kA, "status", 3), V, "A has an invalid status"},
        {"status -1", set(kT, "status", -1), V, "T has an invalid status"},
        {"status true", set(kWP, "status", true), V, "WP has an invalid status"},
        {"status 1.0", set(kP, "status", 1.0), V, "P has an invalid status"},
        {"status text", set(kA, "status", "1"), V, "A has an invalid status"},
        {"status null", set(kA, "status", nullptr), V, "A has an invalid status"},
        {"cancelled 1", set(kA, "cancelled", 1), V, "A has an invalid cancellation value"},
        {"cancelled null", set(kT, "cancelled", nullptr), V, "T has an invalid cancellation value"},
        {"cancelled text", set(kP, "cancelled", "false"), V, "P has an invalid cancellation value"},
        {"responsible number", set(kP, "responsible", 5), V, "P has invalid text"},
        {"description null", set(kA, "description", nullptr), V, "A has invalid text"},
        {"description list", set(kWP, "description", Json::array({"x"})), V, "WP has invalid text"},
        {"creation no day", set(kT, "creation_date", "2024-02-30 10:00"), V, "T has an invalid date"},
        {"desired start number", set(kA, "desired_start_date", 5), V, "A has an invalid date"},
        {"actual start text", set(kWP, "actual_start_date", "soon"), V, "WP has an invalid date"},
        {"desired end true", set(kP, "desired_end_date", true), V, "P has an invalid date"},
        {"actual end object", set(kA, "actual_end_date", Json{{"a", 1}}), V, "A has an invalid date"},
        {"desired order",
         both(set(kT, "desired_start_date", "2024-01-05 10:00"), set(kT, "desired_end_date", "2024-01-05 09:59")),
         V, "T: desired end precedes desired start"},
        {"actual order",
         both(set(kWP, "actual_start_date", "2024-01-05 10:00"), set(kWP, "actual_end_date", "2024-01-04 23:59")),
         V, "WP: actual end precedes actual start"},
    });
}

// Which edits give which class. An Activity missing title or status gives MissingKey. The same
// keys missing from a Project or WorkPackage, a Task without description, an unknown key on a
// WorkPackage, or a child list of the wrong name on a Task all give Argument. Their messages are
// not compared.
TEST(ReadErrors, MissingKeysAndUnknownArguments) {
    run_cases({
        {"activity without title", drop(kA, "title"), Err::MissingKey, ""},
        {"activity without status", drop(kA, "status"), Err::MissingKey, ""},
        {"task without description", drop(kT, "description"), Err::Argument, ""},
        {"project without title", drop(kP, "title"), Err::Argument, ""},
        {"wp without status", drop(kWP, "status"), Err::Argument, ""},
        {"project without responsible", drop(kP, "responsible"), Err::Argument, ""},
        {"wp with notes", set(kWP, "notes", "x"), Err::Argument, ""},
        {"task with a foreign child list", set(kT, "tasks", Json::array()), Err::Argument, ""},
    });
}

// Builds a portfolio in memory, without from_dict, so validate() alone must catch a child of the
// wrong kind. The message names the kind the list should hold.
TEST(ReadErrors, UnexpectedItemInListIsAFormatError) {
    Portfolio p;
    p.projects.push_back(std::make_unique<Project>(ItemFields{.title = "P"}));
    // projects holds base pointers; the element was just created as a Project, so the static_cast
    // names its real type.
    auto& wp = static_cast<Project&>(*p.projects[0]).work_packages;
    wp.push_back(std::make_unique<WorkPackage>(ItemFields{.title = "WP"}));
    static_cast<WorkPackage&>(*wp[0]).tasks.push_back(std::make_unique<Activity>(ItemFields{.title = "A"}));
    // validate() runs twice, once for the message and once for the kind, each call giving its own
    // Outcome.
    EXPECT_EQ(outcome_of([&] { p.validate(); }).message, "Unexpected item in Task list");
    EXPECT_EQ(outcome_of([&] { p.validate(); }).kind, Err::Format);

    Portfolio q;
    // A Task straight in the project list is refused with the Project list named.
    q.projects.push_back(std::make_unique<Task>(ItemFields{.title = "T"}));
    EXPECT_EQ(outcome_of([&] { q.validate(); }).message, "Unexpected item in Project list");
    Portfolio r;
    // A null entry in the list is refused with the same message as an item of the wrong kind.
    r.projects.push_back(nullptr);
    EXPECT_EQ(outcome_of([&] { r.validate(); }).message, "Unexpected item in Project list");
}

// ---- which fault is reported when there are several ------------------------------------

TEST(ReadErrors, FirstPhaseFaultWinsOverEarlierContentFault) {
    // Builds a mutation that puts a content fault early in the file (status 9 on the first
    // activity) and then appends `extra` as a second project. The cases show that every
    // structural, missing-key and argument fault anywhere in the file is reported before any
    // content fault, wherever it sits.
    auto second_project = [](Json extra) {
        return [extra](Json& d) {
            d[kA]["status"] = 9;  // content fault early in the file
            d["projects"].push_back(extra);
        };
    };
    // A Task where a Project is expected: a wrong tag in the later project.
    Json tagged = item("Task", "X");
    // A Project without description is an Argument fault, so it must beat the earlier status
    // fault.
    Json without_description = item("Project", "X");
    without_description.erase("description");
    run_cases({
        {"non-object later", second_project(5), Err::Format, "Project must be an object"},
        {"wrong tag later", second_project(tagged), Err::Format, "Expected Project, found Task"},
        {"argument later", second_project(without_description), Err::Argument, ""},
        {"missing key later",
         both(set(kP, "title", ""),
              [](Json& d) {
                  // A second activity without status is a MissingKey fault; it must beat the empty
                  // project title set by the other half of the mutation.
                  Json a = item("Activity", "B");
                  a.erase("status");
                  d[kT]["activities"].push_back(a);
              }),
         Err::MissingKey, ""},
    });
}

// Content rules are checked in a fixed order within one item (title, status, cancelled, texts,
// dates, desired order, actual order). Items are visited parent first and depth first, so a fault
// in a parent is reported before any fault in its children.
TEST(ReadErrors, ContentRulesInOrderDepthFirst) {
    const Err V = Err::Validation;
    run_cases({
        {"title before status", both(set(kA, "title", 5), set(kA, "status", 9)), V,
         "An item has a title that is not text: 5"},
        {"status before cancelled", both(set(kA, "status", 9), set(kA, "cancelled", "x")), V,
         "A has an invalid status"},
        {"cancelled before text", both(set(kA, "cancelled", 0), set(kA, "responsible", 1)), V,
         "A has an invalid cancellation value"},
        {"text before date", both(set(kA, "description", 1), set(kA, "creation_date", "x")), V,
         "A has invalid text"},
        {"date before order",
         both(set(kA, "actual_end_date", "x"),
              both(set(kA, "desired_start_date", "2024-02-01 00:00"), set(kA, "desired_end_date", "2024-01-01 00:00"))),
         V, "A has an invalid date"},
        {"desired before actual",
         both(both(set(kA, "desired_start_date", "2024-02-01 00:00"), set(kA, "desired_end_date", "2024-01-01 00:00")),
              both(set(kA, "actual_start_date", "2024-02-01 00:00"), set(kA, "actual_end_date", "2024-01-01 00:00"))),
         V, "A: desired end precedes desired start"},
        {"parent before child", both(set(kT, "title", ""), set(kWP, "status", 5)), V, "WP has an invalid status"},
        {"parent order before child",
         both(set(kA, "title", ""),
              both(set(kP, "actual_start_date", "2024-02-01 00:00"), set(kP, "actual_end_date", "2024-01-01 00:00"))),
         V, "P: actual end precedes actual start"},
        {"earlier project's activity before later project",
         [](Json& d) {
             // Activity A sits deep in the first project, while Q is a second, top-level project
             // with its own bad status. A is reported, because the first project's whole subtree
             // is checked before Q.
             d[kA]["status"] = 7;
             Json q = item("Project", "Q");
             q["status"] = 8;
             d["projects"].push_back(q);
         },
         V, "A has an invalid status"},
    });
}

// ---- the edge cases of reading ------------------------------------------------------------

TEST(ReadRules, FormatVersionCases) {
    // Versions 0 and 1 are accepted, and so are the truth values true and false, unlike for
    // status.
    for (Json v : {Json(0), Json(1), Json(true), Json(false)}) {
        Json d = chain();
        d["format_version"] = v;
        EXPECT_EQ(read_json(d).kind, Err::None) << v;
    }
    // A file without a format version reads like version 1.
    Json d = chain();
    d.erase("format_version");
    EXPECT_EQ(read_json(d).kind, Err::None);

    // Integers beyond 64 bits stay integers, so they are judged by sign and size.
    const std::string big = "99999999999999999999";
    // The 20-digit number is too large for 64 bits but is still judged as a positive integer, so
    // it reads as a newer version rather than an invalid one.
    EXPECT_EQ(read_text(R"({"format_version": )" + big + R"(, "name": "x"})").message,
              "This portfolio was created by a newer application version");
    // The same size with a minus sign is a negative integer, and so invalid.
    EXPECT_EQ(read_text(R"({"format_version": -)" + big + R"(, "name": "x"})").message,
              "Invalid portfolio format version");
    // 1e0 has an exponent, so it is a floating-point number and refused even though it equals 1.
    EXPECT_EQ(read_text(R"({"format_version": 1e0, "name": "x"})").message, "Invalid portfolio format version");
    // -0 reads as the integer zero, which is an accepted version.
    EXPECT_EQ(read_text(R"({"format_version": -0, "name": "x"})").kind, Err::None);
}

TEST(ReadRules, StatusKinds) {
    // 0, 1 and 2 are the three statuses that read.
    for (int s : {0, 1, 2}) {
        Json d = chain();
        d[kA]["status"] = s;
        EXPECT_EQ(read_json(d).kind, Err::None) << s;
    }
    // These integers are written into the text by substitution, since a Json value built in code
    // could not hold all of them. Each must be refused as an invalid status, not wrapped into
    // range.
    const std::string huge[] = {"99999999999999999999", "-99999999999999999999", "4294967296", "-2147483649"};
    for (const std::string& n : huge) {
        // The compact dump has no spaces, and the Json type keeps keys in insertion order, so the
        // activity's title is followed directly by its status. If the needle were not found,
        // replace at npos would throw std::out_of_range.
        const std::string text = chain().dump();
        const std::string needle = R"("title":"A","status":0)";
        std::string bad = text;
        bad.replace(bad.find(needle), needle.size(), R"("title":"A","status":)" + n);
        EXPECT_EQ(read_text(bad).message, "A has an invalid status") << n;
    }
}

// On an Activity, unknown keys and even an "activities" key are dropped without error, and a
// missing description or responsible becomes "". The same unknown key on a Task is an Argument
// fault.
TEST(ReadRules, ExtraKeysAndMissingTextsOnActivityVersusTask) {
    Json d = chain();
    d[kA]["notes"] = "kept nowhere";
    d[kA]["activities"] = 5;  // even a child list key is ignored on an activity
    d[kA].erase("description");
    d[kA].erase("responsible");
    // from_dict is called directly here because the written form of the result is inspected, not
    // just the outcome.
    auto p = Portfolio::from_dict(d);
    const Json again = p->to_dict();
    const Json& a = again[kA];
    EXPECT_FALSE(a.contains("notes"));
    EXPECT_FALSE(a.contains("activities"));
    EXPECT_EQ(a["description"], "");
    EXPECT_EQ(a["responsible"], "");

    Json t = chain();
    t[kT]["notes"] = "kept nowhere";
    EXPECT_EQ(read_json(t).kind, Err::Argument);
}

// A type that is absent or null reads as the kind its list holds, and is written back with that
// kind's name.
TEST(ReadRules, MissingTypeOrNullTypeReadsAsTheListKind) {
    Json d = chain();
    d[kP].erase("type");
    d[kWP]["type"] = nullptr;
    d[kT].erase("type");
    d[kA]["type"] = nullptr;
    auto p = Portfolio::from_dict(d);
    const Json again = p->to_dict();
    EXPECT_EQ(again[kP]["type"], "Project");
    EXPECT_EQ(again[kWP]["type"], "WorkPackage");
    EXPECT_EQ(again[kT]["type"], "Task");
    EXPECT_EQ(again[kA]["type"], "Activity");
}

// A name alone is a whole portfolio: the empty name is allowed, and absent projects read as an
// empty list.
TEST(ReadRules, AbsentListsAndEmptyName) {
    Json d = {{"name", ""}};
    auto p = Portfolio::from_dict(d);
    EXPECT_EQ(p->name, "");
    EXPECT_TRUE(p->projects.empty());
    Json e = chain();
    // A WorkPackage without a tasks key reads with an empty list, which is then written out.
    e[kWP].erase("tasks");
    auto q = Portfolio::from_dict(e);
    EXPECT_TRUE(q->to_dict()[kWP]["tasks"].empty());
}

// Null, "", 0, 0.0, false, [] and {} all mean "no date". A creation date becomes the pinned now,
// cut to the minute (09:15:59 gives "09:15"). Any other date becomes null.
TEST_F(PinnedClockTest, EmptyLookingDatesBecomeNowOrNull) {
    for (Json empty : {Json(nullptr), Json(""), Json(0), Json(0.0), Json(false), Json::array(), Json::object()}) {
        Json d = chain();
        d[kA]["creation_date"] = empty;
        d[kT]["desired_start_date"] = empty;
        d[kWP]["actual_end_date"] = empty;
        auto p = Portfolio::from_dict(d);
        const Json again = p->to_dict();
        EXPECT_EQ(again[kA]["creation_date"], "2024-05-02 09:15") << empty;
        EXPECT_TRUE(again[kT]["desired_start_date"].is_null()) << empty;
        EXPECT_TRUE(again[kWP]["actual_end_date"].is_null()) << empty;
    }
    // An absent creation date is filled from the clock in the same way.
    Json d = chain();
    d[kT].erase("creation_date");
    EXPECT_EQ(Portfolio::from_dict(d)->to_dict()[kT]["creation_date"], "2024-05-02 09:15");
}

// Accepted: one- or two-digit month, day and hour, one space padding a one-digit day, and a run of
// white space between date and time. Leap days are checked: 2024 and 2000 have a 29 February, 2023
// and 1900 do not. Refused: a T separator, seconds, hour 24, minute 60, year 0, two-digit years,
// three-digit fields, signs, and white space before or after the whole text.
TEST(ReadRules, DateTolerances) {
    struct DateCase {
        const char* text;
        bool valid;
    };
    const DateCase cases[] = {
        {"2024-01-05 09:03", true},   {"2024-1-5 9:03", true},       {"2024-01-05  09:03", true},
        {"2024-01- 5 09:03", true},   {"2024-01-05  9:03", true},    {"2024-01-05\t09:03", true},
        {"2024-01-05\n 09:03", true}, {"2024-02-29 00:00", true},    {"2000-02-29 23:59", true},
        {"2024-12-31 0:0", true},     {"2024-01-05\xe3\x80\x80" "09:03", true},
        {"2024-02-30 10:00", false},  {"2023-02-29 10:00", false},   {"1900-02-29 10:00", false},
        {"2024-01-05T09:03", false},  {"2024-01-05 24:00", false},   {"2024-01-05 09:03:00", false},
        {"2024-01-05 09:60", false},  {"2024-13-01 10:00", false},   {"2024-00-10 10:00", false},
        {"2024-01-00 10:00", false},  {"2024-01-32 10:00", false},   {"24-01-05 09:03", false},
        {"02024-01-05 09:03", false}, {"2024-001-05 09:03", false},  {"2024-01-005 09:03", false},
        {"2024-01-05 009:03", false}, {"2024-01-05 09:003", false},  {"2024-01-05 09:03 ", false},
        {" 2024-01-05 09:03", false}, {"2024-01-0509:03", false},    {"2024-01-05", false},
        {"2024-01-05 09", false},     {"0000-01-01 00:00", false},   {"2024/01/05 09:03", false},
        {"2024-01-05 +9:03", false},  {"2024-01-05 09:-3", false},   {"2024-01-05 09:03\n", false},
        {"2024-01-  5 09:03", false}, {"2024-01-05 09 :03", false},
    };
    for (const DateCase& c : cases) {
        Json d = chain();
        d[kA]["desired_start_date"] = c.text;
        const Outcome o = read_json(d);
        if (c.valid) {
            // ASSERT stops the test at the first accepted text that fails to read, since the lines
            // after it would build a portfolio from that text.
            ASSERT_EQ(o.kind, Err::None) << '"' << c.text << "\" " << o;
            // A valid text is kept as written, not rewritten into the canonical form.
            auto p = Portfolio::from_dict(d);
            // The stored text must be byte for byte what was given, including its spacing.
            EXPECT_EQ(p->to_dict()[kA]["desired_start_date"], c.text);
        } else {
            EXPECT_EQ(o.message, "A has an invalid date") << '"' << c.text << '"';
        }
        // parse_minute_timestamp must accept exactly the texts the reader accepts, so both share
        // one date rule.
        EXPECT_EQ(parse_minute_timestamp(c.text).has_value(), c.valid) << c.text;
    }
}

// Start and end are compared as points in time. For example, "2024-1-5 9:03" sorts after
// "2024-01-05 10:00" as text, but 09:03 comes first, so the pair is valid. Equal times pass. An
// empty start or end skips the order check.
TEST(ReadRules, DateOrderComparesPointsInTimeNotTexts) {
    struct OrderCase {
        const char* start;
        const char* end;
        bool valid;
    };
    const OrderCase cases[] = {
        {"2024-01-05 09:03", "2024-01-05 09:03", true},
        {"2024-01-05 09:03", "2024-01-05 09:02", false},
        {"2024-1-5 9:03", "2024-01-05 10:00", true},   // as texts the end would sort first
        {"2024-01-05 10:00", "2024-1-5 9:03", false},  // as texts the end would sort last
        {"2024-01-05 09:03", "2024-1-5  9:03", true},
        {"2024-01-05 09:03", "", true},
        {"", "2024-01-05 09:03", true},
    };
    // The same cases run on the desired pair and on the actual pair, and the expected message is
    // built from the word of the pair under test.
    for (const char* which : {"desired", "actual"}) {
        for (const OrderCase& c : cases) {
            Json d = chain();
            d[kT][std::string(which) + "_start_date"] = c.start;
            d[kT][std::string(which) + "_end_date"] = c.end;
            const Outcome o = read_json(d);
            if (c.valid) {
                EXPECT_EQ(o.kind, Err::None) << which << ' ' << c.start << " / " << c.end << ' ' << o;
            } else {
                EXPECT_EQ(o.message, std::string("T: ") + which + " end precedes " + which + " start");
            }
        }
    }
}

TEST(ReadRules, LabelIsTheTitleWithoutSurroundingWhiteSpace) {
    Json d = chain();
    // The label in a message is the title with its surrounding spaces removed: "  Draft  " is
    // named "Draft".
    d[kT]["title"] = "  Draft  ";
    d[kT]["status"] = 5;
    EXPECT_EQ(read_json(d).message, "Draft has an invalid status");
    // Any Unicode white space: ideographic space, no-break space, line separator.
    d[kT]["title"] = "\u3000Draft report\u00a0\u2028";
    EXPECT_EQ(read_json(d).message, "Draft report has an invalid status");
    // A zero-width space is not white space, so the title is not blank.
    d[kT]["title"] = "\u200b";
    EXPECT_EQ(read_json(d).message, "\u200b has an invalid status");
    // A title of white space only is empty, whatever kind of white space it holds.
    d[kT]["title"] = "\u3000\u2003 ";
    EXPECT_EQ(read_json(d).message, "An item has an empty title");
}

// A message names its item by title; a huge title must not make a huge message.
TEST(ReadRules, LabelLongerThan200CharactersIsShortened) {
    Json d = chain();
    d[kT]["status"] = 5;
    const std::string exact(200, 'x');
    d[kT]["title"] = "  " + exact + "  ";
    EXPECT_EQ(read_json(d).message, exact + " has an invalid status");

    // A title of the largest allowed size is cut to its first 200 characters, followed by the
    // ellipsis character.
    d[kT]["title"] = std::string(MAX_ITEM_TEXT_BYTES, 'y');  // the longest an item may hold
    EXPECT_EQ(read_json(d).message, std::string(200, 'y') + "\u2026 has an invalid status");

    // Characters, not bytes: 201 two-byte letters keep 200 of them whole.
    std::string accented;
    // Each character here is two bytes, so 201 of them are 402 bytes; the label keeps 200
    // characters, which is substr(0, 400), followed by the ellipsis.
    for (int i = 0; i < 201; ++i) accented += "\u00e9";
    d[kT]["title"] = accented;
    // The status is made valid, so the next rule that fails is the desired-date order; that
    // message puts the label before a colon.
    d[kT]["status"] = 1;
    d[kT]["desired_start_date"] = "2024-05-02 10:00";
    d[kT]["desired_end_date"] = "2024-05-01 10:00";
    EXPECT_EQ(read_json(d).message,
              accented.substr(0, 400) + "\u2026: desired end precedes desired start");
}

// ---- the bytes of the file ----------------------------------------------------------------

class TempDir : public ::testing::Test {
protected:
    // A fresh folder for each test, made by mkdtemp and removed in TearDown.
    fs::path dir;
    void SetUp() override {
        // mkdtemp overwrites the trailing X's in place, so the template must be a writable array,
        // not a string literal.
        char tmpl[] = "/tmp/tallyloom-format-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Write permission is given back first, because SaveIntoReadOnlyFolder leaves the folder
        // read-only and remove_all could not delete inside it. The error_code overloads keep
        // TearDown from throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    static std::string bytes_of(const fs::path& p) { return read_file_bytes(p.string()); }
    static void write_bytes(const fs::path& p, const std::string& s) {
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the next line reads them; binary mode writes them unchanged.
        std::ofstream(p, std::ios::binary) << s;
    }
    // Hidden temporary files left in a folder.
    static std::vector<std::string> leftovers(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string n = e.path().filename().string();
            // Matches names like ".plan.json.tmp"; the size check stops ".tmp" itself from
            // counting.
            if (n.size() > 4 && n[0] == '.' && n.ends_with(".tmp")) out.push_back(n);
        }
        return out;
    }
};

// The exact file of an empty portfolio: four-space indentation, keys in the order version, name,
// projects, and no newline after the closing brace.
TEST_F(TempDir, EmptyPortfolioFileExactly) {
    Portfolio p("Plan");
    p.save_to_json((dir / "plan.json").string());
    EXPECT_EQ(bytes_of(dir / "plan.json"),
              "{\n    \"format_version\": 1,\n    \"name\": \"Plan\",\n    \"projects\": []\n}");
}

TEST_F(TempDir, FullFileExactlyWithEscapes) {
    Portfolio p("Caf\u00e9 \U0001F600");
    // Positional fields, in the order the expected text shows them: title, status, responsible,
    // description, creation date, desired start, actual start, desired end, actual end, cancelled.
    // The description literal is split because a hex escape would otherwise swallow the following
    // hex-digit letters "b" and "c".
    auto project = std::make_unique<Project>(ItemFields{"P/1", 2, "Ann", "a\x01" "b\x7f" "c\n\t\"\\\b\f\r/",
                                                        "2024-05-02 10:00", "2024-05-03 08:00",
                                                        "2024-05-03 09:00", std::nullopt,
                                                        "2024-05-04 12:00", true});
    auto wp = std::make_unique<WorkPackage>(ItemFields{.title = "W", .creation_date = "2024-05-02 10:00"});
    auto task = std::make_unique<Task>(ItemFields{.title = "T", .creation_date = "2024-05-02 10:00"});
    // An empty desired end must be written as null, the same as no date.
    task->desired_end_date = "";
    task->activities.push_back(
        std::make_unique<Activity>(ItemFields{.title = "A", .status = 1, .creation_date = "2024-05-02 10:00"}));
    wp->tasks.push_back(std::move(task));
    project->work_packages.push_back(std::move(wp));
    p.projects.push_back(std::move(project));
    const fs::path file = dir / "plan.json";
    p.save_to_json(file.string());

    const std::string expected = R"({
    "format_version": 1,
    "name": "Caf\u00e9 \ud83d\ude00",
    "projects": [
        {
            "type": "Project",
            "title": "P/1",
            "status": 2,
            "responsible": "Ann",
            "description": "a\u0001b\u007fc\n\t\"\\\b\f\r/",
            "creation_date": "2024-05-02 10:00",
            "desired_start_date": "2024-05-03 08:00",
            "actual_start_date": "2024-05-03 09:00",
            "desired_end_date": null,
            "actual_end_date": "2024-05-04 12:00",
            "cancelled": true,
            "work_packages": [
                {
                    "type": "WorkPackage",
                    "title": "W",
                    "status": 0,
                    "responsible": "",
                    "description": "",
                    "creation_date": "2024-05-02 10:00",
                    "desired_start_date": null,
                    "actual_start_date": null,
                    "desired_end_date": null,
                    "actual_end_date": null,
                    "cancelled": false,
                    "tasks": [
                        {
                            "type": "Task",
                            "title": "T",
                            "status": 0,
                            "responsible": "",
                            "description": "",
                            "creation_date": "2024-05-02 10:00",
                            "desired_start_date": null,
                            "actual_start_date": null,
                            "desired_end_date": null,
                            "actual_end_date": null,
                            "cancelled": false,
                            "activities": [
                                {
                                    "type": "Activity",
                                    "title": "A",
                                    "status": 1,
                                    "responsible": "",
                                    "description": "",
                                    "creation_date": "2024-05-02 10:00",
                                    "desired_start_date": null,
                                    "actual_start_date": null,
                                    "desired_end_date": null,
                                    "actual_end_date": null,
                                    "cancelled": false
                                }
                            ]
                        }
                    ]
                }
            ]
        }
    ]
})";
    // The whole text must match, indentation, escapes and key order included.
    const std::string written = bytes_of(file);
    EXPECT_EQ(written, expected);
    // Every byte is printable ASCII or a newline: control characters, DEL and non-ASCII all go out
    // as escapes.
    for (unsigned char c : written) ASSERT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);

    // Reading gives back the same portfolio, non-ASCII and control characters included.
    auto back = Portfolio::load_from_json(file.string());
    // Loading decodes the escapes back to the original bytes.
    EXPECT_EQ(back->name, "Caf\u00e9 \U0001F600");
    EXPECT_EQ(back->projects[0]->description, "a\x01" "b\x7f" "c\n\t\"\\\b\f\r/");
    // A portfolio loaded from a file comes back with save_location unset.
    EXPECT_FALSE(back->save_location);
    // Loading the file gives the same dictionary form as rebuilding the portfolio from its own
    // dictionary.
    EXPECT_EQ(back->to_dict(), Portfolio::from_dict(p.to_dict())->to_dict());
    // The empty desired end was written in the one form of no date, null, so opening and
    // saving again changes nothing.
    EXPECT_TRUE(p.to_dict()[Json::json_pointer("/projects/0/work_packages/0/tasks/0/desired_end_date")].is_null());
    // The in-memory portfolio's dictionary form matches what was read back.
    EXPECT_EQ(back->to_dict(), p.to_dict());
    back->save_to_json((dir / "again.json").string());
    // A second save of the loaded portfolio writes the same bytes.
    EXPECT_EQ(bytes_of(dir / "again.json"), expected);
}

// ---- reading and writing without the dictionary form --------------------------------------

// Texts the file reader reads on its own, and texts it must leave to the thorough reader;
// read_text checks that both ways agree on each.
TEST(FileReader, ReadsWhatTheProgramWritesAndLeavesTheRestToTheThoroughReader) {
    // The text the writer produces for chain(); each case edits a copy of it.
    const std::string base = dump_portfolio_json(chain());
    // Replaces only the first occurrence. For "\"status\": 0" and "\"description\": \"\"" that is
    // the Project, the first item in file order. If the text is missing, the EXPECT fails first
    // and replace at npos then throws.
    auto edit = [&](const std::string& from, const std::string& to) {
        std::string t = base;
        const std::size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    // Only the activity has the title "A", so edits keyed on this text touch the activity alone.
    const std::string a_title = "\"title\": \"A\"";
    struct TextCase {
        const char* name;
        std::string text;
        bool plain;
    };
    // plain is true when the file reader handles the text alone. It holds for the writer's own
    // shape, escapes, raw UTF-8, a null type, -0, a byte-order mark, and even values that
    // validation will refuse. It is false for repeated, escaped, unknown or missing keys, numbers
    // in other notations or out of int range, wrong kinds, a newer version, and any text that does
    // not decode.
    const std::vector<TextCase> cases = {
        {"as written", base, true},
        {"compact", chain().dump(), true},
        {"escapes", edit(a_title, R"("title": "\u00e9\ud83d\ude00\/\"\\\b\f\n\r\t\u0000")"), true},
        {"raw UTF-8", edit(a_title, "\"title\": \"Caf\xc3\xa9 \xf0\x9f\x98\x80\""), true},
        {"type null", edit("\"type\": \"Activity\"", "\"type\": null"), true},
        {"minus zero status", edit("\"status\": 0", "\"status\": -0"), true},
        {"status out of range", edit("\"status\": 0", "\"status\": 7"), true},
        {"format version as truth value", edit("\"format_version\": 1", "\"format_version\": true"), true},
        {"empty and null dates", edit(a_title, a_title + R"(, "creation_date": "", "desired_end_date": null)"), true},
        {"end before start", edit(a_title, a_title + R"(, "desired_start_date": "2024-01-02 00:00", "desired_end_date": "2024-01-01 00:00")"), true},
        {"ignored key", edit(a_title, a_title + ", \"notes\": [1, {}]"), false},
        {"unknown key", edit("\"title\": \"T\"", "\"title\": \"T\", \"notes\": 1"), false},
        {"repeated key", edit(a_title, a_title + ", \"title\": \"B\""), false},
        {"escaped key", edit("\"title\": \"A\"", "\"t\\u0069tle\": \"A\""), false},
        {"missing text", edit("\"description\": \"\"", "\"x\": \"\""), false},
        {"wrong type", edit("\"type\": \"Task\"", "\"type\": \"WorkPackage\""), false},
        {"status as float", edit("\"status\": 0", "\"status\": 0.0"), false},
        {"status with exponent", edit("\"status\": 0", "\"status\": 1e0"), false},
        {"status beyond int", edit("\"status\": 0", "\"status\": 2147483648"), false},
        {"leading zero", edit("\"status\": 0", "\"status\": 01"), false},
        {"date as number", edit(a_title, a_title + ", \"creation_date\": 0"), false},
        {"title as number", edit(a_title, "\"title\": 5"), false},
        {"format version 2", edit("\"format_version\": 1", "\"format_version\": 2"), false},
        {"no name", edit("\"name\": \"Plan\",", ""), false},
        {"byte-order mark", "\xEF\xBB\xBF" + base, true},
        {"text after the end", base + " x", false},
        {"control character", edit(a_title, "\"title\": \"a\tb\""), false},
        {"lone surrogate", edit(a_title, R"("title": "\ud800")"), false},
        {"bad escape", edit(a_title, R"("title": "\x")"), false},
        {"invalid UTF-8", edit(a_title, "\"title\": \"\xc3(\""), false},
        {"huge number", edit(a_title, a_title + ", \"cancelled\": 1e400"), false},
        {"cut", base.substr(0, base.size() - 3), false},
    };
    for (const TextCase& c : cases) {
        // A null result means the file reader left the text alone; read_text then checks that both
        // full readers reach the same portfolio or the same error.
        EXPECT_EQ(read_plain_portfolio_text(c.text) != nullptr, c.plain) << c.name;
        read_text(c.text);
    }
}

// A portfolio with everything the writer escapes, in every field, as a list of lists.
std::unique_ptr<Portfolio> portfolio_of_texts(const std::vector<std::string>& texts) {
    // The vector must not be empty, since its first text becomes the name. Each text fills one
    // WorkPackage in every field, dates included, plus a Task and an Activity. A second Task
    // "empty" and a second Project "Q" add items that hold only defaults.
    auto p = std::make_unique<Portfolio>(texts.front());
    auto project = std::make_unique<Project>(ItemFields{.title = "P", .creation_date = "2024-05-02 10:00"});
    for (const std::string& t : texts) {
        // Positional fields again: status 1, the text in every text and date field, no desired
        // end, cancelled true.
        auto wp = std::make_unique<WorkPackage>(ItemFields{t, 1, t, t, t, t, t, t, std::nullopt, true});
        auto task = std::make_unique<Task>(ItemFields{.title = t, .responsible = t, .creation_date = t});
        task->activities.push_back(std::make_unique<Activity>(ItemFields{.title = t, .description = t}));
        wp->tasks.push_back(std::move(task));
        wp->tasks.push_back(std::make_unique<Task>(ItemFields{.title = "empty", .creation_date = "2024-05-02 10:00"}));
        project->work_packages.push_back(std::move(wp));
    }
    p->projects.push_back(std::move(project));
    p->projects.push_back(std::make_unique<Project>(ItemFields{.title = "Q", .creation_date = "2024-05-02 10:00"}));
    return p;
}

// The writer's own text must equal the JSON library's dump of the dictionary form byte for byte,
// even for texts that are not UTF-8.
TEST(FileWriter, WritesExactlyTheDictionaryFormsText) {
    const std::vector<std::string> texts = {
        "",
        "plain",
        std::string("nul\0and\x01\x1f\x7f", 10),
        "\"\\/\b\f\n\r\t",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbf",
        // Not UTF-8: the JSON library's replacement rules decide the bytes.
        "\xff", "a\xc3", "\xc3(b", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80 tail",
    };
    const auto p = portfolio_of_texts(texts);
    EXPECT_EQ(portfolio_file_text(*p), dump_portfolio_json(p->to_dict()));
    // An empty portfolio with an empty name must also match.
    EXPECT_EQ(portfolio_file_text(Portfolio("")), dump_portfolio_json(Portfolio("").to_dict()));

    // A value read in a kind its field cannot hold never passes validation, but the text
    // of such a portfolio is still its dictionary form's.
    Json d = chain();
    // A float status and a text cancelled flag are values that no validation passes.
    d[kA]["status"] = 1.5;
    d[kT]["cancelled"] = "yes";
    auto mistyped = std::make_unique<Portfolio>("Plan");
    // Project::from_dict builds the project on its own, and here it keeps the wrong kinds. The
    // writer must still give the text of the dictionary form.
    mistyped->projects.push_back(Project::from_dict(d[kP]));
    EXPECT_EQ(portfolio_file_text(*mistyped), dump_portfolio_json(mistyped->to_dict()));

    // What the writer writes, the file reader reads back on its own.
    const auto valid = portfolio_of_texts({"Plan", "x", "caf\xc3\xa9\t\"q\"\n\xf0\x9f\x98\x80"});
    // The texts were also put into the date fields; real minute dates replace them so this
    // portfolio is one the file reader accepts.
    for (const auto& wp : *valid->projects[0]->child_list()) {
        wp->creation_date = "2024-05-02 10:00";
        for (const auto& t : *wp->child_list()) t->creation_date = "2024-05-02 10:00";
    }
    // The file reader must read the writer's text by itself, with a non-null result, and get the
    // same portfolio.
    const auto back = read_plain_portfolio_text(portfolio_file_text(*valid));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->to_dict(), valid->to_dict());
}

// Large files take other ways: read into large pages, written out in pieces.
TEST_F(TempDir, LargeFilesReadAndWriteWhole) {
    // Sizes on both sides of 4 MiB, so each way of reading and writing is taken at least once.
    for (std::size_t size : {std::size_t{1} << 20, (std::size_t{4} << 20) - 1, std::size_t{4} << 20}) {
        std::string bytes(size, 'x');
        // A letter every 4093 bytes keeps the content from being uniform, so a piece read from the
        // wrong offset would not compare equal.
        for (std::size_t i = 0; i < size; i += 4093) bytes[i] = static_cast<char>('a' + i % 26);
        write_bytes(dir / "big", bytes);
        // The mapped view and the copied string must both hold every byte.
        EXPECT_EQ(FileBytes(dir / "big").view(), bytes) << size;
        EXPECT_EQ(read_file_bytes(dir / "big"), bytes) << size;
    }
    // A missing file and a folder are both refused with filesystem_error.
    EXPECT_THROW(FileBytes{dir / "nope"}, fs::filesystem_error);
    EXPECT_THROW(FileBytes{dir}, fs::filesystem_error);

    Portfolio p("Plan");
    // 40 descriptions of about 100,000 bytes each, each ending in a character written as a
    // six-byte escape, give a file of about 4 MB.
    for (int i = 0; i < 40; ++i) {
        p.projects.push_back(std::make_unique<Project>(ItemFields{.title = "P" + std::to_string(i),
                                                                  .description = std::string(100000 + i, 'd') + "\xc3\xa9",
                                                                  .creation_date = "2024-05-02 10:00"}));
    }
    const fs::path file = dir / "plan.json";
    p.save_to_json(file.string());
    const std::string text = bytes_of(file);
    // More than 3 MiB, so the writer has to write it out in several pieces.
    EXPECT_GT(text.size(), std::size_t{3} << 20);  // several pieces
    EXPECT_EQ(text, dump_portfolio_json(p.to_dict()));
    EXPECT_EQ(Portfolio::load_from_json(file.string())->to_dict(), p.to_dict());
    // A save that succeeds leaves no temporary file behind.
    EXPECT_TRUE(leftovers(dir).empty());
}

// ---- saving safely --------------------------------------------------------------------------

TEST_F(TempDir, SaveReplacesAndKeepsTheFilesPermissions) {
    // The file exists with mode 0644 before the save replaces it.
    const fs::path file = dir / "Plan";
    write_bytes(file, "old");
    ::chmod(file.c_str(), 0644);
    // Under umask 077 a newly created file would get 0600; getting 0644 shows the old file's mode
    // was carried over.
    const mode_t old_mask = ::umask(077);  // the kept mode must not depend on the umask
    Portfolio("New").save_to_json(file.string());
    ::umask(old_mask);
    EXPECT_NE(bytes_of(file).find("\"New\""), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(leftovers(dir).empty());
}

// A bare file name must be saved into the current folder, and its temporary file must be made
// there too.
TEST_F(TempDir, RelativeFileNameSavesIntoTheWorkingFolder) {
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    Portfolio("Here").save_to_json("here.json");
    // The working folder is restored before the checks, so later tests run from the usual place.
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(dir / "here.json"));
    EXPECT_TRUE(leftovers(dir).empty());
}

// After each failed save the old file must be byte for byte unchanged, and no hidden .tmp file may
// stay in the folder.
TEST_F(TempDir, FailedSavesLeaveTheOldFileWholeAndNoTemporaryFile) {
    const fs::path file = dir / "plan.json";
    Portfolio good("Good");
    good.save_to_json(file.string());
    const std::string old = bytes_of(file);

    // Validation refuses before anything is written.
    Portfolio bad("Bad");
    // A title of spaces only fails validation, so the save stops before any file is created.
    bad.projects.push_back(std::make_unique<Project>(ItemFields{.title = "  "}));
    EXPECT_EQ(outcome_of([&] { bad.save_to_json(file.string()); }).kind, Err::Validation);
    EXPECT_EQ(bytes_of(file), old);

    // The destination is a folder: the replace fails.
    const fs::path folder_dest = dir / "taken";
    // A folder at the destination makes the final replace fail, and the folder must survive it.
    fs::create_directory(folder_dest);
    EXPECT_EQ(outcome_of([&] { good.save_to_json(folder_dest.string()); }).kind, Err::FileSystem);
    EXPECT_TRUE(fs::is_directory(folder_dest));

    // The destination's folder does not exist: the temporary file cannot be made.
    EXPECT_EQ(outcome_of([&] { good.save_to_json((dir / "missing" / "plan.json").string()); }).kind,
              Err::FileSystem);
    // The save must not create the missing parent folder.
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // Writing fails half way (the file-size limit stands in for a full disk).
    Portfolio big("Big");
    for (int i = 0; i < 50; ++i) big.projects.push_back(std::make_unique<Project>(ItemFields{.title = "P"}));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and the signal handler are restored straight after the save, before any check, so
    // the rest of the run can write files again.
    const Outcome o = outcome_of([&] { big.save_to_json(file.string()); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(o.kind, Err::FileSystem) << o;
    // A write that fails halfway must leave the old file whole.
    EXPECT_EQ(bytes_of(file), old);

    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(TempDir, SaveIntoReadOnlyFolder) {
    // Root ignores folder permissions, so this case cannot fail there.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root; the other failures are covered above";
    const fs::path file = dir / "plan.json";
    Portfolio("Old").save_to_json(file.string());
    const std::string old = bytes_of(file);
    // Read and search only: no file, temporary or final, can be created in the folder.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(outcome_of([&] { Portfolio("New").save_to_json(file.string()); }).kind, Err::FileSystem);
    // Write permission is given back before reading the file and before TearDown.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(bytes_of(file), old);
    EXPECT_TRUE(leftovers(dir).empty());
}

TEST_F(TempDir, ReadingFailuresOfTheFileSystem) {
    // A missing path and a folder are file-system errors; an empty file and a cut-off text are
    // decode errors.
    EXPECT_EQ(outcome_of([&] { Portfolio::load_from_json((dir / "nope.json").string()); }).kind, Err::FileSystem);
    EXPECT_EQ(outcome_of([&] { Portfolio::load_from_json(dir.string()); }).kind, Err::FileSystem);
    write_bytes(dir / "empty.json", "");
    EXPECT_EQ(outcome_of([&] { Portfolio::load_from_json((dir / "empty.json").string()); }).kind, Err::Decode);
    write_bytes(dir / "cut.json", "{\n    \"format_version\": 1,\n    \"name\": \"Pl");
    EXPECT_EQ(outcome_of([&] { Portfolio::load_from_json((dir / "cut.json").string()); }).kind, Err::Decode);
    // UTF-8 with a byte-order mark, as some editors write it, is UTF-8 all the same.
    write_bytes(dir / "bom.json", "\xEF\xBB\xBF{\"name\": \"x\"}");
    // One leading byte-order mark is skipped.
    EXPECT_EQ(Portfolio::load_from_json((dir / "bom.json").string())->name, "x");
    write_bytes(dir / "bom-only.json", "\xEF\xBB\xBF");
    // A byte-order mark with nothing after it is an empty text, so it cannot be decoded.
    EXPECT_EQ(outcome_of([&] { Portfolio::load_from_json((dir / "bom-only.json").string()); }).kind, Err::Decode);
}

// A file over the size limit is refused from its size, before it is read, and a text
// over the text limit by both readers alike; each error names its limit. The limits are
// given small here; the file of the default limit is sparse.
TEST_F(TempDir, FilesAndTextsOverTheLimitsAreRefusedAtOnceWithTheLimitNamed) {
    // resize_file extends the file without writing its bytes, so the over-limit file costs almost
    // no disk space.
    const fs::path huge = dir / "huge.json";
    write_bytes(huge, "{\"name\": \"");
    fs::resize_file(huge, PortfolioLimits{}.max_file_bytes + 1);
    try {
        // The size alone makes the load fail.
        Portfolio::load_from_json(huge.string());
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const FileTooLargeError& e) {
        EXPECT_EQ(e.limit(), PortfolioLimits{}.max_file_bytes);
        // The error carries the limit in bytes and the file_too_large code, and its message states
        // the limit in readable units.
        EXPECT_EQ(e.code(), std::errc::file_too_large);
        EXPECT_NE(std::string(e.what()).find("512 MiB"), std::string::npos) << e.what();
    }

    const std::string small = dump_portfolio_json(chain());
    const fs::path file = dir / "plan.json";
    write_bytes(file, small);
    // A file exactly at the limit is read: only a file larger than the limit is refused.
    EXPECT_EQ(outcome_of([&] { Portfolio::load_from_json(file.string(), {.max_file_bytes = small.size()}); }).kind,
              Err::None);
    try {
        // A 100-byte limit is named as "100 B" in the message.
        Portfolio::load_from_json(file.string(), {.max_file_bytes = 100});
        ADD_FAILURE() << "a file over the limit was read";
    } catch (const FileTooLargeError& e) {
        EXPECT_EQ(e.limit(), 100u);
        EXPECT_NE(std::string(e.what()).find("100 B"), std::string::npos) << e.what();
    }

    // Texts are measured as the file writes them, between the quotes: "\u00e9" is six bytes.
    // Keys count too; the longest the file has are 18 bytes.
    const PortfolioLimits limit{.max_text_bytes = 24};
    // Runs the file reader and the document reader on the same text with the same limits; both
    // must agree, and the file reader's outcome is returned.
    const auto read_both = [&](const std::string& text) {
        const Outcome plain = outcome_of([&] { read_portfolio_text(text, limit); });
        const Outcome document = outcome_of([&] { read_portfolio_document(text, limit); });
        EXPECT_EQ(plain.kind, document.kind) << text;
        EXPECT_EQ(plain.message, document.message) << text;
        return plain;
    };
    std::string written = small;
    const std::string at_limit(24, 'x');
    // Replaces "Plan" and its quotes, six bytes, with exactly 24 bytes of text, which is still
    // allowed.
    written.replace(written.find("\"Plan\""), 6, "\"" + at_limit + "\"");
    EXPECT_EQ(read_both(written).kind, Err::None);
    // One byte more, 25 in all, is refused as a Format error that names the limit.
    written.replace(written.find(at_limit), 24, at_limit + "y");
    const Outcome over = read_both(written);
    EXPECT_EQ(over.kind, Err::Format);
    EXPECT_EQ(over.message, "A text in the file is longer than 24 B");
    // In a title after something only the thorough reader reads, with escapes; and a key.
    EXPECT_EQ(read_both(R"({"name": "x", "notes": 1, "projects": [{"title": "\u00e9\u00e9\u00e9\u00e9\u00e9"}]})").message,
              over.message);
    // A 25-byte key is refused the same way.
    EXPECT_EQ(read_both("{\"" + at_limit + "y\": 1}").message, over.message);
    try {
        read_portfolio_text(written, limit);
        ADD_FAILURE() << "a text over the limit was read";
    } catch (const PortfolioError& e) {
        // The error carries the rule text_too_long and the limit as a named value for wording in
        // other languages.
        EXPECT_EQ(e.rule(), PortfolioRule::text_too_long);
        EXPECT_EQ(e.values(), (PortfolioError::NamedValues{{"limit", "24 B"}}));
    }
}

// Whatever an item may hold is saved and read back, however the file has to write it: a
// control character takes six bytes there, a character beyond ASCII up to twelve. One
// byte more is refused before it is saved.
TEST_F(TempDir, TextsUpToTheItemLimitSaveAndReadBack) {
    // Three-byte characters are added while another still fits, so the text stays within the
    // limit.
    std::string chinese;  // three bytes a character, \uXXXX in the file
    while (chinese.size() + 3 <= MAX_ITEM_TEXT_BYTES) chinese += "\u6587";
    // Four-byte characters are added the same way; each becomes two escapes in the file.
    std::string emoji;  // four bytes, two \uXXXX escapes
    while (emoji.size() + 4 <= MAX_ITEM_TEXT_BYTES) emoji += "\U0001F600";
    Portfolio p("Plan");
    // A description of control bytes at the full limit takes six file bytes for each byte held.
    p.projects.push_back(std::make_unique<Project>(ItemFields{.title = chinese,
                                                              .responsible = emoji,
                                                              .description = std::string(MAX_ITEM_TEXT_BYTES, '\x01'),
                                                              .creation_date = "2024-05-02 10:00"}));
    const fs::path file = dir / "plan.json";
    p.save_to_json(file.string());
    // The file read back must equal the portfolio saved, however large the escapes made it.
    EXPECT_EQ(Portfolio::load_from_json(file.string())->to_dict(), p.to_dict());

    // One byte over the limit in the description fails validation before saving.
    p.projects[0]->description += "x";
    try {
        p.save_to_json(file.string());
        ADD_FAILURE() << "a text over the limit was saved";
    } catch (const PortfolioValidationError& e) {
        EXPECT_EQ(e.rule(), PortfolioRule::item_text_too_long);
        // The item is named by its title shortened for the message, and the limit by its readable
        // size.
        EXPECT_EQ(e.values(), (PortfolioError::NamedValues{{"item", shorten_for_message(chinese)}, {"limit", "1 MiB"}}));
    }
}

// Each content rule comes with its code and its named values, so that the window can word
// it in the user's language; the English message stays as it was.
TEST(ReadErrors, EachContentRuleCarriesItsCodeAndTheItemByName) {
    using R = PortfolioRule;
    // For each edit, the rule code and the named values the error must carry.
    const struct {
        const char* name;
        Mutation mutate;
        PortfolioRule rule;
        PortfolioError::NamedValues values;
    } cases[] = {
        {"empty title", set(kT, "title", " "), R::empty_title, {}},
        {"title number", set(kA, "title", 5), R::title_not_text, {{"value", "5"}}},
        {"status", set(kA, "status", 9), R::invalid_status, {{"item", "A"}}},
        {"cancelled", set(kA, "cancelled", "x"), R::invalid_cancellation, {{"item", "A"}}},
        {"text", set(kT, "responsible", 1), R::invalid_text, {{"item", "T"}}},
        {"date", set(kWP, "desired_start_date", "tomorrow"), R::invalid_date, {{"item", "WP"}}},
        {"desired order",
         both(set(kP, "desired_start_date", "2024-01-02 00:00"), set(kP, "desired_end_date", "2024-01-01 00:00")),
         R::desired_dates_reversed, {{"item", "P"}}},
        {"actual order",
         both(set(kA, "actual_start_date", "2024-01-02 00:00"), set(kA, "actual_end_date", "2024-01-01 00:00")),
         R::actual_dates_reversed, {{"item", "A"}}},
        {"long text", set(kWP, "responsible", std::string(MAX_ITEM_TEXT_BYTES + 1, 'r')), R::item_text_too_long,
         {{"item", "WP"}, {"limit", "1 MiB"}}},
        // The structure's faults, which no edit makes, have their English message only.
        {"wrong kind", set(kWP, "type", "Task"), R::other, {}},
    };
    // Each case starts from a fresh chain(); reading must throw a PortfolioError with exactly this
    // rule and these values.
    for (const auto& c : cases) {
        Json d = chain();
        c.mutate(d);
        try {
            Portfolio::from_dict(d);
            ADD_FAILURE() << c.name << ": read";
        } catch (const PortfolioError& e) {
            EXPECT_EQ(e.rule(), c.rule) << c.name << ": " << e.what();
            EXPECT_EQ(e.values(), c.values) << c.name;
        }
    }
}

// ---- bad input is refused, never a crash --------------------------------------------------

TEST(BadInput, InvalidUtf8AndByteOrderMark) {
    // Byte sequences that are not valid UTF-8; each must be refused both inside a string and after
    // the closing brace.
    const std::string bad[] = {"\xff", "\xc3", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                               "\x80", "\xf8\x88\x80\x80\x80"};
    for (const std::string& b : bad) {
        EXPECT_EQ(read_text(R"({"name": ")" + b + R"("})").kind, Err::Decode);
        EXPECT_EQ(read_text(R"({"name": "x"})" + b).kind, Err::Decode);
    }
    // A single leading byte-order mark is accepted.
    EXPECT_EQ(read_text("\xEF\xBB\xBF{\"name\": \"x\"}").kind, Err::None);
    EXPECT_EQ(read_text("\xEF\xBB\xBF\xEF\xBB\xBF{\"name\": \"x\"}").kind, Err::Decode);  // one mark only
    EXPECT_EQ(read_text(" \xEF\xBB\xBF{\"name\": \"x\"}").kind, Err::Decode);  // at the very start only
    EXPECT_EQ(read_text(R"({"name": "\ud800"})").kind, Err::Decode);  // lone surrogate escape
    EXPECT_EQ(read_text(R"({"name": "x"})").kind, Err::None);
}

// 100,000 levels of nesting must be refused as a decode error rather than exhausting the stack.
TEST(BadInput, DeepNesting) {
    const int n = 100000;
    EXPECT_EQ(read_text(std::string(n, '[') + std::string(n, ']')).kind, Err::Decode);
    std::string objects;
    for (int i = 0; i < n; ++i) objects += "{\"a\":";
    objects += "1" + std::string(n, '}');
    EXPECT_EQ(read_text(objects).kind, Err::Decode);
    // Deep nesting that is never closed is refused too.
    EXPECT_EQ(read_text(R"({"name": "x", "extra": )" + std::string(n, '[')).kind, Err::Decode);
    // Moderate nesting is ordinary JSON: here a description that is not a text.
    const std::string deep = std::string(400, '[') + std::string(400, ']');
    std::string text = chain().dump();
    const std::string needle = R"("title":"A","status":0,"responsible":"","description":"")";
    // The compact dump keeps the activity's keys in this order, so the needle matches and the
    // description is replaced by the nested arrays.
    text.replace(text.find(needle), needle.size(), R"("title":"A","status":0,"responsible":"","description":)" + deep);
    EXPECT_EQ(read_text(text).message, "A has invalid text");
}

TEST(BadInput, EmptyWhiteSpaceAndEveryTruncation) {
    // Empty text and white space alone do not decode.
    EXPECT_EQ(read_text("").kind, Err::Decode);
    EXPECT_EQ(read_text(" \n\t").kind, Err::Decode);
    // "null" decodes, and is then refused because the root is not an object.
    EXPECT_EQ(read_text("null").message, "Portfolio must be an object");
    const std::string whole = dump_portfolio_json(chain());
    // Every proper prefix of a valid file must fail to decode, so a cut-off file can never read as
    // a smaller portfolio. ASSERT stops at the first prefix that does not.
    for (std::size_t len = 0; len < whole.size(); ++len) {
        ASSERT_EQ(read_text(whole.substr(0, len)).kind, Err::Decode) << len;
    }
    EXPECT_EQ(read_text(whole).kind, Err::None);
}

TEST(BadInput, ManyKeysInOneObjectReadInReasonableTime) {
    // Reading must stay linear in the number of keys (the ordered object's own insert is
    // a linear search); a quadratic reader would take minutes here.
    std::string text = R"({"name": "x")";
    // 300,000 distinct keys after "name", then a repeat of "k5".
    for (int i = 0; i < 300000; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    text += ",\"k5\": \"last\"}";
    const Json j = parse_json_text(text);
    EXPECT_EQ(j.size(), 300001u);
    // "name" is at position 0 and k0 to k5 at 1 to 6, so the repeated k5 keeping its first place
    // puts it at position 6.
    EXPECT_EQ(j["k5"], "last");  // a repeated key takes the last value in its first place
    EXPECT_EQ(std::next(j.begin(), 6).key(), "k5");
    EXPECT_EQ(j["k299999"], 299999);
    // A repeated key is not an error for the readers.
    EXPECT_EQ(read_text(R"({"name": "a", "name": "b", "x": 1})").kind, Err::None);
    // The last of the repeated names wins.
    EXPECT_EQ(Portfolio::from_dict(parse_json_text(R"({"name": "a", "name": "b"})"))->name, "b");
}

TEST(BadInput, WrongKindInEveryFieldAtEveryLevel) {
    // One value of each kind, including the largest unsigned 64-bit integer, to put into every
    // field.
    const std::vector<Json> values = {nullptr, true, false, 0, 1, -1, 1.5, "", "x", "2024-01-05 09:03",
                                      Json::array(), Json::array({1}), Json::object(), Json{{"a", 1}},
                                      std::numeric_limits<std::uint64_t>::max()};
    const std::vector<std::string> item_keys = {
        "type", "title", "status", "responsible", "description", "creation_date", "desired_start_date",
        "actual_start_date", "desired_end_date", "actual_end_date", "cancelled", "work_packages", "tasks",
        "activities"};
    // Counts the edits that read without error; the final check ensures the round-trip branch ran
    // at least once.
    int opened = 0;
    auto check = [&](const Json& d, const std::string& where) {
        // Any edit may be refused, but only with a read error class; a file-system error or
        // anything else fails.
        const Outcome o = read_json(d);
        ASSERT_TRUE(is_expected_refusal(o.kind)) << where << " -> " << o;
        if (o.kind == Err::None) {
            // What opens must save and reopen unchanged.
            ++opened;
            // What reads must survive being written to text and read back unchanged, and must
            // still pass validate().
            auto p = Portfolio::from_dict(d);
            const std::string text = dump_portfolio_json(p->to_dict());
            ASSERT_EQ(Portfolio::from_dict(parse_json_text(text))->to_dict(), p->to_dict()) << where;
            ASSERT_NO_THROW(p->validate()) << where;
        }
    };
    // Every item key at every level gets every value, even keys that do not belong at that level.
    for (const auto& at : {kP, kWP, kT, kA}) {
        for (const std::string& key : item_keys) {
            for (const Json& v : values) {
                Json d = chain();
                d[at][key] = v;
                check(d, at.to_string() + "/" + key + "=" + v.dump());
            }
        }
        // The whole item is replaced by a value as well.
        for (const Json& v : values) {  // the item itself replaced by a value
            Json d = chain();
            d[at] = v;
            check(d, at.to_string() + "=" + v.dump());
        }
    }
    // The three top-level keys get every value too.
    for (const char* key : {"format_version", "name", "projects"}) {
        for (const Json& v : values) {
            Json d = chain();
            d[key] = v;
            check(d, std::string(key) + "=" + v.dump());
        }
    }
    EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace tallyloom

// Pipes and devices must be refused with a filesystem_error instead of being opened and read.
TEST(Reading, PipesAndDevicesAreRefusedInsteadOfRead) {
    // Opening a pipe for reading would wait for a writer for ever.
    const std::filesystem::path pipe = std::filesystem::temp_directory_path() / "tallyloom-portfolio-pipe.json";
    // Removes a pipe left over from an earlier run, so mkfifo can create it again.
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(tallyloom::Portfolio::load_from_json(pipe.string()), std::filesystem::filesystem_error);
    // /dev/null is a device, so it is refused as well, even though reading it would end at once.
    EXPECT_THROW(tallyloom::read_file_bytes("/dev/null"), std::filesystem::filesystem_error);
    // EXPECT_THROW does not stop the test, so the pipe is removed even when a check above fails.
    std::filesystem::remove(pipe);
}
