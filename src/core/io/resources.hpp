#pragma once
// Where the read-only files that travel with the program are found.
//
// Two forms exist. Run from the build tree, everything comes from the repository's
// resources/ folder. Installed with `cmake --install`, the program lives in
// <prefix>/bin and its read-only resources in <prefix>/share/tallyloom. The example
// portfolios lie in <prefix>/share/tallyloom/Examples on Linux and the other Unix
// systems, where data has no place in bin/, and in an ordinary folder "Examples"
// beside the executable on Windows, where users expect them there.
// The installed form is recognised by its resource folder: when
// <exe dir>/../share/tallyloom/translations exists, the program is installed.
#include <filesystem>
#include <initializer_list>
#include <string>

namespace tallyloom {

struct ResourceLayout {
    std::filesystem::path resource_root;
    std::filesystem::path examples;
    bool installed = false;
};

// Works out the layout for an executable at `executable` built from `source_resources`.
ResourceLayout resolve_resource_layout(const std::filesystem::path& executable,
                                       const std::filesystem::path& source_resources);

// The absolute path of the running executable (empty when it cannot be told).
std::filesystem::path executable_path();

// The running program's layout.
const ResourceLayout& resource_layout();
std::filesystem::path resource_root();
std::filesystem::path resource_path(std::initializer_list<std::string> parts);
std::filesystem::path examples_path();

}  // namespace tallyloom
