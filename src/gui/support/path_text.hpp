#pragma once
// File paths in the interface. On Linux a file name is a string of bytes that need not be
// UTF-8 (an old "Pl\xe4n.json"); Qt's own conversions turn such bytes into U+FFFD, after
// which the file cannot be found. A path text keeps every byte: well-formed UTF-8 is
// decoded as usual, and each byte that is not becomes one of the lone low surrogates
// U+DC80..U+DCFF, which no decoded name holds. The program's own paths (save locations,
// the command line's file) travel as the bytes of the core (path_utf8) and become path
// texts only for the interface.
#include <QString>

class QFontMetrics;
#include <string>

namespace tallyloom {

// The path text of a path's bytes (UTF-8 on Windows, the file system's bytes elsewhere).
QString path_text(const std::string& path_bytes);

// The bytes back from a path text; for any bytes b, path_bytes(path_text(b)) == b.
std::string path_bytes(const QString& text);

// A file in a list of files (the recent ones): its name, a dash and its folder, cut in
// the middle to `width` pixels of `metrics` ("plan.json — /home/ann/…/launch"), so that
// files of one name in different folders can be told apart while the name stays whole.
QString file_list_label(const QString& path, const QFontMetrics& metrics, int width);

// A path chosen in Qt's file dialog, as a path text. The dialog lists a name that is not
// UTF-8 with U+FFFD in place of its odd bytes; such a name is looked up in its folder and,
// when exactly one entry there reads that way, replaced by that entry's own bytes. Any
// other path comes back unchanged.
QString resolve_dialog_path(const QString& chosen);

}  // namespace tallyloom
