#pragma once
// Whole files: reading one into memory, and replacing one atomically and durably.
#include <filesystem>
#include <string>
#include <string_view>

namespace tallyloom {

// The file that a save to `file` replaces: `file` itself, or, for a symbolic link, the
// end of its chain of links (relative links are taken from the link's folder). Throws
// std::filesystem::filesystem_error for a loop of links.
std::filesystem::path final_link_target(const std::filesystem::path& file);

// Reads a whole plain file; throws std::filesystem::filesystem_error (also for a folder,
// a pipe or a device).
std::string read_file_bytes(const std::filesystem::path& file);

// Writes `bytes` to a fresh, exclusively created temporary file beside the destination
// (beside the final target when the destination is a symbolic link, which stays one),
// owner-only, forces it to the device, renames it over the destination and syncs the
// folder. The temporary file never outlives a failure. Then removes this destination's
// own temporary files that interrupted saves left and that are more than an hour old.
// Throws std::filesystem::filesystem_error.
void write_file_atomically(const std::filesystem::path& link_or_file, std::string_view bytes);

}  // namespace tallyloom
