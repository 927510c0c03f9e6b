#pragma once
// What screen readers are told beyond Qt's defaults.

namespace tallyloom {

// A menu entry whose text carries its shortcut after a tab ("Save\tCtrl+S") is announced
// by its label alone, with the shortcut given as its key binding. Safe to call again.
void install_menu_entry_accessibility();

}  // namespace tallyloom
