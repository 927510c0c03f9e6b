#include "portfolio_file.hpp"

#include <array>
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

class PlainReader {
public:
    PlainReader(const char* begin, const char* end) : p_(begin), end_(end) {}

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
        ++p_;
        skip_space();
        expect(':');
        skip_space();
        return k;
    }

    void string(std::string& out) {
        expect('"');
        out.clear();
        const char* run = p_;
        for (;;) {
            while (p_ != end_ && !kStringStops[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ == end_) give_up();
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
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
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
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


}  // namespace

std::string dump_portfolio_json(const Json& value) {
    return value.dump(4, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
}

void Portfolio::save_to_json(const std::string& filename) const {
    validate();
    Json data = to_dict();
    JsonDisposer dispose(data);
    std::string text = dump_portfolio_json(data);
#ifdef _WIN32
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    text.swap(crlf);
#endif
    write_file_atomically(utf8_path(filename), text);
}

std::unique_ptr<Portfolio> read_plain_portfolio_text(const std::string& bytes) {
    try {
        return PlainReader(bytes.data(), bytes.data() + bytes.size()).read();
    } catch (const NotPlain&) {
        return nullptr;
    }
}

std::unique_ptr<Portfolio> read_portfolio_text(const std::string& bytes) {
    std::unique_ptr<Portfolio> portfolio = read_plain_portfolio_text(bytes);
    if (!portfolio) {
        Json data = parse_json_text(bytes);
        JsonDisposer dispose(data);
        return Portfolio::from_dict(data);
    }
    portfolio->validate();
    return portfolio;
}

std::unique_ptr<Portfolio> Portfolio::load_from_json(const std::string& filename) {
    // Made up front, while there is memory to describe it; copying it allocates nothing.
    const fs::filesystem_error out_of_memory("not enough memory to read the file", utf8_path(filename),
                                             std::make_error_code(std::errc::not_enough_memory));
    try {
        return read_portfolio_text(read_file_bytes(utf8_path(filename)));
    } catch (const std::bad_alloc&) {
        // What was read so far is released by now: the file is too large to open.
        throw out_of_memory;
    }
}

}  // namespace tallyloom
