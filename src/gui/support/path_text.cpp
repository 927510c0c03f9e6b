#include "path_text.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "path_util.hpp"
#include "text_util.hpp"

namespace tallyloom {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + the byte, for bytes 0x80..0xFF

}  // namespace

QString path_text(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t n = decode_utf8(bytes, i, cp);
        if (n == 0) {
            text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(cp)) {
            text += QChar(QChar::highSurrogate(cp));
            text += QChar(QChar::lowSurrogate(cp));
        } else {
            text += QChar(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return text;
}

std::string path_bytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            append_utf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            bytes += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            append_utf8(bytes, 0xFFFD);  // a lone surrogate that stands for no byte
        } else {
            append_utf8(bytes, unit);
        }
    }
    return bytes;
}

QString file_list_label(const QString& path, const QFontMetrics& metrics, int width) {
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.path());
    if (info.fileName().isEmpty() || folder.isEmpty()) return metrics.elidedText(path, Qt::ElideMiddle, width);
    const QString dash = QStringLiteral(" \u2014 ");
    // A long name is cut in the middle too, keeping its start and its extension, and
    // leaves the folder a third of the width or eight characters, whichever is less, so
    // that the whole label stays within the width.
    const int folder_least = std::min(width / 3, metrics.averageCharWidth() * 8);
    const int name_most = std::min(width * 2 / 3, width - metrics.horizontalAdvance(dash) - folder_least);
    const QString name = metrics.elidedText(info.fileName(), Qt::ElideMiddle, name_most);
    const int room = width - metrics.horizontalAdvance(name) - metrics.horizontalAdvance(dash);
    return name + dash + metrics.elidedText(folder, Qt::ElideMiddle, std::max(room, 0));
}

QString resolve_dialog_path(const QString& chosen) {
#ifdef Q_OS_WIN
    return chosen;  // Windows names are UTF-16 and reach Qt whole
#else
    namespace fs = std::filesystem;
    if (!chosen.contains(QChar::ReplacementCharacter)) return chosen;
    std::error_code ec;
    const fs::path given = utf8_path(path_bytes(chosen));
    if (fs::exists(fs::symlink_status(given, ec))) return chosen;  // a name that really holds U+FFFD
    fs::path resolved;
    for (const fs::path& part : given) {
        const fs::path plain = resolved / part;
        const QString shown = path_text(path_utf8(part));
        if (fs::exists(fs::symlink_status(plain, ec)) || !shown.contains(QChar::ReplacementCharacter)) {
            resolved = plain;
            continue;
        }
        // The entries that the dialog shows under this name, decoded as Qt decodes them.
        fs::path match;
        int matches = 0;
        fs::directory_iterator it(resolved.empty() ? fs::path(".") : resolved, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = path_utf8(it->path().filename());
            if (QFile::decodeName(QByteArray::fromStdString(name)) == shown) {
                match = it->path().filename();
                ++matches;
            }
        }
        resolved /= matches == 1 ? match : part;
    }
    return path_text(path_utf8(resolved));
#endif
}

}  // namespace tallyloom
