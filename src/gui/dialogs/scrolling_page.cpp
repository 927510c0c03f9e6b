/*
 * Puts a dialog's content on a page inside a frameless, resizable scroll area, and works out a
 * window size that stays on the screen. The scroll bars only show up once the window has been
 * limited to that size.
 */
#include "scrolling_page.hpp"

#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace tallyloom {

ScrollingPage add_scrolling_page(QVBoxLayout* outer, bool takes_focus) {
    ScrollingPage result;
    result.area = new QScrollArea(outer->parentWidget());
    result.area->setFrameShape(QFrame::NoFrame);
    result.area->setWidgetResizable(true);
    if (!takes_focus) result.area->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(result.area, 1);
    result.page = new QWidget(result.area);
    result.area->setWidget(result.page);
    return result;
}

QSize size_within_screen(const QWidget* window, const QScrollArea* area, QSize wanted) {
    // A window that has no screen yet is sized against a 1920×1080 screen.
    const QSize screen = window->screen() ? window->screen()->availableGeometry().size() : QSize(1920, 1080);
    const QSize room = screen - QSize(40, 80);
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    // A vertical bar takes width, so it widens the content. For example, with a room of 1880×1000,
    // a wanted size of 600×1200 and a 16 px bar, the result is 616×1200, which is then bounded to
    // 616×1000.
    if (wanted.height() > room.height()) wanted.rwidth() += bar;
    if (wanted.width() > room.width()) wanted.rheight() += bar;
    return wanted.boundedTo(room);
}

}  // namespace tallyloom
