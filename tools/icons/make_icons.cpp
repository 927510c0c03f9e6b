// Draws Tallyloom's application icon and the four status icons of the tree.
//
// Not part of the main build. Build and run it by hand when the artwork changes:
//   g++ -std=c++20 -O1 make_icons.cpp -o make_icons $(pkg-config --cflags --libs Qt6Gui) -fPIC
//   ./make_icons /path/to/resources
// It writes assets/tallyloom.png (256 x 256), icons/{pending,inprogress1,done,cancelled}.png
// (64 x 64) and the desktop's icon theme sizes of the application icon,
// hicolor/<n>x<n>/apps/org.tallyloom.Tallyloom.png for n = 16, 32, 48, 64, 128 and 256,
// all RGBA with a transparent background.
//
// The status icons are shown at 12 to 32 px, so every shape uses thick strokes and fills
// almost the whole canvas, and the four states differ in shape as well as in colour:
// an empty ring, a half-filled ring, a check in a disc and a cross in a square.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include <cstdio>

namespace {

QImage blank(int edge) {
    QImage image(edge, edge, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

void start(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QPen round_pen(const QColor& colour, double width) {
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// ---- status icons (64 x 64) -------------------------------------------------------------

constexpr int STATUS_EDGE = 64;
const QRectF FULL(1.0, 1.0, 62.0, 62.0);  // outer edge of every status shape

QImage pending_icon() {
    QImage image = blank(STATUS_EDGE);
    QPainter p(&image);
    start(p);
    const double stroke = 11.0;
    const QColor slate(0x5F, 0x70, 0x87);
    p.setPen(QPen(slate, stroke));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(FULL.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
    return image;
}

QImage in_progress_icon() {
    QImage image = blank(STATUS_EDGE);
    QPainter p(&image);
    start(p);
    const double stroke = 10.0;
    const QColor amber(0xE0, 0x8A, 0x00);
    // The right half filled: the ring reads as "started, not finished".
    p.setPen(Qt::NoPen);
    p.setBrush(amber);
    p.drawPie(FULL, 90 * 16, -180 * 16);
    p.setPen(QPen(amber, stroke));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(FULL.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2));
    return image;
}

QImage done_icon() {
    QImage image = blank(STATUS_EDGE);
    QPainter p(&image);
    start(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x23, 0x9B, 0x4B));
    p.drawEllipse(FULL);
    QPainterPath check;
    check.moveTo(17.0, 33.5);
    check.lineTo(27.5, 44.0);
    check.lineTo(47.0, 22.0);
    p.setPen(round_pen(Qt::white, 9.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
    return image;
}

QImage cancelled_icon() {
    QImage image = blank(STATUS_EDGE);
    QPainter p(&image);
    start(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD1, 0x3B, 0x3B));
    p.drawRoundedRect(FULL.adjusted(2, 2, -2, -2), 10.0, 10.0);
    p.setPen(round_pen(Qt::white, 9.0));
    const double a = 20.0, b = 44.0;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return image;
}

// ---- application icon (drawn on a 256 x 256 grid) ----------------------------------------
//
// A loom seen from the front: three warp threads that double as the To Do, In Progress
// and Done columns of the board, and two weft bands woven over and under them. Drawn
// flat with large shapes so that 16 px still shows three columns crossed by two bands.

constexpr int APP_EDGE = 256;

// Drawn at the size it is shown at rather than shrunk from 256 px, so small sizes stay sharp.
QImage application_icon(int edge = APP_EDGE) {
    QImage image = blank(edge);
    QPainter p(&image);
    start(p);
    p.scale(edge / double(APP_EDGE), edge / double(APP_EDGE));

    const QColor ground(0x25, 0x35, 0x5E);
    const QColor warp(0xF3, 0xEC, 0xDD);
    const QColor weft[2] = {QColor(0xF2, 0xA5, 0x2E), QColor(0x35, 0xB7, 0x7D)};

    // Tile.
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 52, 52);

    // Geometry of the weave.
    const double column_width = 42.0;
    const double gap = 26.0;
    const double left = (APP_EDGE - (3 * column_width + 2 * gap)) / 2.0;
    const double column_top = 36.0, column_bottom = 220.0;
    const double band_height = 34.0;
    const double band_left = 20.0, band_right = 236.0;
    const double band_top[2] = {76.0, 146.0};
    const double seam = 7.0;  // ground-coloured gap that shows which thread lies on top

    auto column_rect = [&](int i) {
        const double x = left + i * (column_width + gap);
        return QRectF(x, column_top, column_width, column_bottom - column_top);
    };

    // Warp first, then each weft band over it with a seam around the band.
    p.setBrush(warp);
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(column_rect(i), 12, 12);
    for (int j = 0; j < 2; ++j) {
        const QRectF band(band_left, band_top[j], band_right - band_left, band_height);
        p.setPen(QPen(ground, seam));
        p.setBrush(weft[j]);
        p.drawRoundedRect(band, 12, 12);
    }

    // Plain weave: where a column lies on top, put the column back over the band, with
    // seams down its sides. Band 0 passes under the middle column, band 1 under the outer ones.
    p.setPen(Qt::NoPen);
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            const bool column_on_top = (j == 0) ? (i == 1) : (i != 1);
            if (!column_on_top) continue;
            const QRectF c = column_rect(i);
            const QRectF piece(c.left(), band_top[j] - seam, c.width(), band_height + 2 * seam);
            p.fillRect(piece.adjusted(-seam, seam, seam, -seam), ground);
            p.fillRect(piece, warp);
        }
    }
    return image;
}

bool save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCES_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    if (!root.mkpath("assets") || !root.mkpath("icons") || !root.mkpath("hicolor")) {
        std::fprintf(stderr, "cannot create the output folders under %s\n", argv[1]);
        return 1;
    }
    bool ok = true;
    ok &= save(application_icon(), root.filePath("assets/tallyloom.png"));
    ok &= save(pending_icon(), root.filePath("icons/pending.png"));
    ok &= save(in_progress_icon(), root.filePath("icons/inprogress1.png"));
    ok &= save(done_icon(), root.filePath("icons/done.png"));
    ok &= save(cancelled_icon(), root.filePath("icons/cancelled.png"));
    for (const int edge : {16, 32, 48, 64, 128, 256}) {
        const QString folder = QString("hicolor/%1x%1/apps").arg(edge);
        ok &= root.mkpath(folder);
        ok &= save(application_icon(edge), root.filePath(folder + "/org.tallyloom.Tallyloom.png"));
    }
    return ok ? 0 : 1;
}
