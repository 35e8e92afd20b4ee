// The graphics library's bitmap record and the functions over it.
#pragma once

#include "GfxColor.h"

#include <cstddef>
#include <cstdint>

class CDibSurface;

// Made only by GfxCreateBitmap, freed only by GfxFreeBitmap. keyColor and
// keyEnabled are set by the user of a bitmap after creation, keyColor first.
struct GfxBitmap {
    std::int32_t width;     // as passed to GfxCreateBitmap
    std::int32_t height;
    GfxColor keyColor;      // read only while keyEnabled is non-zero
    std::int32_t keyEnabled; // non-zero: pixels equal to keyColor are not drawn
    CDibSurface* surface;   // owned; empty when width or height is 0
};

// A new bitmap of width × height pixels, all of the colour fill. A width or
// height of 0 gives a record with an empty surface. Null when a side is
// negative or memory cannot be had.
GfxBitmap* GfxCreateBitmap(int width, int height, GfxColor fill);

// Frees the record and its surface. Null is ignored.
void GfxFreeBitmap(GfxBitmap* bitmap);

// One pixel. No position test: callers keep 0 ≤ x < width and 0 ≤ y < height.
void GfxSetPixel(GfxBitmap* bitmap, int x, int y, GfxColor colour);
GfxColor GfxGetPixel(const GfxBitmap* bitmap, int x, int y);

// The pixel store for whole-row transfers (decoding, file reading and writing):
// height rows of width words, stride words apart, each word red×65536 +
// green×256 + blue with the fourth byte 0, which writers must keep 0.
// pixels is null when the bitmap has no pixels.
struct GfxPixelRows {
    std::uint32_t* pixels;
    int width;
    int height;
    std::size_t stride;
};
GfxPixelRows GfxGetBitmapRows(GfxBitmap* bitmap);
