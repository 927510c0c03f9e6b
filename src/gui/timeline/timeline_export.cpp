/*
 * Exports a timeline paint context as one picture of every row over a span, as pages on any paged
 * paint device, as an A4 landscape PDF built in memory, or as bytes written to a file through the
 * atomic writer. The picture and the pages both copy the context, move the scale's origin to the
 * span's start and pin the font at its screen pixel size, then draw through paint_timeline, so
 * exported geometry matches the window. paint_timeline_pages lets paginate split the span and
 * rows, and paints each page with its own viewport and row range. timeline_pdf runs
 * paint_timeline_pages on a QPdfWriter that writes into a byte buffer.
 */
#include "timeline_export.hpp"

#include <QBuffer>
#include <QFontInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>

#include "file_io.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
#include "timeline_rows.hpp"

namespace tallyloom {
namespace {

// A page's bars end with the page's last whole day, not at the paper's edge.
TimelineViewport page_viewport(const TimelinePage& page, const TimelinePaintContext& context) {
    TimelineViewport v = page.viewport;
    // The width stops at the label column plus the page's own time, so a page with fewer days than
    // the paper holds ends at its last day.
    v.width = std::min(v.width, context.layout.label_width + context.scale.width_of(page.time));
    // The height stops at the header plus the page's rows, so a short last page leaves no empty
    // grid below them.
    v.height = std::min(v.height, context.layout.header_height + rows_height(page.rows.size(), context.layout));
    return v;
}

// The font at the size it has on the screen, in the layout's pixels, whatever the
// resolution of the device it is painted on.
QFont screen_sized(const QFont& font) {
    QFont sized = font;
    // QFontInfo reports the pixel size the font resolves to on the screen. It is kept at least 1
    // because setPixelSize needs a positive size.
    sized.setPixelSize(std::max(1, QFontInfo(font).pixelSize()));
    return sized;
}

}  // namespace

QImage timeline_image(const TimelinePaintContext& context, const TimeRange& span) {
    // With no rows object, the picture holds only the header row.
    const std::size_t count = context.rows ? context.rows->size() : 0;
    TimelinePaintContext c = context;
    // The origin moves to span.from, so the picture starts at the span whatever the view had
    // scrolled to. Zoom and pixels per day stay the same.
    c.scale = TimelineScale(context.scale.zoom(), span.from, context.scale.pixels_per_day());
    c.font = screen_sized(context.font);
    // Both sizes are rounded up so a part pixel still fits. For example, 280 + 65.4 gives 346.
    const double width = std::ceil(c.layout.label_width + c.scale.width_of(span));
    const double height = std::ceil(c.layout.header_height + rows_height(count, c.layout));
    // The picture is null when it is too large, or when it would be under one pixel wide or high.
    if (width > TIMELINE_IMAGE_LIMIT || height > TIMELINE_IMAGE_LIMIT || width < 1 || height < 1) return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    image.fill(c.colours.background);
    QPainter painter(&image);
    // The viewport sits at 0,0 with the full size, so one paint covers the whole timeline with no
    // scroll offset.
    paint_timeline(painter, c, TimelineViewport{0, 0, width, height});
    return image;
}

int paint_timeline_pages(QPagedPaintDevice& device, const TimelinePaintContext& context, const TimeRange& span) {
    const std::size_t count = context.rows ? context.rows->size() : 0;
    QPainter painter;
    // If the device cannot start painting, nothing is drawn and the page count is 0.
    if (!painter.begin(&device)) return 0;
    // Sizes as on a screen of 96 dots per inch, scaled to the device.
    const double factor = device.logicalDpiX() / 96.0;
    // From here on, painting is in layout pixels. At 300 dpi the factor is 3.125 device dots per
    // pixel.
    painter.scale(factor, factor);
    TimelinePaintContext c = context;
    // Paper shows no selection band.
    c.selected_row = -1;
    c.font = screen_sized(context.font);
    c.scale = TimelineScale(context.scale.zoom(), span.from, context.scale.pixels_per_day());
    const QRect area = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const std::vector<TimelinePage> pages =
        paginate(area.width() / factor, area.height() / factor, count, span, c.scale.pixels_per_day(), c.layout);
    bool first = true;
    for (const TimelinePage& page : pages) {
        // The device is already on its first page, so a new page is started only between pages.
        if (!first) device.newPage();
        first = false;
        paint_timeline(painter, c, page_viewport(page, c), page.rows.empty() ? RowRange{0, 0} : page.rows);
    }
    painter.end();
    return static_cast<int>(pages.size());
}

QByteArray timeline_pdf(const TimelinePaintContext& context, const TimeRange& span, int* pages) {
    QByteArray bytes;
    int count = 0;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        // The writer's resolution is the logical DPI that paint_timeline_pages scales by.
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                         QPageLayout::Millimeter));
        writer.setCreator(QStringLiteral("Tallyloom"));
        count = paint_timeline_pages(writer, context, span);
    }  // the writer finishes the document as it goes
    if (pages != nullptr) *pages = count;
    // Zero pages means nothing usable was painted, so whatever the writer put in the buffer is
    // dropped.
    if (count == 0) bytes.clear();
    return bytes;
}

bool write_export_file(const QString& path, const QByteArray& bytes, std::string* error) {
    try {
        // The view refers to the array's bytes without copying them. Any exception from the path
        // conversion or the write ends up in the catch below.
        write_file_atomically(utf8_path(path_bytes(path)), std::string_view(bytes.constData(), bytes.size()));
        return true;
    } catch (const std::exception& e) {  // the file system's errors, and memory
        // The caller gets the exception's message text.
        if (error != nullptr) *error = e.what();
        return false;
    }
}

}  // namespace tallyloom
