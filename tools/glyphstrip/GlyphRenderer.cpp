/*
 * Wraps one FreeType face and turns its glyphs into 8-bit coverage maps. The constructor opens the
 * library, then the face, then sets the size, and stops at the first failure with m_error set.
 * Render needs all three steps to have succeeded, and it reports its own failures through the same
 * m_error.
 */
#include "GlyphRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

struct GlyphRenderer::FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Either handle may still be null after a failed constructor; the face goes first because it
    // belongs to the library.
    ~FreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

namespace {

std::string describe(char32_t character)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", unsigned(character));
    return text;
}

// 26.6 fixed point to whole pixels, rounding up for ascent and descent so
// that no row of the font's line is lost.
int ceilPixels(FT_Pos value)
{
    // 64 units are one pixel: 64 gives 127 >> 6 = 1, and 65 gives 128 >> 6 = 2.
    return int((value + 63) >> 6);
}

} // namespace

GlyphRenderer::GlyphRenderer(const std::string& fontFile, int pixelSize, bool monochrome)
    : m_freeType(std::make_unique<FreeType>())
    , m_monochrome(monochrome)
{
    if (FT_Init_FreeType(&m_freeType->library) != 0) {
        m_error = "FreeType cannot start";
        return;
    }
    if (FT_New_Face(m_freeType->library, fontFile.c_str(), 0, &m_freeType->face) != 0) {
        m_error = fontFile + ": not a font file FreeType can read";
        return;
    }
    if (FT_Set_Pixel_Sizes(m_freeType->face, 0, FT_UInt(pixelSize)) != 0) {
        m_error = fontFile + ": no size of " + std::to_string(pixelSize) + " pixels";
        return;
    }
    const FT_Size_Metrics& metrics = m_freeType->face->size->metrics;
    m_ascender = ceilPixels(metrics.ascender);
    // FreeType counts below the baseline as negative, so the sign is turned before rounding up:
    // -200 becomes 263 >> 6 = 4 rows.
    m_descender = ceilPixels(-metrics.descender);
}

// Defined here because unique_ptr can delete FreeType only where the struct is complete.
GlyphRenderer::~GlyphRenderer() = default;

bool GlyphRenderer::Render(char32_t character, RenderedGlyph& glyph)
{
    FT_Face face = m_freeType->face;
    const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(character));
    if (index == 0) {
        m_error = "the font has no glyph for " + describe(character);
        return false;
    }
    const FT_Int32 flags = FT_LOAD_RENDER | (m_monochrome ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(face, index, flags) != 0) {
        m_error = "cannot render " + describe(character);
        return false;
    }
    // The slot belongs to the face and the next load overwrites it, so everything needed is copied
    // into glyph.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.rows != 0) {
        m_error = describe(character) + " renders in a pixel mode other than grey or one bit";
        return false;
    }
    // Rounds to the nearest pixel: 95 gives 1, 96 gives 2.
    glyph.advance = int((slot->advance.x + 32) >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int(bitmap.width);
    glyph.height = int(bitmap.rows);
    glyph.coverage.assign(std::size_t(glyph.width) * std::size_t(glyph.height), 0);
    // Scales the bitmap's own grey range to 0 … 255; with 256 greys the divisor is 255 and values
    // stay as they are.
    const int grey = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
    for (int y = 0; y < glyph.height; ++y) {
        // A negative pitch means the rows are stored bottom first.
        const long pitch = bitmap.pitch;
        const unsigned char* row = pitch >= 0 ? bitmap.buffer + long(y) * pitch
                                              : bitmap.buffer + long(glyph.height - 1 - y) * -pitch;
        for (int x = 0; x < glyph.width; ++x) {
            int value;
            // One-bit rows hold eight pixels a byte, leftmost in the highest bit: x = 10 reads bit
            // 5 of row[1].
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                value = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            else
                value = row[x] * 255 / grey;
            glyph.coverage[std::size_t(y) * std::size_t(glyph.width) + std::size_t(x)] = std::uint8_t(value);
        }
    }
    return true;
}
