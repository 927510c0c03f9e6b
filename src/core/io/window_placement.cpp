#include "window_placement.hpp"

#include <algorithm>
#include <cstdint>

namespace tallyloom {
namespace {

using Wide = std::int64_t;  // coordinates far apart never overflow a sum

Wide right(const WindowRect& r) { return Wide{r.x} + r.width; }
Wide bottom(const WindowRect& r) { return Wide{r.y} + r.height; }

Wide overlap(Wide a_start, Wide a_end, Wide b_start, Wide b_end) {
    return std::max<Wide>(0, std::min(a_end, b_end) - std::max(a_start, b_start));
}

bool holds_title_strip(const WindowRect& screen, const WindowRect& window) {
    const Wide strip = std::min(window.height, TITLE_STRIP_HEIGHT);
    if (window.y < screen.y || Wide{window.y} + strip > bottom(screen)) return false;
    const Wide needed = std::min(window.width, MIN_VISIBLE_TITLE_WIDTH);
    return overlap(window.x, right(window), screen.x, right(screen)) >= needed;
}

Wide shared_area(const WindowRect& a, const WindowRect& b) {
    return overlap(a.x, right(a), b.x, right(b)) * overlap(a.y, bottom(a), b.y, bottom(b));
}

// Moves the start of a span of `length` into [start, start + room) as little as possible.
int fitted_start(int at, int length, int start, int room) {
    return static_cast<int>(std::clamp<Wide>(at, start, Wide{start} + room - length));
}

}  // namespace

WindowRect keep_on_screen(const WindowRect& saved, const std::vector<WindowRect>& all_screens, std::size_t primary) {
    // An empty screen area (a display being switched off) is no place for a window.
    std::vector<WindowRect> screens;
    std::size_t first_choice = 0;  // the primary screen among those kept, else the first
    for (std::size_t i = 0; i < all_screens.size(); ++i) {
        if (all_screens[i].width <= 0 || all_screens[i].height <= 0) continue;
        if (i == primary) first_choice = screens.size();
        screens.push_back(all_screens[i]);
    }
    if (screens.empty()) return saved;
    WindowRect window = saved;
    window.width = std::max(window.width, 1);
    window.height = std::max(window.height, 1);

    // The screen that holds the title strip; of several, the one with most of the window.
    const WindowRect* home = nullptr;
    for (const WindowRect& screen : screens) {
        if (holds_title_strip(screen, window) && (home == nullptr || shared_area(screen, window) > shared_area(*home, window)))
            home = &screen;
    }
    if (home == nullptr) {
        const WindowRect& screen = screens[first_choice];
        window.width = std::min(window.width, screen.width);
        window.height = std::min(window.height, screen.height);
        window.x = static_cast<int>(screen.x + (Wide{screen.width} - window.width) / 2);
        window.y = static_cast<int>(screen.y + (Wide{screen.height} - window.height) / 2);
        return window;
    }
    if (window.width > home->width) {
        window.width = home->width;
        window.x = fitted_start(window.x, window.width, home->x, home->width);
    }
    if (window.height > home->height) {
        window.height = home->height;
        window.y = fitted_start(window.y, window.height, home->y, home->height);
    }
    return window;
}

}  // namespace tallyloom
