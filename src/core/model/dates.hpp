#pragma once
// The date rules of items: which texts are valid minute timestamps and how two of them
// compare. Dates stay texts in the items; they are parsed only to be checked and compared.
#include <compare>
#include <optional>
#include <string>

namespace tallyloom {

using DateText = std::optional<std::string>;

inline constexpr const char* DATE_FORMAT = "%Y-%m-%d %H:%M";

// A calendar minute parsed from a date text.
struct MinuteStamp {
    int year, month, day, hour, minute;
    auto operator<=>(const MinuteStamp&) const = default;
};

// Parses a date text under the tolerant minute-timestamp rules; nullopt when invalid.
std::optional<MinuteStamp> parse_minute_timestamp(const std::string& text);

}  // namespace tallyloom
