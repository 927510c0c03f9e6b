#pragma once
// Small UTF-8 helpers used by the file readers and the validation rules.
#include <cstdint>
#include <string>
#include <string_view>

namespace tallyloom {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes the code point that starts at byte `i`; returns its length in bytes, or 0 when
// the bytes there are not well-formed UTF-8 (or `i` is past the end).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp);

// Appends the UTF-8 bytes of the code point `cp` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t cp);

// True for the code points that count as white space in Unicode (the space
// separators, tab, line and paragraph breaks, and the information separators).
bool is_unicode_space(char32_t cp);

// Removes leading and trailing Unicode white space. Invalid bytes are kept as they are.
std::string strip_unicode_space(std::string_view text);

// The longest title a message shows whole.
inline constexpr std::size_t MESSAGE_TITLE_LIMIT = 200;

// `text` as a message shows it: a text of more than `limit` code points is cut to its first
// `limit` and gets "…", so a huge title cannot make a huge message. Invalid bytes count as
// one character each.
std::string shorten_for_message(std::string_view text, std::size_t limit = MESSAGE_TITLE_LIMIT);

// A size limit as messages name it: in GiB, MiB or KiB when it is a whole number of
// them ("512 MiB"), else in bytes ("1000 B").
std::string byte_size_text(std::uint64_t bytes);

}  // namespace tallyloom
