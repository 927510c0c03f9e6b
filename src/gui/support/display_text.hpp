#pragma once
// Texts as the interface shows them. A title, a name or a message can be of any length,
// but the toolkit lays every shown text out whole (and the window system limits a window
// title), so whatever is shown is cut to a length a display can use: at a character
// boundary, never inside a surrogate pair or a character with its combining marks, and
// ending in "…". The data behind the text stays whole.
#include <QString>
#include <string>
#include <string_view>

namespace tallyloom {

// One line: a window title, a tree row, a portfolio name in a message.
inline constexpr qsizetype DISPLAY_LINE_LIMIT = 256;
// A card's text: more than the few lines a card shows in the widest column.
inline constexpr qsizetype DISPLAY_CARD_LIMIT = 1024;
// A message: a status line, a message box, a tooltip.
inline constexpr qsizetype DISPLAY_MESSAGE_LIMIT = 2048;
// A field of the details window, which lays its whole text out when it opens: more than
// any title, and pages of a description.
inline constexpr qsizetype DISPLAY_DETAILS_LIMIT = 16384;

// `text` when it has at most `limit` UTF-16 units; otherwise its longest start of at
// most `limit` units that ends at a grapheme boundary, followed by "…".
QString elide_for_display(const QString& text, qsizetype limit = DISPLAY_LINE_LIMIT);
// The same for UTF-8 text; the work done follows `limit`, not the text's length.
QString elide_for_display(std::string_view utf8, qsizetype limit = DISPLAY_LINE_LIMIT);
// The same, as UTF-8 (for named values of a message).
std::string elide_for_display_utf8(std::string_view utf8, qsizetype limit = DISPLAY_LINE_LIMIT);

// A menu label as a title or a screen reader says it: "Save &As" reads "Save As",
// "保存(&S)" reads "保存", and "&&" stands for one "&".
QString without_mnemonic(const QString& label);

// The title of the window a menu entry opens: its label without the mnemonic and without
// the "…" that marks an entry opening a dialog ("&Font Size…" gives "Font Size").
QString menu_entry_title(const QString& label);

// A menu entry's label with its shortcut shown after a tab, the keys in the words of the
// interface language ("Strg+S" in German once Qt's own texts are loaded).
QString with_shortcut(const QString& label, const char* keys);

}  // namespace tallyloom
