#include "item_delegates.hpp"

#include "display_text.hpp"

#include <QAbstractItemView>
#include <QFontInfo>
#include <QPainter>
#include <QPen>
#include <QHelpEvent>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <cmath>

#include "readable_colour.hpp"

namespace tallyloom {
namespace {

const QString& cancel_mark() {
    static const QString mark = QString::fromUtf8("\u274C");
    return mark;
}

constexpr int kCardMargin = 3;   // between the cards, and from the column's edges
constexpr int kCardPadding = 6;  // inside a card's frame
constexpr int kIconGap = 6;
constexpr int kTitleLines = 5;  // the most lines of a card's text
constexpr int kBarHeight = 4;   // the progress bar of a card with sub-items
constexpr int kBarGap = 3;      // above the bar
constexpr int kCountGap = 8;    // between the second line's text and the count
constexpr int kDateLines = 3;   // the most lines a date broken below the person takes
constexpr int kPersonLeast = 4; // characters of the person worth keeping beside the date

const QColor& overdue_red() {
    static const QColor red(0xc6, 0x28, 0x28);
    return red;
}

// The finished share of a card's bar: green, readable on the card.
QColor bar_colour(const QPalette& palette) { return readable_colour(QColor(0x2e, 0x7d, 0x32), palette.color(QPalette::Base)); }

QFont small_font(const QFont& font) {
    QFont small = font;
    if (font.pointSizeF() > 0) small.setPointSizeF(font.pointSizeF() * 0.9);
    return small;
}

// Lays `text` out in at most kTitleLines lines of at most `width` pixels, breaking
// between words and inside a word too long for a line; a text that needs more lines
// ends its last line with "…". Only as much of the text as those lines can hold is laid
// out (no character is narrower than a pixel in practice), so a card costs the same
// whatever the length of its text. Gives the height, and draws the lines at `origin`
// when a painter is given; `cut` tells whether the text was cut.
qreal wrapped_text(const QString& text, const QFont& font, qreal width, QPainter* painter = nullptr,
                   QPointF origin = {}, bool* cut = nullptr) {
    width = std::max<qreal>(1, width);
    const qsizetype budget = kTitleLines * (static_cast<qsizetype>(std::ceil(width)) + 2) + 64;
    QString shown = text;
    bool more = false;
    if (text.size() > budget) {
        qsizetype end = budget;
        if (text.at(end).isLowSurrogate()) --end;
        shown = text.left(end);
        more = true;
    }
    QTextLayout layout(shown, font);
    QTextOption text_option;
    text_option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(text_option);
    layout.setCacheEnabled(painter != nullptr);
    const QFontMetricsF metrics(font);
    qreal height = 0;
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += metrics.lineSpacing();
        if (++lines == kTitleLines) break;
    }
    layout.endLayout();
    if (lines > 0) {
        const QTextLine last = layout.lineAt(lines - 1);
        more = more || last.textStart() + last.textLength() < shown.size();
    }
    if (cut != nullptr) *cut = more;
    if (painter != nullptr) {
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = layout.lineAt(i);
            if (i + 1 < lines || !more) {
                line.draw(painter, origin);
                continue;
            }
            // The last line shown takes what is left, cut with "…".
            const QString rest = metrics.elidedText(shown.mid(line.textStart()), Qt::ElideRight, width);
            painter->save();
            painter->setFont(font);
            painter->drawText(origin + QPointF(0, line.y() + line.ascent()), rest);
            painter->restore();
        }
    }
    return std::max(height, metrics.lineSpacing());
}

// The width a card has: the column's inner width, whatever the view asked with.
int card_width(const QStyleOptionViewItem& option) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) return view->viewport()->width();
    return option.rect.width();
}

// The frame is drawn half a pixel inside the margins, so that its 1 px line is sharp.
QRectF card_frame(const QRectF& row) {
    return row.adjusted(kCardMargin + 0.5, kCardMargin + 0.5, -kCardMargin - 0.5, -kCardMargin - 0.5);
}

// The text's box inside a card drawn in `row`: the size and the painting both wrap the
// text at its width, so a card is always as high as its painted lines.
QRectF text_box(const QRectF& row, const QStyleOptionViewItem& opt) {
    QRectF inner = card_frame(row).adjusted(kCardPadding, kCardPadding, -kCardPadding, -kCardPadding);
    if (opt.features & QStyleOptionViewItem::HasDecoration) inner.setLeft(inner.left() + opt.decorationSize.width() + kIconGap);
    return inner;
}

}  // namespace

CardDelegate::CardDelegate(std::function<QPixmap()> cancelled_icon, QObject* parent)
    : QStyledItemDelegate(parent), cancelled_icon_(std::move(cancelled_icon)) {}

void CardDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (!option->text.startsWith(cancel_mark())) return;
    const QPixmap mark = mark_pixmap(option->font);
    option->text.remove(0, cancel_mark().size());
    option->icon = QIcon(mark);
    option->decorationSize = mark.deviceIndependentSize().toSize();
    option->features |= QStyleOptionViewItem::HasDecoration;
}

QPixmap CardDelegate::mark_pixmap(const QFont& font) const {
    const QPixmap icon = cancelled_icon_ ? cancelled_icon_() : QPixmap();
    if (!icon.isNull()) return icon;
    // The same edge as the tree's icons: 1.3333 times the font's point size.
    const int edge = std::max(8, static_cast<int>(std::lround(1.3333 * QFontInfo(font).pointSizeF())));
    QPixmap cross(edge, edge);
    cross.fill(Qt::transparent);
    QPainter painter(&cross);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xd0, 0x21, 0x21), std::max(2.0, edge / 6.0), Qt::SolidLine, Qt::RoundCap));
    const double inset = edge * 0.2;
    painter.drawLine(QPointF(inset, inset), QPointF(edge - inset, edge - inset));
    painter.drawLine(QPointF(edge - inset, inset), QPointF(inset, edge - inset));
    return cross;
}

QColor CardDelegate::overdue_colour(const QPalette& palette) {
    return readable_colour(overdue_red(), palette.color(QPalette::Base));
}

QString CardDelegate::second_line(const QModelIndex& index) {
    const QString person = index.data(ResponsibleRole).toString();
    const QString date = index.data(CardDateRole).toString();
    if (person.isEmpty()) return date;
    if (date.isEmpty()) return person;
    return person + QStringLiteral(" \u00B7 ") + date;
}

CardDelegate::Foot CardDelegate::lay_out_foot(const QString& person, const QString& date, const QFont& small_font,
                                              qreal first_room, qreal width, bool lines_only) {
    Foot foot;
    if (person.isEmpty() && date.isEmpty()) return foot;
    const QFontMetricsF metrics(small_font);
    first_room = std::max<qreal>(0, first_room);
    width = std::max<qreal>(1, width);
    // No character is narrower than a pixel: more of the name than the widest line holds
    // is never shown, and is not measured either.
    const qsizetype budget = static_cast<qsizetype>(std::ceil(std::max(first_room, width))) + 2;
    QString name = person;
    const bool shortened = name.size() > budget;
    if (shortened) name.truncate(name.at(budget).isLowSurrogate() ? budget - 1 : budget);
    auto fit_person = [&](qreal room) {
        if (lines_only) return QString();
        const QString shown = metrics.elidedText(name, Qt::ElideRight, room);
        foot.cut = foot.cut || shortened || shown != name;
        return shown;
    };
    // The date whole on one line of `room`, else broken over lines of that width (at its
    // spaces where it can); only a column too narrow for even that cuts it.
    auto add_date_lines = [&](qreal room) {
        if (metrics.horizontalAdvance(date) <= room) {
            foot.lines.push_back({QString(), date});
            return;
        }
        QTextLayout layout(date, small_font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(false);
        int lines = 0;
        qsizetype last_start = 0;
        qsizetype end = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max<qreal>(1, room));
            last_start = line.textStart();
            end = line.textStart() + line.textLength();
            foot.lines.push_back({QString(), date.mid(line.textStart(), line.textLength()).trimmed()});
            if (++lines == kDateLines) break;
        }
        layout.endLayout();
        if (end < date.size()) {
            foot.lines.back().date = metrics.elidedText(date.mid(last_start), Qt::ElideRight, room);
            foot.cut = true;
        }
    };
    if (date.isEmpty()) {
        foot.lines.push_back({fit_person(first_room), QString()});
        return foot;
    }
    if (person.isEmpty()) {
        add_date_lines(first_room);
        return foot;
    }
    const QString separator = QStringLiteral(" \u00B7 ");
    const qreal beside = first_room - metrics.horizontalAdvance(date) - metrics.horizontalAdvance(separator);
    // The person gives way to the date: cut as far as it must be, as long as a few of its
    // letters remain; with less room than that the date has lines of its own.
    // The name is measured only when the room is short of a few letters.
    const qreal few = metrics.averageCharWidth() * kPersonLeast + metrics.horizontalAdvance(QChar(0x2026));
    if (beside >= few || beside >= metrics.horizontalAdvance(name)) {
        foot.lines.push_back({fit_person(beside) + separator, date});
        return foot;
    }
    foot.lines.push_back({fit_person(first_room), QString()});
    add_date_lines(width);
    return foot;
}

CardDelegate::Foot CardDelegate::card_foot(const QModelIndex& index, const QFont& font, qreal width, bool lines_only) {
    const QFont small = small_font(font);
    const QString count = progress_text(index);
    const qreal first_room =
        count.isEmpty() ? width : width - QFontMetricsF(small).horizontalAdvance(count) - kCountGap;
    return lay_out_foot(index.data(ResponsibleRole).toString(), index.data(CardDateRole).toString(), small,
                        first_room, width, lines_only);
}

CardDelegate::Foot CardDelegate::foot_in(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    return card_foot(index, opt.font, text_box(opt.rect, opt).width());
}

QString CardDelegate::progress_text(const QModelIndex& index) {
    const QVariant progress = index.data(ProgressRole);
    if (!progress.isValid()) return {};
    const QPoint counts = progress.toPoint();
    return QString::number(counts.x()) + QLatin1Char('/') + QString::number(counts.y());
}

std::size_t CardDelegate::foot_lines(const QModelIndex& index, const QFont& font, qreal width) const {
    const QString person = index.data(ResponsibleRole).toString();
    const QString date = index.data(CardDateRole).toString();
    if (person.isEmpty() && date.isEmpty()) return 0;
    // Only as much of the name as a line can hold decides, as in the layout itself.
    const qsizetype budget = static_cast<qsizetype>(std::ceil(std::max<qreal>(1, width))) + 2;
    const QChar gap(0x1F);
    const QString key = font.key() + gap + QString::number(width) + gap + progress_text(index) + gap + date + gap +
                        person.left(budget);
    if (const auto it = foot_lines_.constFind(key); it != foot_lines_.constEnd()) return *it;
    if (foot_lines_.size() > 4096) foot_lines_.clear();  // bounded: a few boards' worth of cards
    const std::size_t lines = card_foot(index, font, width, true).lines.size();
    foot_lines_.insert(key, lines);
    return lines;
}

int CardDelegate::card_height(const QStyleOptionViewItem& option, const QModelIndex& index, int row_width) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QRectF row(0, 0, row_width, 0);
    const qreal width = text_box(row, opt).width();
    qreal height = wrapped_text(opt.text, opt.font, width);
    const bool counted = index.data(ProgressRole).isValid();
    const std::size_t lines = std::max<std::size_t>(counted ? 1 : 0, foot_lines(index, opt.font, width));
    if (lines > 0) height += static_cast<qreal>(lines) * QFontMetricsF(small_font(opt.font)).lineSpacing() + 2;
    if (counted) height += kBarGap + kBarHeight;
    // The icon is drawn 1 px below the text's top.
    if (opt.features & QStyleOptionViewItem::HasDecoration) height = std::max<qreal>(height, opt.decorationSize.height() + 1);
    // What the frame and the padding take from the row's height.
    const qreal frame = -text_box(row, opt).height();
    return static_cast<int>(std::ceil(height + frame));
}

QString CardDelegate::card_tooltip(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString description = index.data(Qt::ToolTipRole).toString();
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    bool cut = false;
    const qreal width = text_box(QRectF(0, 0, card_width(option), 0), opt).width();
    wrapped_text(opt.text, opt.font, width, nullptr, {}, &cut);
    // The person's name under the text may be cut to leave room for the date.
    const QString line = second_line(index);
    const bool line_cut = card_foot(index, opt.font, width).cut;
    if (!cut && !line_cut) return description;
    // The card shows part of its text or of its second line: the tooltip shows them whole,
    // as far as a text shown at once can go, above the description.
    QString tip;
    if (cut) {
        tip = Qt::convertFromPlainText(elide_for_display(index.data(Qt::DisplayRole).toString(), DISPLAY_MESSAGE_LIMIT),
                                       Qt::WhiteSpaceNormal);
    }
    if (line_cut) tip += Qt::convertFromPlainText(line, Qt::WhiteSpaceNormal);
    if (!description.isEmpty()) tip += Qt::convertFromPlainText(description, Qt::WhiteSpaceNormal);
    return tip;
}

bool CardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid()) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString tip = card_tooltip(option, index);
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(event->globalPos(), tip, view, option.rect);
    }
    return true;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int width = card_width(option);
    return QSize(std::max(1, width - 1), card_height(option, index, width));
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QPalette& palette = opt.palette;
    const bool selected = opt.state & QStyle::State_Selected;
    const bool focused = (opt.state & QStyle::State_HasFocus) && (opt.state & QStyle::State_Active);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = card_frame(opt.rect);
    painter->setBrush(selected ? palette.highlight() : palette.base());
    // The card with the keyboard focus gets a wider frame in the highlight colour.
    painter->setPen(focused ? QPen(palette.color(QPalette::Highlight).darker(140), 2)
                            : QPen(palette.color(QPalette::Mid), 1));
    painter->drawRoundedRect(card, 4, 4);

    const QRectF inner = text_box(opt.rect, opt);
    if (opt.features & QStyleOptionViewItem::HasDecoration) {
        const QPixmap pixmap = opt.icon.pixmap(opt.decorationSize);
        painter->drawPixmap(QPointF(inner.left() - opt.decorationSize.width() - kIconGap, inner.top() + 1), pixmap);
    }
    const QColor text_colour = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->setPen(text_colour);
    const qreal text_height = wrapped_text(opt.text, opt.font, inner.width(), painter, inner.topLeft());

    const QString count = progress_text(index);
    const Foot foot = foot_in(option, index);
    if (!foot.lines.empty() || !count.isEmpty()) {
        const QFont small = small_font(opt.font);
        const QFontMetricsF metrics(small);
        painter->setFont(small);
        QColor quiet = selected ? text_colour : palette.color(QPalette::PlaceholderText);
        const bool overdue = index.data(OverdueRole).toBool();
        const QColor date_colour = overdue && !selected ? overdue_colour(palette) : quiet;
        qreal baseline = inner.top() + text_height + 2 + metrics.ascent();
        // The count keeps its place at the right of the first line.
        if (!count.isEmpty()) {
            const qreal count_width = metrics.horizontalAdvance(count);
            painter->setPen(quiet);
            painter->drawText(QPointF(std::max(inner.left(), inner.right() - count_width), baseline), count);
        }
        for (std::size_t i = 0; i < foot.lines.size(); ++i) {
            if (i > 0) baseline += metrics.lineSpacing();
            const FootLine& line = foot.lines[i];
            qreal x = inner.left();
            if (!line.person.isEmpty()) {
                painter->setPen(quiet);
                painter->drawText(QPointF(x, baseline), line.person);
                x += metrics.horizontalAdvance(line.person);
            }
            if (!line.date.isEmpty()) {
                painter->setPen(date_colour);
                painter->drawText(QPointF(x, baseline), line.date);
            }
        }
        if (!count.isEmpty()) {
            const QPoint counts = index.data(ProgressRole).toPoint();
            const QRectF track(inner.left(), baseline + metrics.descent() + kBarGap, inner.width(), kBarHeight);
            painter->setPen(Qt::NoPen);
            painter->setBrush(selected ? palette.color(QPalette::HighlightedText).darker(130) : palette.color(QPalette::Midlight));
            painter->drawRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
            if (counts.y() > 0 && counts.x() > 0) {
                QRectF done = track;
                done.setWidth(track.width() * std::min(1.0, double(counts.x()) / counts.y()));
                painter->setBrush(selected ? palette.color(QPalette::HighlightedText) : bar_colour(palette));
                painter->drawRoundedRect(done, kBarHeight / 2.0, kBarHeight / 2.0);
            }
        }
    }
    painter->restore();
}

}  // namespace tallyloom
