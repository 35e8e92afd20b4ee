#include "ViewerGuides.h"

#include "gfx/GfxScreen.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Pixels from the edge to the rectangle's edge for a side of size: half of
// what the percentage leaves, to the nearest pixel (halves away from the edge).
int inset(int size, int percent)
{
    return (size * (100 - percent) + 100) / 200;
}

SafeAreaRect centred(const char* name, int percent)
{
    const int x = inset(kGfxScreenWidth, percent);
    const int y = inset(kGfxScreenHeight, percent);
    return {name, percent, x, y, kGfxScreenWidth - 2 * x, kGfxScreenHeight - 2 * y};
}

} // namespace

std::vector<SafeAreaRect> safeAreaRects(SafeAreas mode)
{
    switch (mode) {
    case SafeAreas::FourThree:
        return {centred("action-safe", 90), centred("title-safe", 80)};
    case SafeAreas::SixteenNine:
        return {centred("action-safe", 93), centred("graphics-safe", 90)};
    case SafeAreas::Off:
        break;
    }
    return {};
}

PixelRatio pixelAspectRatio(PixelAspect mode)
{
    switch (mode) {
    case PixelAspect::FourThree:
        return {16, 15};
    case PixelAspect::SixteenNine:
        return {64, 45};
    case PixelAspect::Square:
        break;
    }
    return {1, 1};
}

int displayColumn(int x, int zoom, PixelAspect mode)
{
    const PixelRatio ratio = pixelAspectRatio(mode);
    // Rounded to the nearest device pixel; whole for x = 720.
    return int((long long)x * zoom * ratio.across * 2 + ratio.down) / (2 * ratio.down);
}

int screenColumnAt(double deviceX, int zoom, PixelAspect mode)
{
    const PixelRatio ratio = pixelAspectRatio(mode);
    const int device = int(std::floor(std::clamp(deviceX, 0.0, double(displayColumn(kGfxScreenWidth, zoom, mode) - 1))));
    // The column whose device pixels hold this one, as displayColumn rounds them.
    int column = std::clamp(int((long long)device * ratio.down / ((long long)ratio.across * zoom)), 0, kGfxScreenWidth - 1);
    while (column + 1 < kGfxScreenWidth && displayColumn(column + 1, zoom, mode) <= device)
        ++column;
    while (column > 0 && displayColumn(column, zoom, mode) > device)
        --column;
    return column;
}

QString safeAreasName(SafeAreas mode)
{
    switch (mode) {
    case SafeAreas::FourThree:
        return QStringLiteral("4:3");
    case SafeAreas::SixteenNine:
        return QStringLiteral("16:9");
    case SafeAreas::Off:
        break;
    }
    return QStringLiteral("off");
}

QString pixelAspectName(PixelAspect mode)
{
    switch (mode) {
    case PixelAspect::FourThree:
        return QStringLiteral("4:3");
    case PixelAspect::SixteenNine:
        return QStringLiteral("16:9");
    case PixelAspect::Square:
        break;
    }
    return QStringLiteral("square");
}

} // namespace ui
