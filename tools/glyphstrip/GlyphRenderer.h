// One font file at one pixel size, rendering characters as coverage maps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct RenderedGlyph {
    int advance = 0;  // pen movement in whole pixels
    int left = 0;     // ink's left edge from the pen
    int top = 0;      // ink's top row above the baseline
    int width = 0;    // of the coverage map
    int height = 0;
    std::vector<std::uint8_t> coverage; // width × height, 0 … 255, rows top first
};

class GlyphRenderer {
public:
    // Opens fontFile (any format FreeType reads) at pixelSize pixels per em.
    // monochrome renders without anti-aliasing. Check Error() afterwards.
    GlyphRenderer(const std::string& fontFile, int pixelSize, bool monochrome);
    ~GlyphRenderer();
    GlyphRenderer(const GlyphRenderer&) = delete;
    GlyphRenderer& operator=(const GlyphRenderer&) = delete;

    // Empty while the font is usable; otherwise why not.
    const std::string& Error() const { return m_error; }

    // The font's own line: rows above and below the baseline.
    int Ascender() const { return m_ascender; }
    int Descender() const { return m_descender; }

    // False, with Error() set, when the font has no glyph for the character
    // or it cannot be rendered.
    bool Render(char32_t character, RenderedGlyph& glyph);

private:
    struct FreeType;
    std::unique_ptr<FreeType> m_freeType;
    bool m_monochrome = false;
    int m_ascender = 0;
    int m_descender = 0;
    std::string m_error;
};
