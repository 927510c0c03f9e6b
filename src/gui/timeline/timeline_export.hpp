#pragma once
// The timeline on paper and in files: a picture of the whole timeline, and pages split by
// time across and by rows down, each with the scale and the row labels again.
#include <QImage>
#include <QString>

#include "timeline_painter.hpp"

class QPagedPaintDevice;

namespace tallyloom {

// The largest picture an export makes, in pixels each way.
inline constexpr int TIMELINE_IMAGE_LIMIT = 16384;

// The whole timeline of `context` (every row over `span`) as one picture; a null image
// when it would be larger than TIMELINE_IMAGE_LIMIT either way.
QImage timeline_image(const TimelinePaintContext& context, const TimeRange& span);

// Paints the timeline of `context` over `span` onto the pages of `device`, the pages
// left to right, then top to bottom. Returns the number of pages, 0 when a page is too
// small for the label column and one row.
int paint_timeline_pages(QPagedPaintDevice& device, const TimelinePaintContext& context, const TimeRange& span);

// A PDF of the timeline on A4 landscape pages; the number of pages, 0 when it failed.
int write_timeline_pdf(const QString& path, const TimelinePaintContext& context, const TimeRange& span);

}  // namespace tallyloom
