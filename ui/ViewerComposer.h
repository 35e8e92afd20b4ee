// Draws what the viewer shows onto the graphics library's screen, with the
// library's own drawing functions, so that the screen is what the device
// would show: a picture at (0, 0), or a font page.
#pragma once

#include "gfx/GfxBitmap.h"
#include "gfx/GfxFont.h"

#include <string>
#include <vector>

namespace ui {

struct ViewerScene {
    GfxBitmap* picture = nullptr; // null: nothing to show
    GfxFont* font = nullptr;      // for the font page; null: nothing to show there
    bool fontPage = false;
    // Pixels of the picture's (or the glyph strip's) top-left colour are not
    // drawn, and a checkerboard shows through.
    bool colourKey = false;
    const std::vector<std::string>* textLines = nullptr; // the font page's text
    const std::string* characterSet = nullptr;           // the font page's glyphs, in order (code page 1252)
    // How many glyph runs the strip holds: the set's characters from this
    // index on got none, and their cells are marked.
    int stripRuns = 0;
};

// Makes sure the screen exists, and draws the scene on it. The picture's and
// the font's key fields are set to match colourKey.
void composeViewerScreen(const ViewerScene& scene);

// The font page's layout: text lines from (10, 10), each 1.5 x the glyph
// height below the last; under them the set's glyphs on a grid whose pitch is
// GfxTextWidth of one character (with room for the label under each: the
// glyph's width in small digits, then its character). A character without a
// glyph has its cell crossed out.
inline constexpr int kFontPageMargin = 10;
int fontPageLineStep(const GfxFont& font);
struct FontPageCell {
    int x;
    int y;
};
// Where the glyph of the set's character at index goes, below textLineCount lines.
FontPageCell fontPageGlyphCell(const GfxFont& font, int index, int textLineCount);
// The digits the widths are written with: 3 x 5 pixels, one column apart.
inline constexpr int kWidthDigitWidth = 3;
inline constexpr int kWidthDigitHeight = 5;
inline constexpr GfxColor kWidthDigitColour = GfxRgb(0xFF, 0xFF, 0xFF);
// The character after the width, in a small face of the window's.
inline constexpr int kCharacterLabelWidth = 10;
inline constexpr int kCharacterLabelHeight = 10;
inline constexpr GfxColor kCharacterLabelColour = GfxRgb(0xFF, 0xE0, 0x60);
inline constexpr GfxColor kMissingGlyphColour = GfxRgb(0xFF, 0x30, 0x30);

// How many glyph runs (groups of ink columns) the whole strip holds.
int stripRunCount(const GfxBitmap& strip);

// The checkerboard shown through keyed pixels: squares of this size.
inline constexpr int kCheckerSquare = 8;
inline constexpr GfxColor kCheckerLight = GfxRgb(0xCC, 0xCC, 0xCC);
inline constexpr GfxColor kCheckerDark = GfxRgb(0x99, 0x99, 0x99);

} // namespace ui
