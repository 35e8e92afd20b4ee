// Where a surface goes to be seen. The graphics library knows no window
// system: a window (or a test) implements this and receives whole frames.
#pragma once

#include <cstdint>

// A surface's pixels as they stand: width × height words, rows top first and
// back to back, each word red×65536 + green×256 + blue with the fourth byte 0.
// Valid only during the call that receives it.
struct GfxFrameView {
    const std::uint32_t* pixels;
    int width;
    int height;
};

class GfxPresentationTarget {
public:
    virtual ~GfxPresentationTarget() = default;
    // Shows the frame with its top-left pixel at (x, y) of the target, unscaled.
    virtual void PresentFrame(const GfxFrameView& frame, int x, int y) = 0;
};
