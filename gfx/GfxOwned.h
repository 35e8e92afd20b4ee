// Owning pointers for the graphics library's records, freed by the library's
// own functions when they go out of scope.
#pragma once

#include "GfxBitmap.h"
#include "GfxFont.h"

#include <memory>

struct GfxBitmapDeleter {
    void operator()(GfxBitmap* bitmap) const { GfxFreeBitmap(bitmap); }
};

struct GfxFontDeleter {
    void operator()(GfxFont* font) const { GfxFreeFont(font); }
};

using GfxBitmapPtr = std::unique_ptr<GfxBitmap, GfxBitmapDeleter>;
using GfxFontPtr = std::unique_ptr<GfxFont, GfxFontDeleter>;
