#include "dates.hpp"

#include "text_util.hpp"

namespace tallyloom {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one or two digits at `i` (or, where `blank_digit` allows, a blank and one digit).
bool read_small_number(const std::string& s, std::size_t& i, bool blank_digit, int& out) {
    if (blank_digit && i + 1 < s.size() && s[i] == ' ' && is_digit(s[i + 1])) {
        out = s[i + 1] - '0';
        i += 2;
        return true;
    }
    if (i >= s.size() || !is_digit(s[i])) return false;
    out = s[i++] - '0';
    if (i < s.size() && is_digit(s[i])) out = out * 10 + (s[i++] - '0');
    return true;
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Length of the white-space code point at `i` (any Unicode white space), 0 if none.
std::size_t space_length(const std::string& s, std::size_t i) {
    char32_t cp = 0;
    const std::size_t n = decode_utf8(s, i, cp);
    return n != 0 && is_unicode_space(cp) ? n : 0;
}

}  // namespace

std::optional<MinuteStamp> parse_minute_timestamp(const std::string& s) {
    MinuteStamp t{};
    std::size_t i = 0;
    if (s.size() < 4) return std::nullopt;
    for (; i < 4; ++i) {
        if (!is_digit(s[i])) return std::nullopt;
        t.year = t.year * 10 + (s[i] - '0');
    }
    if (i >= s.size() || s[i++] != '-') return std::nullopt;
    if (!read_small_number(s, i, false, t.month) || t.month < 1 || t.month > 12) return std::nullopt;
    if (i >= s.size() || s[i++] != '-') return std::nullopt;
    if (!read_small_number(s, i, true, t.day)) return std::nullopt;
    if (t.year < 1 || t.day < 1 || t.day > days_in_month(t.year, t.month)) return std::nullopt;
    // One or more white-space characters; a run of blanks also covers a blank-padded hour.
    const std::size_t before = i;
    while (const std::size_t n = space_length(s, i)) i += n;
    if (i == before) return std::nullopt;
    if (!read_small_number(s, i, false, t.hour) || t.hour > 23) return std::nullopt;
    if (i >= s.size() || s[i++] != ':') return std::nullopt;
    if (!read_small_number(s, i, false, t.minute) || t.minute > 59) return std::nullopt;
    if (i != s.size()) return std::nullopt;
    return t;
}

}  // namespace tallyloom
