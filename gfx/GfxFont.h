// Bitmap fonts cut from a glyph strip: one picture in which the glyphs of a
// character set stand side by side, left to right, in the order of the set.
#pragma once

#include "GfxBitmap.h"

#include <cstdint>

// Characters are bytes taken as unsigned values 1 … 255; tables are indexed by them.
inline constexpr int kGfxFontTableSize = 256;
// The byte that always gets the blank glyph.
inline constexpr int kGfxFontSpace = ' ';

// Made by GfxCreateFont, freed by GfxFreeFont; owns every bitmap it points to.
struct GfxFont {
    std::int32_t height;                           // of every glyph: the strip's height
    std::int32_t maxWidth;                         // widest run given to a character; 0 if none
    GfxBitmap* glyphs[kGfxFontTableSize];          // null for a byte without a glyph; 32 is always the blank glyph
    GfxBitmap* spacingBitmap;                      // spacing × height of background, painted into each gap
    std::int32_t advances[kGfxFontTableSize];      // pen movement before the gap: the glyph's width, else 0
    std::int32_t glyphStarts[kGfxFontTableSize];   // strip column where the byte's run began, else 0
    std::int32_t spacing;                          // gap after every character
    std::int32_t transparentSpacing;               // exactly 1: gaps are skipped, not painted
};

// Cuts a font out of strip for the NUL-terminated characterSet. The background
// is the colour of the strip's top-left pixel; each run of adjacent columns
// holding any other colour goes to the next character of the set, and the
// scan stops once every character has its run. The space always gets a blank
// glyph half the mean run width wide, and the gap is a tenth of that mean.
// A strip without pixels gives a font with no glyph but a blank 0 wide.
// A null set counts as empty. The strip stays the caller's, and the font
// keeps no reference to it. Null when strip is null or memory cannot be had.
GfxFont* GfxCreateFont(const GfxBitmap* strip, const char* characterSet);

// Frees the font and all its bitmaps. Null is ignored.
void GfxFreeFont(GfxFont* font);

// The running halving mean of the run widths that GfxCreateFont takes from
// strip for characterSet (each run's width averaged with the mean so far), of
// which the blank glyph and the gap are made. 0 when no run is cut, or strip
// is null; a null set counts as empty.
int GfxGetFontMeanWidth(const GfxBitmap* strip, const char* characterSet);

// Fixed-pitch measure: bytes in text × (maxWidth + spacing), at most INT_MAX.
int GfxTextWidth(const GfxFont* font, const char* text);

// Draws text on the screen with its top-left pixel at (x, y): each byte's
// glyph, then the gap, advancing by the glyph's own width plus spacing.
void GfxDrawText(const GfxFont* font, int x, int y, const char* text);
