#pragma once
// Paths travel through the program as UTF-8 text. These two turn such a text into a
// file-system path and back the same way on every platform: a plain std::string would be
// read in the ANSI code page on Windows and break every name outside ASCII.
#include <filesystem>
#include <string>

namespace tallyloom {

std::filesystem::path utf8_path(const std::string& text);
std::string path_utf8(const std::filesystem::path& path);

// True when two paths name the same file as the file system sees it: equal once made
// absolute and normalised (letter case ignored on Windows and macOS, whose file systems
// ignore it by default), or, when both exist, the very same file (through a link, a
// hard link or another spelling).
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tallyloom
