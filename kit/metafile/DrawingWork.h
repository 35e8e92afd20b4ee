// What drawing a metafile may cost. A few kilobytes of records can fill the
// frame thousands of times over; the work is counted as the pixels each
// drawing covers (its bounding box within the frame, for a line its length
// times its width, for text each glyph's box), the rectangles of each clip
// region changed, and the drawing is refused once that passes a generous
// multiple of the frame's area.
#pragma once

#include "kit/KitError.h"

#include <QRectF>
#include <QSize>

#include <cstddef>

namespace kit::metafile {

class DrawingWork {
public:
    explicit DrawingWork(QSize frame);

    // Counts a drawing that covers box (pixels); false once the budget is
    // spent, and the drawing is then to be left out.
    bool spendArea(const QRectF& box);
    // Counts a line of this length and width, at most its bounding box.
    bool spendLine(double length, double width, const QRectF& box);
    // Counts glyphs drawn one by one, each covering up to glyphArea pixels of
    // box: glyphs drawn over one another are each drawn.
    bool spendGlyphs(std::size_t count, double glyphArea, const QRectF& box);
    // Counts a change of a clip region of this many rectangles, which copies
    // the region and combines a rectangle with each of its bands.
    bool spendRegion(std::size_t rectangles);

    bool exhausted() const { return m_left < 0; }
    static Error refusal();

private:
    bool spend(double pixels);

    QRectF m_frame;
    double m_left;
};

} // namespace kit::metafile
