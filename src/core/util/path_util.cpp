/*
 * Converts between UTF-8 text and paths by reinterpreting the bytes as char8_t and back. It
 * decides whether two paths name one file by three tests in growing cost: identical native
 * strings, equal normalised forms, then std::filesystem::equivalent.
 */
#include "path_util.hpp"

#include <algorithm>
#include <system_error>

namespace tallyloom {

std::filesystem::path utf8_path(const std::string& text) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

std::filesystem::path normalised(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // When absolute fails, the path is normalised as given.
    std::filesystem::path result = (ec ? path : absolute).lexically_normal();
    // "/a/b/" and "/a/b" are one file.
    if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
    return result;
}

#if defined(_WIN32) || defined(__APPLE__)
template <typename Char>
std::basic_string<Char> folded(std::basic_string<Char> text) {
    std::transform(text.begin(), text.end(), text.begin(), [](Char c) {
        // Only ASCII letters are folded; other letters must match exactly.
        return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
    });
    return text;
}
#endif

}  // namespace

bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.native() == b.native()) return true;
#if defined(_WIN32) || defined(__APPLE__)
    if (folded(normalised(a).native()) == folded(normalised(b).native())) return true;
#else
    if (normalised(a).native() == normalised(b).native()) return true;
#endif
    std::error_code ec;
    // For a path that does not exist, equivalent sets ec and returns false, so a missing file
    // yields false here.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace tallyloom
