// What drawing a metafile may cost. A few kilobytes of records can fill the
// frame thousands of times over; the work is counted as the pixels each
// drawing covers (its bounding box within the frame, or for a line its length
// times its width) and the drawing is refused once that passes a generous
// multiple of the frame's area.
#pragma once

#include "kit/KitError.h"

#include <QRectF>
#include <QSize>

namespace kit::metafile {

class DrawingWork {
public:
    explicit DrawingWork(QSize frame);

    // Counts a drawing that covers box (pixels); false once the budget is
    // spent, and the drawing is then to be left out.
    bool spendArea(const QRectF& box);
    // Counts a line of this length and width, at most its bounding box.
    bool spendLine(double length, double width, const QRectF& box);

    bool exhausted() const { return m_left < 0; }
    static Error refusal();

private:
    bool spend(double pixels);

    QRectF m_frame;
    double m_left;
};

} // namespace kit::metafile
