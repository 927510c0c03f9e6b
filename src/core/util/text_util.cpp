/*
 * UTF-8 helpers built on one decoder. decode checks lead and continuation bits, overlong forms,
 * surrogates and the U+10FFFF limit. is_valid_utf8, strip_unicode_space and shorten_for_message
 * step through text with it; the last two treat a malformed byte as one unit and go on.
 * append_utf8 encodes, is_unicode_space classifies, and byte_size_text formats sizes.
 */
#include "text_util.hpp"

#include <cstdint>

namespace tallyloom {
namespace {

// Decodes one code point at `i`; returns its length, or 0 for a malformed sequence.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    if (i >= s.size()) return 0;
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // The lead byte fixes the length and its payload bits; min is the smallest code point that
    // needs this length, so C0 80 decodes to 0, below 0x80, and is rejected as overlong.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) { return decode(text, i, cp); }

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Example: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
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

bool is_valid_utf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = decode(bytes, i, cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string strip_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last non-space code point
    bool seen = false;
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = decode(text, i, cp);
        const bool space = n != 0 && is_unicode_space(cp);
        // A malformed byte counts as one non-space byte, so it is kept and can mark the start or
        // end of the result; text of only spaces gives an empty string.
        if (n == 0) n = 1;
        if (!space) {
            if (!seen) begin = i;
            seen = true;
            end = i + n;
        }
        i += n;
    }
    return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string shorten_for_message(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);  // never more characters than bytes
    std::size_t i = 0;
    char32_t cp;
    for (std::size_t count = 0; i < text.size(); ++count) {
        // Example: limit 2 and "héllo": after h and the two-byte é, i is 3, and the result is "hé"
        // plus the three-byte ellipsis.
        if (count == limit) return std::string(text.substr(0, i)) + "\u2026";
        const std::size_t n = decode(text, i, cp);
        i += n == 0 ? 1 : n;
    }
    return std::string(text);
}

std::string byte_size_text(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"GiB", "MiB", "KiB"};
    for (int i = 0; i < 3; ++i) {
        const std::uint64_t unit = std::uint64_t{1} << (10 * (3 - i));
        // Largest unit first, and only exact multiples: 3072 gives "3 KiB", while 1536 and 0 are
        // given in bytes.
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + kUnits[i];
    }
    return std::to_string(bytes) + " B";
}

}  // namespace tallyloom
