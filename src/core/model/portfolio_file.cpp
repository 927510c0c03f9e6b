#include "portfolio_file.hpp"

#include <array>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>

#include "file_io.hpp"
#include "models.hpp"
#include "path_util.hpp"
#include "text_util.hpp"

namespace fs = std::filesystem;

namespace tallyloom {

namespace {

// ---- the plain reader ---------------------------------------------------------------------
//
// Files as this program writes them are read straight into the items, in one pass over
// the bytes without a document in between. The reader takes only what it can read
// exactly as the thorough reader would (parse_json_text, then Portfolio::from_dict):
// known keys, each once, with values of their own kind. On anything else (an ignored or
// unknown key, a repeated key, a value of another kind, a number that is not a plain
// integer, a damaged text) it gives up, and the thorough reader reads the file again and
// reports what it finds with its own messages.

struct NotPlain {};

[[noreturn]] void give_up() { throw NotPlain{}; }

struct LevelInfo {
    const char* tag;
    std::string_view child_key;  // empty for an activity
};
constexpr LevelInfo kLevels[] = {{"Project", "work_packages"},
                                 {"WorkPackage", "tasks"},
                                 {"Task", "activities"},
                                 {"Activity", {}}};
constexpr int kActivityLevel = 3;

// The keys of an item object, in the order of the field numbers below.
constexpr std::string_view kItemKeys[] = {"type",
                                          "title",
                                          "status",
                                          "responsible",
                                          "description",
                                          "creation_date",
                                          "desired_start_date",
                                          "actual_start_date",
                                          "desired_end_date",
                                          "actual_end_date",
                                          "cancelled"};
enum Field : unsigned {
    kType, kTitle, kStatus, kResponsible, kDescription, kCreation, kDesiredStart, kActualStart,
    kDesiredEnd, kActualEnd, kCancelled, kChildren
};

// Bytes that end a run of plain string content: the quote, the backslash, control
// characters and every byte of a multi-byte character.
constexpr auto kStringStops = [] {
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c) stops[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return stops;
}();

// A text longer than the limit, as both readers report it.
[[noreturn]] void throw_text_too_long(std::size_t limit) {
    const std::string size = byte_size_text(limit);
    throw PortfolioFormatError("A text in the file is longer than " + size, PortfolioRule::text_too_long,
                               {{"limit", size}});
}

// Refuses a text (between quotes) longer than `limit` bytes as written, before the JSON
// library builds it: one pass that only looks for quotes and backslashes.
void check_text_lengths(std::string_view bytes, std::size_t limit) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = bytes.find('"', at);
        if (open == std::string_view::npos) return;
        std::size_t close = open + 1;
        for (;;) {
            close = bytes.find_first_of("\"\\", close);
            if (close == std::string_view::npos || bytes[close] == '"') break;
            close += 2;  // past the backslash and the character it escapes
        }
        if (close == std::string_view::npos) close = bytes.size();
        if (close - open - 1 > limit) throw_text_too_long(limit);
        if (close >= bytes.size()) return;
        at = close + 1;
    }
}

class PlainReader {
public:
    PlainReader(const char* begin, const char* end, std::size_t max_text)
        : p_(begin), end_(end), max_text_(max_text) {}

    std::unique_ptr<Portfolio> read() {
        skip_space();
        expect('{');
        std::string name;
        ItemList projects;
        unsigned seen = 0;
        do {
            const std::string_view k = key();
            unsigned field;
            if (k == "format_version") {
                field = 0;
                // true and false count as versions 1 and 0, as the thorough reader counts them.
                if (!literal("true") && !literal("false")) {
                    const int version = integer();
                    if (version != 0 && version != 1) give_up();
                }
            } else if (k == "name") {
                field = 1;
                string(name);
            } else if (k == "projects") {
                field = 2;
                list(projects, 0);
            } else {
                give_up();
            }
            if (seen & (1u << field)) give_up();
            seen |= 1u << field;
            skip_space();
        } while (next_member());
        skip_space();
        if (p_ != end_ || !(seen & 2u)) give_up();
        auto portfolio = std::make_unique<Portfolio>(std::move(name));
        portfolio->projects = std::move(projects);
        return portfolio;
    }

private:
    const char* p_;
    const char* end_;
    std::size_t max_text_;
    std::string scratch_;

    void skip_space() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    void expect(char c) {
        if (p_ == end_ || *p_ != c) give_up();
        ++p_;
    }
    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }
    // After a member: true at a comma (and past it), false at the closing brace.
    bool next_member() {
        if (p_ != end_ && *p_ == ',') {
            ++p_;
            return true;
        }
        expect('}');
        return false;
    }

    // A key of printable ASCII without escapes, and the colon after it.
    std::string_view key() {
        skip_space();
        expect('"');
        const char* start = p_;
        while (p_ != end_ && !kStringStops[static_cast<unsigned char>(*p_)]) ++p_;
        if (p_ == end_ || *p_ != '"') give_up();
        const std::string_view k(start, static_cast<std::size_t>(p_ - start));
        if (k.size() > max_text_) throw_text_too_long(max_text_);
        ++p_;
        skip_space();
        expect(':');
        skip_space();
        return k;
    }

    void string(std::string& out) {
        expect('"');
        out.clear();
        const char* const start = p_;
        const char* run = p_;
        for (;;) {
            while (p_ != end_ && !kStringStops[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ == end_) give_up();
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                if (static_cast<std::size_t>(p_ - start) > max_text_) throw_text_too_long(max_text_);
                out.append(run, p_);
                ++p_;
                return;
            }
            if (c >= 0x80) {
                char32_t cp;
                const std::size_t n =
                    decode_utf8(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0, cp);
                if (n == 0) give_up();
                p_ += n;
                continue;
            }
            if (c != '\\') give_up();  // a raw control character
            out.append(run, p_);
            ++p_;
            escape(out);
            run = p_;
        }
    }

    // The escape after a backslash, appended as UTF-8.
    void escape(std::string& out) {
        if (p_ == end_) give_up();
        const char c = *p_++;
        switch (c) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: give_up();
        }
        char32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) give_up();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!literal("\\u")) give_up();
            const char32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) give_up();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
    }

    char32_t hex4() {
        if (end_ - p_ < 4) give_up();
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                give_up();
            }
        }
        return v;
    }

    // A JSON integer within the range of int: no fraction, no exponent, no leading zero.
    int integer() {
        const bool negative = p_ != end_ && *p_ == '-';
        if (negative) ++p_;
        const char* digits = p_;
        long long value = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9' && p_ - digits < 11) value = value * 10 + (*p_++ - '0');
        const std::ptrdiff_t count = p_ - digits;
        if (count == 0 || (count > 1 && *digits == '0')) give_up();
        if (p_ != end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) give_up();
        if (negative) value = -value;
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) give_up();
        return static_cast<int>(value);
    }

    bool boolean() {
        if (literal("true")) return true;
        if (literal("false")) return false;
        give_up();
    }

    // null and "" read as no date, as they do for the thorough reader.
    void date(DateText& out) {
        if (literal("null")) return;
        string(scratch_);
        if (!scratch_.empty()) out = scratch_;
    }

    void list(ItemList& items, int level) {
        expect('[');
        skip_space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return;
        }
        for (;;) {
            items.push_back(item(level));
            skip_space();
            if (p_ != end_ && *p_ == ',') {
                ++p_;
                skip_space();
                continue;
            }
            expect(']');
            return;
        }
    }

    unsigned field_of(std::string_view k, int level) const {
        for (unsigned f = 0; f < std::size(kItemKeys); ++f) {
            if (k == kItemKeys[f]) return f;
        }
        if (level != kActivityLevel && k == kLevels[level].child_key) return kChildren;
        give_up();
    }

    ItemPtr item(int level) {
        expect('{');
        ItemFields f;
        ItemList children;
        unsigned seen = 0;
        do {
            const unsigned field = field_of(key(), level);
            if (seen & (1u << field)) give_up();
            seen |= 1u << field;
            switch (field) {
                case kType:
                    if (!literal("null")) {
                        string(scratch_);
                        if (scratch_ != kLevels[level].tag) give_up();
                    }
                    break;
                case kTitle: string(f.title); break;
                case kStatus: f.status = integer(); break;
                case kResponsible: string(f.responsible); break;
                case kDescription: string(f.description); break;
                case kCreation: date(f.creation_date); break;
                case kDesiredStart: date(f.desired_start_date); break;
                case kActualStart: date(f.actual_start_date); break;
                case kDesiredEnd: date(f.desired_end_date); break;
                case kActualEnd: date(f.actual_end_date); break;
                case kCancelled: f.cancelled = boolean(); break;
                default: list(children, level + 1); break;
            }
            skip_space();
        } while (next_member());
        // Activities may leave out their texts; the other kinds must name all four.
        const unsigned required = level == kActivityLevel
                                      ? (1u << kTitle) | (1u << kStatus)
                                      : (1u << kTitle) | (1u << kStatus) | (1u << kResponsible) | (1u << kDescription);
        if ((seen & required) != required) give_up();
        switch (level) {
            case 0: return std::make_unique<Project>(std::move(f), std::move(children));
            case 1: return std::make_unique<WorkPackage>(std::move(f), std::move(children));
            case 2: return std::make_unique<Task>(std::move(f), std::move(children));
            default: return std::make_unique<Activity>(std::move(f));
        }
    }
};


// ---- the writer -----------------------------------------------------------------------------
//
// Writes the file's text straight from the items into one buffer, byte for byte what
// dump_portfolio_json(portfolio.to_dict()) gives, without building the dictionary form.

#ifdef _WIN32
constexpr std::string_view kLineBreak = "\r\n";
#else
constexpr std::string_view kLineBreak = "\n";
#endif

// Bytes written into a text as they are: printable ASCII but the quote and the backslash.
constexpr auto kPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

constexpr std::string_view kKeyLines[] = {"\"type\": ",
                                          "\"title\": ",
                                          "\"status\": ",
                                          "\"responsible\": ",
                                          "\"description\": ",
                                          "\"creation_date\": ",
                                          "\"desired_start_date\": ",
                                          "\"actual_start_date\": ",
                                          "\"desired_end_date\": ",
                                          "\"actual_end_date\": ",
                                          "\"cancelled\": "};

// True when some item holds a value read in a kind its field cannot hold.
bool has_mistyped_values(const ItemList& items) {
    for (const ItemPtr& item : items) {
        if (item->mistyped) return true;
        if (const ItemList* children = item->child_list(); children && has_mistyped_values(*children)) return true;
    }
    return false;
}

class TextWriter {
public:
    std::string out;

    // With a file, the text is handed on in pieces of about kPiece bytes, so that one
    // small buffer serves the whole save, warm in the cache; without, it stays in `out`.
    explicit TextWriter(AtomicFileWriter* file = nullptr) : file_(file) {}

    void portfolio(const Portfolio& p) {
        out.reserve(file_ != nullptr ? kPiece + kPiece / 4 : estimate(p));
        out += '{';
        member(1, "\"format_version\": ", true);
        number(PORTFOLIO_FORMAT_VERSION);
        member(1, "\"name\": ");
        text(p.name);
        member(1, "\"projects\": ");
        list(p.projects, 1, 0);
        line(0);
        out += '}';
    }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;
    AtomicFileWriter* file_;

    static std::size_t estimate(const Portfolio& p) {
        std::size_t total = 128 + p.name.size();
        const auto add = [&total](const ItemList& items, std::size_t depth, const auto& self) -> void {
            for (const ItemPtr& item : items) {
                // Thirteen lines of indent, key and punctuation, then the texts themselves.
                total += 13 * (4 * depth + 28) + item->title.size() + item->responsible.size() +
                         item->description.size() + item->creation_date.size() + 4 * 20;
                if (const ItemList* children = item->child_list()) self(*children, depth + 2, self);
            }
        };
        add(p.projects, 3, add);
        return total + total / 8;
    }

    void line(int depth) {
        out += kLineBreak;
        out.append(static_cast<std::size_t>(4 * depth), ' ');
    }
    void member(int depth, std::string_view key_and_colon, bool first = false) {
        if (!first) out += ',';
        line(depth);
        out += key_and_colon;
    }
    void number(int value) {
        char buf[16];
        const auto result = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, static_cast<std::size_t>(result.ptr - buf));
    }
    // An empty date is written as null, the one form of no date, as the dictionary form writes it.
    void date(const DateText& d) {
        if (d && !d->empty()) {
            text(*d);
        } else {
            out += "null";
        }
    }

    void escape_code(char32_t unit) {
        static constexpr char kHex[] = "0123456789abcdef";
        const char e[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                           kHex[unit & 0xF]};
        out.append(e, 6);
    }

    // A text in quotes, pure ASCII: short escapes where JSON has them, \u escapes for the
    // other control characters and for everything beyond ASCII (surrogate pairs above
    // U+FFFF). Bytes that are not UTF-8 are left to the JSON library, whose replacement
    // rules the file has always followed.
    void text(std::string_view s) {
        const std::size_t start = out.size();
        out += '"';
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t run = i;
            while (run < s.size() && kPlainBytes[static_cast<unsigned char>(s[run])]) ++run;
            out.append(s.data() + i, run - i);
            i = run;
            if (i == s.size()) break;
            const auto c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                switch (c) {
                    case '"': out += "\\\""; break;
                    case '\\': out += "\\\\"; break;
                    case '\b': out += "\\b"; break;
                    case '\f': out += "\\f"; break;
                    case '\n': out += "\\n"; break;
                    case '\r': out += "\\r"; break;
                    case '\t': out += "\\t"; break;
                    default: escape_code(c); break;
                }
                ++i;
                continue;
            }
            char32_t cp;
            const std::size_t n = decode_utf8(s, i, cp);
            if (n == 0) {
                out.resize(start);
                out += Json(std::string(s)).dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
                return;
            }
            if (cp < 0x10000) {
                escape_code(cp);
            } else {
                escape_code(0xD7C0 + (cp >> 10));
                escape_code(0xDC00 + (cp & 0x3FF));
            }
            i += n;
        }
        out += '"';
    }

    void list(const ItemList& items, int depth, int level) {
        if (items.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const ItemPtr& child : items) {
            if (!first) out += ',';
            first = false;
            line(depth + 1);
            item(*child, depth + 1, level);
            if (file_ != nullptr && out.size() >= kPiece) {
                file_->write(out);
                out.clear();
            }
        }
        line(depth);
        out += ']';
    }

    void item(const BaseItem& it, int depth, int level) {
        out += '{';
        member(depth + 1, kKeyLines[kType], true);
        out += '"';
        out += kLevels[level].tag;
        out += '"';
        member(depth + 1, kKeyLines[kTitle]);
        text(it.title);
        member(depth + 1, kKeyLines[kStatus]);
        number(it.status);
        member(depth + 1, kKeyLines[kResponsible]);
        text(it.responsible);
        member(depth + 1, kKeyLines[kDescription]);
        text(it.description);
        member(depth + 1, kKeyLines[kCreation]);
        text(it.creation_date);
        member(depth + 1, kKeyLines[kDesiredStart]);
        date(it.desired_start_date);
        member(depth + 1, kKeyLines[kActualStart]);
        date(it.actual_start_date);
        member(depth + 1, kKeyLines[kDesiredEnd]);
        date(it.desired_end_date);
        member(depth + 1, kKeyLines[kActualEnd]);
        date(it.actual_end_date);
        member(depth + 1, kKeyLines[kCancelled]);
        out += it.cancelled ? "true" : "false";
        if (const ItemList* children = it.child_list()) {
            out += ',';
            line(depth + 1);
            out += '"';
            out += kLevels[level].child_key;
            out += "\": ";
            list(*children, depth + 1, level + 1);
        }
        line(depth);
        out += '}';
    }
};

}  // namespace

std::string dump_portfolio_json(const Json& value) {
    return value.dump(4, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

std::string portfolio_file_text(const Portfolio& portfolio) {
    // Values of a kind their field cannot hold never pass validation, so a saved portfolio
    // has none; when there are some, the dictionary form writes them.
    if (has_mistyped_values(portfolio.projects)) {
        Json data = portfolio.to_dict();
        JsonDisposer dispose(data);
        return with_platform_line_endings(dump_portfolio_json(data));
    }
    TextWriter writer;
    writer.portfolio(portfolio);
    return std::move(writer.out);
}

FileFingerprint save_portfolio_file(const Portfolio& portfolio, const std::string& filename) {
    portfolio.validate();
    AtomicFileWriter file(utf8_path(filename));
    if (has_mistyped_values(portfolio.projects)) {
        file.write(portfolio_file_text(portfolio));
    } else {
        TextWriter writer(&file);
        writer.portfolio(portfolio);
        file.write(writer.out);
    }
    file.commit();
    return file.written().value_or(FileFingerprint{});
}

void Portfolio::save_to_json(const std::string& filename) const { save_portfolio_file(*this, filename); }

std::unique_ptr<Portfolio> read_plain_portfolio_text(std::string_view bytes, const PortfolioLimits& limits) {
    bytes = without_byte_order_mark(bytes);
    try {
        return PlainReader(bytes.data(), bytes.data() + bytes.size(), limits.max_text_bytes).read();
    } catch (const NotPlain&) {
        return nullptr;
    }
}

std::unique_ptr<Portfolio> read_portfolio_document(std::string_view bytes, const PortfolioLimits& limits) {
    bytes = without_byte_order_mark(bytes);
    check_text_lengths(bytes, limits.max_text_bytes);
    Json data = parse_json_text(std::string(bytes));
    JsonDisposer dispose(data);
    return Portfolio::from_dict(data);
}

std::unique_ptr<Portfolio> read_portfolio_text(std::string_view bytes, const PortfolioLimits& limits) {
    std::unique_ptr<Portfolio> portfolio = read_plain_portfolio_text(bytes, limits);
    if (!portfolio) return read_portfolio_document(bytes, limits);
    portfolio->validate();
    return portfolio;
}

ReadLimits portfolio_read_limits(const PortfolioLimits& portfolio_limits) {
    // Judged before the file is read: one over the limit or larger than the memory
    // available is refused at once, and one that does not start as a JSON object is no
    // portfolio, however large it is.
    ReadLimits limits;
    limits.max_bytes = portfolio_limits.max_file_bytes;
    limits.within_available_memory = true;
    limits.byte_order_mark_allowed = true;
    limits.check_first_byte = [](char first) {
        if (first == '{') return;
        if (std::string_view("[\"-0123456789tfn").find(first) != std::string_view::npos)
            throw PortfolioFormatError("Portfolio must be an object");
        throw TextDecodeError("The file does not hold JSON text");
    };
    return limits;
}

std::unique_ptr<Portfolio> Portfolio::load_from_json(const std::string& filename, const PortfolioLimits& limits) {
    // Made up front, while there is memory to describe it; copying it allocates nothing.
    const fs::filesystem_error out_of_memory("not enough memory to read the file", utf8_path(filename),
                                             std::make_error_code(std::errc::not_enough_memory));
    try {
        const FileBytes bytes(utf8_path(filename), portfolio_read_limits(limits));
        return read_portfolio_text(bytes.view(), limits);
    } catch (const std::bad_alloc&) {
        // What was read so far is released by now: the file is too large to open.
        throw out_of_memory;
    }
}

}  // namespace tallyloom
