#pragma once
// What screen readers are told beyond Qt's defaults.

namespace tallyloom {

// A menu entry whose text carries its shortcut after a tab ("Save\tCtrl+S") is announced
// by its label alone, with the shortcut given as its key binding. Safe to call again.
void install_menu_entry_accessibility();

// The hierarchy tree is told as a tree: its rows are tree items with their level (in
// their description), whether they can be opened and whether they are, and actions to
// open or close a branch and to go to a row. A combo box given an accessible name (before
// it is first told of: adding its first entry does that) is told by it, its choice as its
// value (Qt on Linux names it by its choice); other combo boxes keep Qt's interface. Safe
// to call again.
void install_view_accessibility();

}  // namespace tallyloom
