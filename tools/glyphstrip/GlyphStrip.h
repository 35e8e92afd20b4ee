// Lays rendered glyphs out as a glyph strip: one cell per character, left to
// right, with one column of background before each cell and after the last.
//
// The font cutter takes every maximal run of columns that differ from the
// background as one glyph. A glyph's ink alone is not enough for that: '"'
// or '%' have blank columns inside, and a space has no ink at all. So each
// cell — the glyph's whole advance, widened to take in any ink outside it —
// is filled with a colour one step away from the background, invisible next
// to it on a screen but different to the cutter, and the ink is blended onto
// that. Each cell is then exactly one run, as wide as the character's advance,
// and text drawn with the font keeps the font's own spacing.
#pragma once

#include "GlyphRenderer.h"

#include "tools/common/RgbImage.h"

#include <string>
#include <vector>

struct GlyphStripStyle {
    Rgb ink{255, 255, 255};
    Rgb background{0, 0, 0};
};

// The colour of a cell: the background with blue moved by one.
Rgb cellColour(Rgb background);

// The strip for glyphs, rendered with renderer's line. Each cell's width goes
// to cellWidths. Empty (and error set) when a cell cannot be told from the
// background or the strip would be wider than a picture may be.
RgbImage layOutGlyphStrip(const std::vector<RenderedGlyph>& glyphs, int ascender, int descender,
                          const GlyphStripStyle& style, std::vector<int>& cellWidths, std::string& error);

// The widths of the runs of non-background columns, left to right, as the
// font cutter finds them (background: the top-left pixel).
std::vector<int> findGlyphRuns(const RgbImage& strip);
