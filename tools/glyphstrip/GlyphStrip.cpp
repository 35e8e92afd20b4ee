#include "GlyphStrip.h"

#include <algorithm>
#include <climits>

namespace {

// The widest picture the raw image format can hold.
constexpr long long kMaxStripWidth = 65535;

struct Cell {
    int start = 0; // first column, relative to the pen
    int width = 0;
};

// The glyph's advance, widened to any ink left or right of it; at least one
// column, so that a character without advance or ink still has its run.
Cell cellOf(const RenderedGlyph& glyph)
{
    const int start = std::min(0, glyph.left);
    const int end = std::max({glyph.advance, glyph.left + glyph.width, start + 1});
    return Cell{start, end - start};
}

} // namespace

Rgb cellColour(Rgb background)
{
    Rgb cell = background;
    cell.blue = background.blue < 255 ? std::uint8_t(background.blue + 1) : std::uint8_t(254);
    return cell;
}

RgbImage layOutGlyphStrip(const std::vector<RenderedGlyph>& glyphs, int ascender, int descender,
                          const GlyphStripStyle& style, std::vector<int>& cellWidths, std::string& error)
{
    // The line reaches as high and as low as the font says, or the ink does.
    int above = std::max(ascender, 0), below = std::max(descender, 0);
    long long width = 1;
    std::vector<Cell> cells;
    for (const RenderedGlyph& glyph : glyphs) {
        above = std::max(above, glyph.top);
        below = std::max(below, glyph.height - glyph.top);
        cells.push_back(cellOf(glyph));
        width += cells.back().width + 1;
        if (width > kMaxStripWidth) {
            error = "the strip would be wider than 65535 pixels: use fewer characters or a smaller size";
            return {};
        }
    }
    const long long height = (long long)above + below;
    if (height <= 0 || height > kMaxStripWidth) {
        error = "the font's line has no usable height";
        return {};
    }

    const Rgb cellBackground = cellColour(style.background);
    RgbImage strip(int(width), int(height), style.background);
    cellWidths.clear();
    int x = 1;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const RenderedGlyph& glyph = glyphs[i];
        const Cell cell = cells[i];
        for (int l = 0; l < cell.width; ++l)
            for (int m = 0; m < strip.height; ++m)
                strip.at(x + l, m) = cellBackground;
        // The pen stands at column x − cell.start; the baseline at row above.
        const int inkX = x - cell.start + glyph.left;
        const int inkY = above - glyph.top;
        for (int m = 0; m < glyph.height; ++m)
            for (int l = 0; l < glyph.width; ++l) {
                const int t = glyph.coverage[std::size_t(m) * std::size_t(glyph.width) + std::size_t(l)];
                if (t != 0)
                    strip.at(inkX + l, inkY + m) = blend(cellBackground, style.ink, t);
            }
        cellWidths.push_back(cell.width);
        x += cell.width + 1;
    }

    // Ink blended onto the cell could in principle meet the background colour
    // exactly; then a column would split the glyph. Check what the cutter will see.
    if (findGlyphRuns(strip) != cellWidths) {
        error = "the ink colour is too close to the background: the glyphs cannot be told apart";
        return {};
    }
    return strip;
}

std::vector<int> findGlyphRuns(const RgbImage& strip)
{
    std::vector<int> runs;
    if (strip.width <= 0 || strip.height <= 0)
        return runs;
    const Rgb background = strip.at(0, 0);
    int runStart = -1;
    for (int x = 0; x <= strip.width; ++x) {
        bool ink = false;
        for (int y = 0; x < strip.width && y < strip.height && !ink; ++y)
            ink = !(strip.at(x, y) == background);
        if (ink && runStart < 0)
            runStart = x;
        else if (!ink && runStart >= 0) {
            runs.push_back(x - runStart);
            runStart = -1;
        }
    }
    return runs;
}
