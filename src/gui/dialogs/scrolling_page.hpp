#pragma once
// The page of a dialog that scrolls when a large font makes it larger than the screen,
// instead of its lines being pressed onto each other or the window reaching past the
// screen's edges. At the usual sizes the scroll area is not seen.
#include <QSize>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tallyloom {

struct ScrollingPage {
    QScrollArea* area = nullptr;
    QWidget* page = nullptr;  // holds the dialog's content; give it a layout
};

// A frameless scroll area filling `outer` (with stretch 1), holding a new page.
// `takes_focus`: false where the page has fields of its own, so the keys reach them first.
ScrollingPage add_scrolling_page(QVBoxLayout* outer, bool takes_focus);

// The size for a window whose content asks for `wanted`: up to the screen less room for
// the window's frame; a scroll bar takes its room beside the content rather than from it.
QSize size_within_screen(const QWidget* window, const QScrollArea* area, QSize wanted);

}  // namespace tallyloom
