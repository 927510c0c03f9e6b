#pragma once
// Every key of the program, in the order the Help menu's list shows them. The README's
// table of keys is the same list in English (a test compares the two).
#include <span>

namespace tallyloom {

struct KeyEntry {
    // The keys in Qt's portable form ("Ctrl+Left, Ctrl+Right"); a window shows them in
    // the platform's own names (QKeySequence::NativeText).
    const char* keys;
    // The translation key of what they do.
    const char* text_key;
};

std::span<const KeyEntry> key_list();

}  // namespace tallyloom
