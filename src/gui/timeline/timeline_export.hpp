#pragma once
// The timeline on paper and in files: a picture of the whole timeline, and pages split by
// time across and by rows down, each with the scale and the row labels again.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <string>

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

// A PDF of the timeline on A4 landscape pages, made in memory; empty when it failed.
// `pages`, when given, gets the number of pages.
QByteArray timeline_pdf(const TimelinePaintContext& context, const TimeRange& span, int* pages = nullptr);

// Writes `bytes` to the file of the path text `path` through the atomic writer
// (file_io.hpp): a temporary file beside it, then one rename, so an export that fails or
// is killed halfway leaves the file that was there whole. False when it failed; `error`,
// when given, gets the reason.
bool write_export_file(const QString& path, const QByteArray& bytes, std::string* error = nullptr);

}  // namespace tallyloom
