#include "json_text.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "text_util.hpp"

namespace tallyloom {
namespace {

// The deepest nesting of arrays and objects that a JSON text may have.
constexpr std::size_t kMaxJsonDepth = 512;

// ---- numbers beyond the range of a double --------------------------------------------------
//
// The JSON library refuses the whole document when a number literal does not fit a double
// (1e400, or an integer of 400 digits). Such a number is only a value out of range, like an
// integer beyond 64 bits, so it must not make the rest of the file unreadable: before
// parsing, every such literal is replaced by the largest value of its sign, written the way
// the literal was (an integer literal by the 64-bit limit, any other by the largest double).
// Only a rule that reads the value then judges it.

bool is_digit_char(char c) { return c >= '0' && c <= '9'; }

struct NumberToken {
    std::size_t length = 0;  // bytes of a well-formed JSON number at the position, 0 if none
    bool negative = false;
    bool integer = true;  // written without a point and without an exponent
    bool overflows = false;
};

// Reads the JSON number that starts at `i` and tells whether its magnitude is beyond the
// largest double. Works on the digits alone; only literals near the limit are converted.
NumberToken scan_number(const std::string& s, std::size_t i) {
    NumberToken t;
    const std::size_t start = i;
    if (i < s.size() && s[i] == '-') {
        t.negative = true;
        ++i;
    }
    if (i >= s.size() || !is_digit_char(s[i])) return {};
    // Decimal order of magnitude of the first non-zero digit: digits before the point
    // count up, leading zeros after the point count down.
    long long order = 0;
    bool nonzero = false;
    if (s[i] == '0') {
        ++i;
    } else {
        while (i < s.size() && is_digit_char(s[i])) {
            if (nonzero) ++order;
            nonzero = true;
            ++i;
        }
    }
    if (i < s.size() && s[i] == '.') {
        t.integer = false;
        ++i;
        if (i >= s.size() || !is_digit_char(s[i])) return {};
        while (i < s.size() && is_digit_char(s[i])) {
            if (!nonzero) {
                --order;
                nonzero = s[i] != '0';
            }
            ++i;
        }
    }
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        t.integer = false;
        ++i;
        bool negative_exponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
        if (i >= s.size() || !is_digit_char(s[i])) return {};
        while (i < s.size() && is_digit_char(s[i])) {
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (negative_exponent) exponent = -exponent;
    }
    t.length = i - start;
    if (!nonzero) return t;  // zero never overflows
    const long long magnitude = order + exponent;
    if (magnitude > std::numeric_limits<double>::max_exponent10) {
        t.overflows = true;
    } else if (magnitude == std::numeric_limits<double>::max_exponent10) {
        // 1.79e308 fits, 1.8e308 does not: the conversion decides.
        // from_chars ignores the process locale, which may use a decimal comma.
        double v = 0;
        const auto result = std::from_chars(s.data() + start, s.data() + start + t.length, v);
        t.overflows = result.ec == std::errc::result_out_of_range;
    }
    return t;
}

// The text with every number literal that overflows a double replaced (see above), or
// nullopt when there is none, which is the usual case and costs one pass over the bytes.
std::optional<std::string> clamp_huge_numbers(const std::string& s) {
    std::optional<std::string> out;
    std::size_t copied = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (in_string) {
            if (c == '\\') {
                i += 2;
                continue;
            }
            if (c == '"') in_string = false;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = true;
            ++i;
            continue;
        }
        if (c != '-' && !is_digit_char(c)) {
            ++i;
            continue;
        }
        const NumberToken t = scan_number(s, i);
        if (t.length == 0) {
            ++i;
            continue;
        }
        if (t.overflows) {
            if (!out) out.emplace();
            out->append(s, copied, i - copied);
            if (t.integer) {
                *out += t.negative ? std::to_string(std::numeric_limits<std::int64_t>::min())
                                   : std::to_string(std::numeric_limits<std::uint64_t>::max());
            } else {
                *out += t.negative ? "-1.7976931348623157e308" : "1.7976931348623157e308";
            }
            copied = i + t.length;
        }
        i += t.length;
    }
    if (out) out->append(s, copied, std::string::npos);
    return out;
}

// Builds the document itself so that nesting is bounded and integer literals too large
// for 64 bits stay integers (clamped to the 64-bit range) instead of turning into floats.
class DomBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;
    std::string error;

    // Reached with a partial document when memory ran out while parsing.
    ~DomBuilder() override { dispose_json(root); }

    bool null() override { return add(Json(nullptr)) != nullptr; }
    bool boolean(bool v) override { return add(Json(v)) != nullptr; }
    bool number_integer(number_integer_t v) override { return add(Json(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return add(Json(v)) != nullptr; }
    // An integer literal arrives here only when it is too large for 64 bits. The library
    // hands over the literal with its point replaced by the locale's decimal separator
    // ("0,5" on a German desktop), so only digits and a sign make an integer.
    bool number_float(number_float_t v, const string_t& text) override {
        if (text.find_first_not_of("-0123456789") == string_t::npos) {
            if (!text.empty() && text[0] == '-') return add(Json(std::numeric_limits<std::int64_t>::min())) != nullptr;
            return add(Json(std::numeric_limits<std::uint64_t>::max())) != nullptr;
        }
        return add(Json(v)) != nullptr;
    }
    bool string(string_t& v) override { return add(Json(std::move(v))) != nullptr; }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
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

    std::vector<Frame> stack_;
    std::string key_;

    Json* add(Json value) {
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
        std::size_t slot = members.size();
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
        return &members[slot].second;
    }
    bool open(Json container) {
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

}  // namespace

void dispose_json(Json& value) noexcept {
    // The containers on the way down to the one being emptied. Parsed documents are at
    // most kMaxJsonDepth deep; anything deeper is left to the library's own destructor.
    constexpr std::size_t kStackSize = kMaxJsonDepth + 16;
    Json* stack[kStackSize];
    std::size_t depth = 0;
    if (!value.is_structured()) return;
    stack[depth++] = &value;
    while (depth > 0) {
        Json& top = *stack[depth - 1];
        Json* last = nullptr;
        if (top.is_array()) {
            auto& elements = top.get_ref<Json::array_t&>();
            if (!elements.empty()) last = &elements.back();
        } else {
            auto& members = static_cast<Json::object_t::Container&>(top.get_ref<Json::object_t&>());
            if (!members.empty()) last = &members.back().second;
        }
        if (last == nullptr) {
            --depth;
            continue;
        }
        if (last->is_structured() && !last->empty() && depth < kStackSize) {
            stack[depth++] = last;
            continue;
        }
        // A scalar or an empty container: destroying it allocates nothing.
        if (top.is_array()) {
            top.get_ref<Json::array_t&>().pop_back();
        } else {
            static_cast<Json::object_t::Container&>(top.get_ref<Json::object_t&>()).pop_back();
        }
    }
}

Json parse_json_text(const std::string& bytes) {
    if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
        static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF) {
        throw TextDecodeError("Unexpected UTF-8 byte-order mark at the start of the file");
    }
    if (!is_valid_utf8(bytes)) throw TextDecodeError("The file is not valid UTF-8 text");
    const std::optional<std::string> clamped = clamp_huge_numbers(bytes);
    DomBuilder builder;
    const bool ok = Json::sax_parse(clamped ? *clamped : bytes, &builder, Json::input_format_t::json,
                                    /*strict=*/true);
    if (!ok) throw TextDecodeError(builder.error.empty() ? "Invalid JSON text" : builder.error);
    return std::move(builder.root);
}

}  // namespace tallyloom
