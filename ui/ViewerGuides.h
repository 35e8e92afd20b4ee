// The guides the viewer draws over the screen for a 720 x 576 television
// picture: safe-area rectangles and the pixel aspect it is shown with. They
// are the window's only: nothing of them reaches the screen's pixels, a
// saved screen or an exported file.
#pragma once

#include <QString>

#include <vector>

namespace ui {

enum class SafeAreas { Off, FourThree, SixteenNine };
enum class PixelAspect { Square, FourThree, SixteenNine };

// One centred rectangle in screen pixels: columns x ... x + width - 1 and
// rows y ... y + height - 1 are inside it, and its outline is drawn on its
// outermost pixels.
struct SafeAreaRect {
    const char* name; // "action-safe", "title-safe", "graphics-safe"
    int percent;      // of the screen's width and height
    int x;
    int y;
    int width;
    int height;
};

// The rectangles of a mode, outermost first; none when off. Each edge lies
// (100 - percent) / 2 % of the side in from the screen's edge, rounded to
// the nearest pixel, so that the rectangle stays centred.
std::vector<SafeAreaRect> safeAreaRects(SafeAreas mode);

// How wide a pixel is shown for its height: 16/15 for a 4:3 picture and
// 64/45 for a 16:9 one, taking all 720 pixels across as the picture's width
// (4/3 x 576/720 and 16/9 x 576/720). 720 pixels are then 768 or 1024
// device pixels wide.
struct PixelRatio {
    int across;
    int down;
};
PixelRatio pixelAspectRatio(PixelAspect mode);

// The device pixel at which screen column x starts (x may be 720, the right
// edge), at zoom and in mode. Exact: every ratio divides 720 x zoom.
int displayColumn(int x, int zoom, PixelAspect mode);
// The screen column shown at device pixel column (clamped to 0 ... 719).
int screenColumnAt(double deviceX, int zoom, PixelAspect mode);

QString safeAreasName(SafeAreas mode);   // "off", "4:3", "16:9"
QString pixelAspectName(PixelAspect mode); // "square", "4:3", "16:9"

} // namespace ui
