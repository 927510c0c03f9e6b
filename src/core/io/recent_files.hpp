#pragma once
// The portfolios the user opened or saved last, newest first, each with the node that
// had the focus when the user left it.
#include <cstddef>
#include <string>
#include <vector>

#include "node_path.hpp"

namespace tallyloom {

inline constexpr std::size_t MAX_RECENT_FILES = 10;

struct RecentFile {
    std::string path;  // the path's bytes (path_utf8), as given
    NodePath focus;    // empty: the portfolio node

    bool operator==(const RecentFile&) const = default;
};

class RecentFiles {
public:
    const std::vector<RecentFile>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }

    // `path` was opened or saved just now: it goes first. An entry for the same file (the
    // same path as the file system compares it, same_file_path) moves up with its focus
    // and takes this spelling; beyond MAX_RECENT_FILES the oldest goes.
    void add(const std::string& path);
    // Takes out the entry for this file; false when there was none.
    bool remove(const std::string& path);
    void clear() { entries_.clear(); }

    // The entry for this file, or null.
    const RecentFile* find(const std::string& path) const;
    // Records where the focus was in this file; a file not in the list is left out.
    void set_focus(const std::string& path, NodePath focus);

    // The listed files that are no longer there (missing, or a dangling link), in list
    // order. A file that cannot be looked at for another reason (no permission) counts
    // as there.
    std::vector<std::string> missing() const;

    // Takes the entries as stored, keeping the first of each file and the first
    // MAX_RECENT_FILES (a hand-edited state file may hold more).
    void assign(std::vector<RecentFile> entries);

private:
    std::vector<RecentFile>::iterator find_entry(const std::string& path);

    std::vector<RecentFile> entries_;
};

}  // namespace tallyloom
