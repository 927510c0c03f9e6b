/*
 * Holds the program's key bindings as a fixed table of key texts paired with translation keys, in
 * display order, and hands it out as a read-only span over static storage that callers never copy
 * or free.
 */
#include "key_list.hpp"

namespace tallyloom {
namespace {

// Alternative keys for one action share an entry, separated by a comma and space. Reordering the
// entries changes the Help list directly.
constexpr KeyEntry kKeys[] = {
    {"Enter", "keys_enter"},
    {"F2", "keys_f2"},
    {"Alt+Up, Backspace", "keys_back"},
    {"Del", "keys_delete"},
    {"Ins", "keys_insert"},
    {"Ctrl+Left, Ctrl+Right", "keys_move_column"},
    {"Ctrl+Up, Ctrl+Down", "keys_move_sibling"},
    {"Up, Down", "keys_up_down"},
    {"Left, Right", "keys_left_right"},
    {"Home, End", "keys_home_end"},
    {"Ctrl+Z", "keys_undo"},
    {"Ctrl+Y, Ctrl+Shift+Z", "keys_redo"},
    {"Ctrl+S", "keys_save"},
    {"Ctrl+Shift+S", "keys_save_as"},
    {"Ctrl+N", "keys_new"},
    {"Ctrl+O", "keys_open"},
    {"Ctrl+Q", "keys_quit"},
    {"Ctrl+F", "keys_find"},
    {"F3", "keys_find_next"},
    {"Shift+F3", "keys_find_previous"},
    {"Esc", "keys_find_clear"},
    {"Ctrl+1, Ctrl+2", "keys_views"},
    {"Ctrl++, Ctrl+-", "keys_zoom"},
    {"F1", "keys_help"},
    {"F10", "keys_menu_bar"},
    {"Alt", "keys_menu_letter"},
    {"Enter, Esc", "keys_form"},
};

}  // namespace

std::span<const KeyEntry> key_list() { return kKeys; }

}  // namespace tallyloom
