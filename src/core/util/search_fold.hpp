#pragma once
// Text as find compares it: letters of the Latin, Greek and Cyrillic scripts in lower case
// without their accents (and other combining marks), so that "É" finds "e", "Straße" finds
// "strasse" and "Ёлка" finds "елка". Everything else (digits, punctuation, other scripts,
// bytes that are not UTF-8) stays as it is. Folding never makes white space.
#include <string>
#include <string_view>

namespace tallyloom {

// Appends the folded form of `text` to `out`.
void append_folded(std::string_view text, std::string& out);
std::string fold_for_search(std::string_view text);

}  // namespace tallyloom
