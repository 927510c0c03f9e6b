#include "display_text.hpp"

#include <QKeySequence>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace tallyloom {
namespace {

const QChar kEllipsis(0x2026);

}  // namespace

QString elide_for_display(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    limit = std::max<qsizetype>(limit, 1);
    // The boundary at `limit` depends on the characters around it: a few more are read.
    const qsizetype window = std::min(text.size(), limit + 16);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
    finder.setPosition(limit);
    qsizetype cut = finder.isAtBoundary() ? limit : finder.toPreviousBoundary();
    if (cut <= 0) {
        // One character with marks beyond the limit: cut it, but never inside a pair.
        cut = limit;
        if (text.at(cut).isLowSurrogate()) --cut;
    }
    return text.left(cut) + kEllipsis;
}

QString elide_for_display(std::string_view utf8, qsizetype limit) {
    // A UTF-16 unit takes at least one byte: a text this short fits whole.
    if (static_cast<qsizetype>(utf8.size()) <= limit) return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Enough bytes for the limit and the context after it (at most three bytes per unit),
    // ending at the start of a character.
    std::size_t n = std::min(utf8.size(), static_cast<std::size_t>(limit + 32) * 3);
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    const QString start = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(n));
    if (n == utf8.size() || start.size() > limit) return elide_for_display(start, limit);
    return start + kEllipsis;  // only when the bytes are far from UTF-8
}

std::string elide_for_display_utf8(std::string_view utf8, qsizetype limit) {
    if (static_cast<qsizetype>(utf8.size()) <= limit) return std::string(utf8);
    return elide_for_display(utf8, limit).toStdString();
}

QString with_shortcut(const QString& label, const char* keys) {
    return label + QLatin1Char('\t') + QKeySequence(QString::fromLatin1(keys)).toString(QKeySequence::NativeText);
}

QString without_mnemonic(const QString& label) {
    QString out;
    out.reserve(label.size());
    for (qsizetype i = 0; i < label.size(); ++i) {
        // The bracketed form that languages without Latin letters use goes whole.
        if (label[i] == u'(' && i + 3 < label.size() && label[i + 1] == u'&' && label[i + 2] != u'&' &&
            label[i + 3] == u')') {
            i += 3;
            continue;
        }
        if (label[i] == u'&' && i + 1 < label.size()) ++i;
        out += label[i];
    }
    return out;
}

QString menu_entry_title(const QString& label) {
    QString title = without_mnemonic(label).trimmed();
    if (title.endsWith(u'…')) title.chop(1);
    else if (title.endsWith(QStringLiteral("..."))) title.chop(3);
    return title.trimmed();
}

}  // namespace tallyloom
