// A QImage over the caller's pixel store, so the renderer draws straight into it.
#pragma once

#include "kit/Decoder.h"

#include <QImage>

#include <climits>
#include <optional>

namespace kit::metafile {

// An RGB32 image sharing target's memory, filled white. QImage's RGB32 words
// have the layout of ours, apart from the top byte that Qt sets to 0xFF:
// finishPaintTarget() clears it.
inline std::optional<Error> startPaintTarget(const PixelTarget& target, QImage& image)
{
    // QImage counts bytes per line in an int.
    if (target.stride > std::size_t(INT_MAX) / 4 || target.width > target.stride)
        return tooLarge("the pixel store's rows are too long for the renderer");
    image = QImage(reinterpret_cast<uchar*>(target.pixels), int(target.width), int(target.height),
                   qsizetype(target.stride * 4), QImage::Format_RGB32);
    if (image.isNull())
        return outOfMemory("the renderer cannot draw into the pixel store");
    image.fill(Qt::white);
    return std::nullopt;
}

inline void finishPaintTarget(const PixelTarget& target)
{
    for (std::uint32_t y = 0; y < target.height; ++y) {
        std::uint32_t* row = target.row(y);
        for (std::uint32_t x = 0; x < target.width; ++x)
            row[x] &= 0x00FFFFFFu;
    }
}

} // namespace kit::metafile
