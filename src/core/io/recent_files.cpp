/*
 * Keeps the list newest first with at most one entry per file. Every lookup goes through
 * find_entry, which compares paths as the file system does (same_file_path), not as text. So add,
 * remove, find, set_focus and assign agree on which spellings name one file.
 */
#include "recent_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "path_util.hpp"

namespace fs = std::filesystem;

namespace tallyloom {

std::vector<RecentFile>::iterator RecentFiles::find_entry(const std::string& path) {
    const fs::path wanted = utf8_path(path);
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const RecentFile& entry) { return same_file_path(utf8_path(entry.path), wanted); });
}

void RecentFiles::add(const std::string& path) {
    RecentFile entry{path, {}};
    if (const auto found = find_entry(path); found != entries_.end()) {
        // The old entry's focus survives the move to the front, but the new spelling replaces the
        // old one.
        entry.focus = std::move(found->focus);
        entries_.erase(found);
    }
    entries_.insert(entries_.begin(), std::move(entry));
    // The tail holds the oldest entries, so resizing drops them.
    if (entries_.size() > MAX_RECENT_FILES) entries_.resize(MAX_RECENT_FILES);
}

bool RecentFiles::remove(const std::string& path) {
    const auto found = find_entry(path);
    if (found == entries_.end()) return false;
    entries_.erase(found);
    return true;
}

const RecentFile* RecentFiles::find(const std::string& path) const {
    // The cast only lets the const lookup share find_entry; nothing is modified through it.
    const auto found = const_cast<RecentFiles*>(this)->find_entry(path);
    return found == entries_.end() ? nullptr : &*found;
}

void RecentFiles::set_focus(const std::string& path, NodePath focus) {
    if (const auto found = find_entry(path); found != entries_.end()) found->focus = std::move(focus);
}

std::vector<std::string> RecentFiles::missing() const {
    std::vector<std::string> gone;
    for (const RecentFile& entry : entries_) {
        std::error_code ec;
        const fs::file_status status = fs::status(utf8_path(entry.path), ec);
        // Only a definite not_found counts. A lookup that fails otherwise leaves another type, so
        // that file stays listed.
        if (status.type() == fs::file_type::not_found) gone.push_back(entry.path);
    }
    return gone;
}

void RecentFiles::assign(std::vector<RecentFile> entries) {
    entries_.clear();
    for (RecentFile& entry : entries) {
        if (entries_.size() == MAX_RECENT_FILES) break;
        // Duplicates later in the stored order are skipped, so the first spelling of a file wins.
        if (find_entry(entry.path) == entries_.end()) entries_.push_back(std::move(entry));
    }
}

}  // namespace tallyloom
