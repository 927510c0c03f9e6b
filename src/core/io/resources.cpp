/*
 * Decides once per run whether the program runs installed or from the build tree, and hands out
 * paths to its read-only files. resolve_resource_layout makes that decision from an executable
 * path and the compiled-in source folder. layout() calls it on first use with executable_path()
 * and keeps the result in a function-local static. Every later accessor then returns the same
 * paths without touching the disk again.
 */
#include "resources.hpp"

#include <system_error>

#include "path_util.hpp"

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <vector>
#endif

#ifndef TALLYLOOM_SOURCE_RESOURCES
#error "TALLYLOOM_SOURCE_RESOURCES must name the repository's resources folder"
#endif
#ifndef TALLYLOOM_INSTALL_DATADIR
// Taken relative to the executable's folder, so the default gives <prefix>/bin/../share/tallyloom.
#define TALLYLOOM_INSTALL_DATADIR "share/tallyloom"
#endif

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    // When weakly_canonical reports an error, the plain absolute form is used instead, so '..'
    // parts and symbolic links may stay unresolved.
    return ec ? fs::absolute(p, ec) : r;
}

const ResourceLayout& layout() {
    // Initialised thread-safely on the first call; moving the executable or folders afterwards is
    // not noticed.
    static const ResourceLayout value =
        resolve_resource_layout(executable_path(), TALLYLOOM_SOURCE_RESOURCES);
    return value;
}

}  // namespace

ResourceLayout resolve_resource_layout(const fs::path& executable, const fs::path& source_resources) {
    if (!executable.empty()) {
        const fs::path exe_dir = resolved(executable).parent_path();
        const fs::path installed_root = resolved(exe_dir / ".." / TALLYLOOM_INSTALL_DATADIR);
        std::error_code ec;
        // Only the translations folder decides; an error from is_directory counts as not
        // installed.
        if (fs::is_directory(installed_root / "translations", ec)) {
#ifdef _WIN32
            return {installed_root, exe_dir / "Examples", true};
#else
            return {installed_root, installed_root / "Examples", true};
#endif
        }
    }
    // An empty executable path always ends here, in the build-tree layout.
    const fs::path root = resolved(source_resources);
    return {root, root / "Examples", false};
}

fs::path executable_path() {
#ifdef _WIN32
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A count equal to the buffer size means the name was cut off, so that is treated as failure
    // too.
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return fs::path(buf);
#elif defined(__APPLE__)
    uint32_t size = 0;
    // The first call only reports the needed size; the second fills a zero-filled buffer one
    // character larger.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buf(size + 1, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
    // The returned path may hold symbolic links or '..' parts, so it is resolved.
    return resolved(fs::path(buf.data()));
#else
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : p;
#endif
}

const ResourceLayout& resource_layout() { return layout(); }

fs::path resource_root() { return layout().resource_root; }

fs::path resource_path(std::initializer_list<std::string> parts) {
    fs::path p = resource_root();
    // Each part is joined in turn, e.g. {"translations", "de.json"} gives
    // <root>/translations/de.json.
    for (const auto& part : parts) p /= utf8_path(part);
    return p;
}

fs::path examples_path() { return layout().examples; }

}  // namespace tallyloom
