#include "DrawingWork.h"

#include <algorithm>
#include <cmath>

namespace kit::metafile {

namespace {

// Sixteen frames' worth of painting covers any drawing of layered shapes;
// small frames get at least 2^28 pixels, a fraction of a second of filling.
constexpr double kFramesOfWork = 16;
constexpr double kLeastWork = double(1 << 28);

// A rectangle of a clip region costs about as much to copy and combine as
// filling this many pixels (measured on regions of thousands of rectangles).
constexpr double kPixelsPerRegionRectangle = 32;

double area(const QRectF& box)
{
    return std::max(box.width(), 0.0) * std::max(box.height(), 0.0);
}

} // namespace

DrawingWork::DrawingWork(QSize frame)
    : m_frame(0, 0, frame.width(), frame.height()), m_left(std::max(kFramesOfWork * area(m_frame), kLeastWork))
{
}

bool DrawingWork::spendArea(const QRectF& box)
{
    return spend(area(box.normalized().intersected(m_frame)));
}

bool DrawingWork::spendLine(double length, double width, const QRectF& box)
{
    const QRectF within = box.normalized().adjusted(-width, -width, width, width).intersected(m_frame);
    if (within.isEmpty())
        return spend(0);
    const double cost = std::isfinite(length) ? length * std::max(width, 1.0) : area(within);
    return spend(std::min(cost, area(within)));
}

bool DrawingWork::spendGlyphs(std::size_t count, double glyphArea, const QRectF& box)
{
    const double within = area(box.normalized().intersected(m_frame));
    return spend(double(count) * std::min(std::max(glyphArea, 0.0), within));
}

bool DrawingWork::spendRegion(std::size_t rectangles)
{
    return spend(double(rectangles) * kPixelsPerRegionRectangle);
}

bool DrawingWork::spend(double pixels)
{
    if (m_left < 0)
        return false;
    // A drawing of nothing still costs a little: records by the million are work too.
    m_left -= std::max(pixels, 1.0);
    return m_left >= 0;
}

Error DrawingWork::refusal()
{
    return tooLarge("the drawing does more work than its size allows");
}

} // namespace kit::metafile
