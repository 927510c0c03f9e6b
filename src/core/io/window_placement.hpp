#pragma once
// The main window as the user left it, and the rule that brings it back onto a screen that
// is there now (a second monitor unplugged, a smaller laptop screen).
#include <cstddef>
#include <optional>
#include <vector>

namespace tallyloom {

// A rectangle in the desktop's pixel coordinates, y growing downwards.
struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowRect&) const = default;
};

struct WindowGeometry {
    WindowRect normal;             // place and size when not maximized
    bool maximized = false;
    std::optional<int> divider;    // width of the tree pane beside the board, in pixels

    bool operator==(const WindowGeometry&) const = default;
};

// The strip along the top of a window where its title bar is: the part the user needs on
// a screen to move the window.
inline constexpr int TITLE_STRIP_HEIGHT = 32;
// How much of that strip's width has to be on one screen (all of it for a narrower window).
inline constexpr int MIN_VISIBLE_TITLE_WIDTH = 120;

// Where to put a window saved at `saved`, given the available areas of the screens now
// (work areas, without task bars) and which of them is the primary one.
//
// The window stays where it was when its title strip lies on a screen: the strip's whole
// height inside the screen and at least MIN_VISIBLE_TITLE_WIDTH of its width (a window
// left partly beyond a screen's edge on purpose stays so). When it is larger than that
// screen it is made to fit, and moved only as far as needed to lie inside it. When no
// screen holds its title strip, it is centred on the primary screen, shrunk to fit. No
// screens at all: `saved` as it is.
WindowRect keep_on_screen(const WindowRect& saved, const std::vector<WindowRect>& screens, std::size_t primary = 0);

}  // namespace tallyloom
