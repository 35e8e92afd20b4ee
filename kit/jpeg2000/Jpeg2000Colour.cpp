/*
 * Turns the decoded integer samples of one horizontal band into packed RGB words or 3-byte RGB.
 * The free functions wrap the image and its area in a short-lived reader, pick a writer by layout,
 * and the writer walks the target row by row. Rows are counted from the top of the whole image
 * area, so the reader translates them into the band's own buffers. Grey and RGB samples are scaled
 * directly; the YCC layouts are converted at luma precision first and scaled afterwards, and CMYK
 * goes straight to 8 bits. The layout must have been chosen for the components as decoded, because
 * sizes are not checked again while writing.
 */
#include "Jpeg2000Colour.h"

#include <array>

namespace kit::jpeg2000 {

// Each product sum is cut towards zero before it meets the luma, so rounding it instead would
// shift some results by one. With offset 128, upb 255, y 100, cb 128 and cr 228, the centred
// chroma is 0 and 100: r = 100 + 140 = 240, g = 100 - 71 = 29, b = 100.
YccSample syccToRgb(int offset, int upb, int y, int cb, int cr)
{
    cb -= offset;
    cr -= offset;
    const int r = y + int(1.402 * double(float(cr)));
    const int g = y - int(0.344 * double(float(cb)) + 0.714 * double(float(cr)));
    const int b = y + int(1.772 * double(float(cb)));
    return {std::clamp(r, 0, upb), std::clamp(g, 0, upb), std::clamp(b, 0, upb)};
}

// Signed chroma is already centred on zero, so flip is taken off an unsigned component alone, and
// each component is judged by its own sign. Adding 0.5 before the cut rounds positive results to
// the nearest integer; negative ones end at 0 through the clamp.
YccSample esyccToRgb(int flip, int maxValue, bool cbSigned, bool crSigned, int y, int cb, int cr)
{
    if (!cbSigned)
        cb -= flip;
    if (!crSigned)
        cr -= flip;
    const float fy = float(y), fcb = float(cb), fcr = float(cr);
    const int r = int(fy - 0.0000368f * fcb + 1.40199f * fcr + 0.5f);
    const int g = int(1.0003f * fy - 0.344125f * fcb - 0.7141128f * fcr + 0.5f);
    const int b = int(0.999823f * fy + 1.77204f * fcb - 0.000008f * fcr + 0.5f);
    return {std::clamp(r, 0, maxValue), std::clamp(g, 0, maxValue), std::clamp(b, 0, maxValue)};
}

namespace {

// The rows of one decoded band, read component by component.
class BandComponents {
public:
    BandComponents(const opj_image_t& image, const Area& area) : m_image(image), m_area(area) {}

    // Row y of component i, counted from the image area's top, in the decoded band.
    const OPJ_INT32* componentRow(OPJ_UINT32 i, std::uint32_t y) const
    {
        const opj_image_comp_t& c = m_image.comps[i];
        // The row is first placed on the component's own grid, then made relative to the band's
        // first row. With an area starting at 0, dy 2 and a band from reference row 64, c.y0 is
        // 32, so component row 40 is buffer row 8. The row must lie in the band: nothing here
        // checks it.
        return c.data + (std::size_t(y) + ceilDiv(m_area.y0, c.dy) - c.y0) * c.w;
    }

    // The chroma row a picture row takes, within the chroma's whole height.
    std::uint32_t clampedChromaRow(std::int64_t row) const
    {
        const opj_image_comp_t& cb = m_image.comps[1];
        // The height comes from the image area and not from the band's buffer, since the row stays
        // relative to the area's top, as componentRow() expects. It must be at least 1, or the
        // clamp's upper bound would fall below its lower one.
        const std::uint64_t wholeHeight = ceilDiv(m_area.y1, cb.dy) - ceilDiv(m_area.y0, cb.dy);
        return std::uint32_t(std::clamp<std::int64_t>(row, 0, std::int64_t(wholeHeight) - 1));
    }

    // At any precision but 8 this fills a lookup table, 65536 entries for 16 bits, so the writers
    // build their scales once, ahead of the pixel loops.
    static SampleScale scaleOf(const opj_image_comp_t& c) { return SampleScale(c.prec, c.sgnd != 0); }

    // Three unsigned 8-bit components, which OpenJPEG has already clamped to 0..255.
    static bool plainEightBits(const opj_image_comp_t* c)
    {
        // The sign matters as well as the precision: signed 8-bit samples need half their range
        // added before they can serve as bytes.
        return c[0].prec == 8 && c[1].prec == 8 && c[2].prec == 8 && !c[0].sgnd && !c[1].sgnd && !c[2].sgnd;
    }

    void writeGrey(const PixelTarget& target, std::uint32_t first) const
    {
        const std::uint32_t width = target.width;
        const SampleScale scale = scaleOf(m_image.comps[0]);
        for (std::uint32_t k = 0; k < target.height; ++k) {
            // k counts rows of the target and y rows of the picture; they differ by first whenever
            // the band or strip does not start at the top.
            const std::uint32_t y = first + k;
            const OPJ_INT32* in = componentRow(0, y);
            std::uint32_t* out = target.row(k);
            // The multiplication copies the 8-bit value into the three low bytes: 0x80 becomes
            // 0x808080.
            for (std::uint32_t x = 0; x < width; ++x)
                out[x] = scale(in[x]) * 0x010101u;
        }
    }

    void writeRgb(const PixelTarget& target, std::uint32_t first) const
    {
        const std::uint32_t width = target.width;
        const opj_image_comp_t* c = m_image.comps;
        const bool plain = plainEightBits(c);
        // Samples that are bytes already skip the table and the clamp. The masks keep a value from
        // spilling into its neighbour's bits.
        if (plain) {
            for (std::uint32_t k = 0; k < target.height; ++k) {
                const std::uint32_t y = first + k;
                const OPJ_INT32* r = componentRow(0, y);
                const OPJ_INT32* g = componentRow(1, y);
                const OPJ_INT32* b = componentRow(2, y);
                std::uint32_t* out = target.row(k);
                for (std::uint32_t x = 0; x < width; ++x)
                    out[x] = packRgb(std::uint32_t(r[x]) & 0xFF, std::uint32_t(g[x]) & 0xFF,
                                     std::uint32_t(b[x]) & 0xFF);
            }
            return;
        }
        const SampleScale red = scaleOf(c[0]), green = scaleOf(c[1]), blue = scaleOf(c[2]);
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const OPJ_INT32* r = componentRow(0, y);
            const OPJ_INT32* g = componentRow(1, y);
            const OPJ_INT32* b = componentRow(2, y);
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < width; ++x)
                out[x] = packRgb(red(r[x]), green(g[x]), blue(b[x]));
        }
    }

    // out runs on across rows without padding, so the buffer needs width x rows x 3 bytes.
    void writeGreyBytes(std::uint8_t* out, std::uint32_t width, std::uint32_t rows, std::uint32_t first) const
    {
        const SampleScale scale = scaleOf(m_image.comps[0]);
        for (std::uint32_t k = 0; k < rows; ++k) {
            const OPJ_INT32* in = componentRow(0, first + k);
            for (std::uint32_t x = 0; x < width; ++x, out += 3)
                out[0] = out[1] = out[2] = std::uint8_t(scale(in[x]));
        }
    }

    void writeRgbBytes(std::uint8_t* out, std::uint32_t width, std::uint32_t rows, std::uint32_t first) const
    {
        const opj_image_comp_t* c = m_image.comps;
        const bool plain = plainEightBits(c);
        // For plain samples these scales go unused and cost little, as 8 bits need no table.
        const SampleScale red = scaleOf(c[0]), green = scaleOf(c[1]), blue = scaleOf(c[2]);
        for (std::uint32_t k = 0; k < rows; ++k) {
            const OPJ_INT32* r = componentRow(0, first + k);
            const OPJ_INT32* g = componentRow(1, first + k);
            const OPJ_INT32* b = componentRow(2, first + k);
            if (plain) {
                for (std::uint32_t x = 0; x < width; ++x, out += 3) {
                    out[0] = std::uint8_t(r[x]);
                    out[1] = std::uint8_t(g[x]);
                    out[2] = std::uint8_t(b[x]);
                }
            } else {
                for (std::uint32_t x = 0; x < width; ++x, out += 3) {
                    out[0] = std::uint8_t(red(r[x]));
                    out[1] = std::uint8_t(green(g[x]));
                    out[2] = std::uint8_t(blue(b[x]));
                }
            }
        }
    }

    // The converted samples have the luma's precision and are unsigned.
    SampleScale convertedScale() const { return SampleScale(m_image.comps[0].prec, false); }

    // Which chroma sample opj_decompress pairs with each pixel. It walks the
    // columns two by two from the image area's first even column, and for
    // 4:2:0 the rows two by two from its first even row. Where the area starts
    // at an odd column, the first pixel of each row (of the upper row of each
    // pair, for 4:2:0) gets no chroma (Cb = Cr = 0) and that of a lower row
    // the pair's first sample; where it starts at an odd row, the whole first
    // row gets no chroma. A last unpaired row is walked like an upper one.
    static constexpr std::int64_t kNoChroma = -1;

    struct ChromaRow {
        std::int64_t row = kNoChroma; // kNoChroma: the row gets no chroma at all
        bool lower = false;           // the lower row of a pair
    };

    // With an area starting at odd row 1 and dy 2, picture row 0 gets no chroma, rows 1 and 2 are
    // the upper and lower row of chroma row 0, and row 3 is the upper row of chroma row 1.
    ChromaRow chromaRowOf(std::uint32_t y) const
    {
        // Chroma at full height has no row pairs, so each row counts as an upper one.
        if (m_image.comps[1].dy == 1)
            return {std::int64_t(y)};
        const std::uint32_t offsetY = m_area.y0 & 1u;
        if (y < offsetY)
            return {};
        return {std::int64_t((y - offsetY) / 2), (y - offsetY) % 2 == 1};
    }

    // Builds the chroma index for each pixel of a row. With an area starting at column 1, dx 2 and
    // width 5, the result is none, 0, 0, 1, 1 for an upper row and 0, 0, 0, 1, 1 for a lower one.
    std::vector<std::int64_t> chromaColumns(bool lower, std::uint32_t width) const
    {
        const opj_image_comp_t& cb = m_image.comps[1];
        std::vector<std::int64_t> columns(width);
        // Chroma at full width has a sample for each pixel, so an odd start shifts nothing.
        const std::uint32_t offsetX = cb.dx == 2 ? m_area.x0 & 1u : 0u;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::int64_t column = x < offsetX ? 0 : std::int64_t((x - offsetX) / cb.dx);
            columns[x] = std::min<std::int64_t>(column, std::int64_t(cb.w) - 1);
        }
        if (offsetX && !lower)
            columns[0] = kNoChroma;
        return columns;
    }

    void writeSycc(const PixelTarget& target, std::uint32_t first) const
    {
        const std::uint32_t width = target.width;
        const opj_image_t& image = m_image;
        const int precision = int(image.comps[0].prec);
        // At 8 bits the chroma centre is 128 and the largest value 255. Both follow from the
        // luma's precision, which is applied to the chroma too.
        const int offset = 1 << (precision - 1);
        const int upb = (1 << precision) - 1;
        const SampleScale scale = convertedScale();
        // The two lists differ at most in their first entry, so they are made once and picked per
        // row.
        const std::vector<std::int64_t> upperColumns = chromaColumns(false, width);
        const std::vector<std::int64_t> lowerColumns = chromaColumns(true, width);
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const ChromaRow chroma = chromaRowOf(y);
            const OPJ_INT32* luma = componentRow(0, y);
            // A row without chroma reads none (its row may lie in another band).
            const bool none = chroma.row == kNoChroma;
            const OPJ_INT32* blue = none ? nullptr : componentRow(1, clampedChromaRow(chroma.row));
            const OPJ_INT32* red = none ? nullptr : componentRow(2, clampedChromaRow(chroma.row));
            const std::vector<std::int64_t>& columns = chroma.lower ? lowerColumns : upperColumns;
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::int64_t cx = none ? kNoChroma : columns[x];
                // Missing chroma goes in as raw 0, not as the neutral centre, so the offset is
                // still subtracted. At 8 bits, luma 100 then gives r = 0, g = 235, b = 0, not
                // grey.
                const YccSample s = cx == kNoChroma ? syccToRgb(offset, upb, luma[x], 0, 0)
                                                    : syccToRgb(offset, upb, luma[x], blue[cx], red[cx]);
                out[x] = packRgb(scale(s.r), scale(s.g), scale(s.b));
            }
        }
    }

    void writeEsycc(const PixelTarget& target, std::uint32_t first) const
    {
        const std::uint32_t width = target.width;
        const opj_image_comp_t* c = m_image.comps;
        const int precision = int(c[0].prec);
        const int flip = 1 << (precision - 1);
        const int maxValue = (1 << precision) - 1;
        const SampleScale scale = convertedScale();
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const OPJ_INT32* luma = componentRow(0, y);
            // This layout has its chroma on the luma's grid, so one row number and one column
            // serve the three components.
            const OPJ_INT32* blue = componentRow(1, y);
            const OPJ_INT32* red = componentRow(2, y);
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < width; ++x) {
                const YccSample s = esyccToRgb(flip, maxValue, c[1].sgnd != 0, c[2].sgnd != 0, luma[x], blue[x],
                                               red[x]);
                out[x] = packRgb(scale(s.r), scale(s.g), scale(s.b));
            }
        }
    }

    // Ink amounts inverted and multiplied, in single precision, to 8 bits.
    void writeCmyk(const PixelTarget& target, std::uint32_t first) const
    {
        const std::uint32_t width = target.width;
        const opj_image_comp_t* c = m_image.comps;
        std::array<float, 4> step;
        // Each ink is normalised by its own precision, so the four components may differ in depth.
        for (std::size_t i = 0; i < 4; ++i)
            step[i] = 1.0f / float((1 << c[i].prec) - 1);
        auto channel = [](float ink, float black) {
            // The product is cut, not rounded: at 8 bits, cyan 100 and black 100 give about 94.2,
            // hence 94. No ink at all gives 255.
            return std::uint32_t(std::clamp(int(255.0f * ink * black), 0, 255));
        };
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const OPJ_INT32* cyan = componentRow(0, y);
            const OPJ_INT32* magenta = componentRow(1, y);
            const OPJ_INT32* yellow = componentRow(2, y);
            const OPJ_INT32* black = componentRow(3, y);
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < width; ++x) {
                // Inside this loop k is the share of light the black ink leaves, hiding the row
                // counter; the row pointers are taken before it.
                const float k = 1.0f - float(black[x]) * step[3];
                out[x] = packRgb(channel(1.0f - float(cyan[x]) * step[0], k),
                                 channel(1.0f - float(magenta[x]) * step[1], k),
                                 channel(1.0f - float(yellow[x]) * step[2], k));
            }
        }
    }

private:
    // Held by reference, so the image must stay alive and undisturbed while this object is used.
    const opj_image_t& m_image;
    // The area of the whole picture, even when a single band is decoded; the band's place comes
    // from each component's own y0.
    Area m_area;
};

} // namespace

void writePixels(const opj_image_t& image, Layout layout, const Area& area, const PixelTarget& out, std::uint32_t first)
{
    const BandComponents band(image, area);
    switch (layout) {
    case Layout::Grey: band.writeGrey(out, first); break;
    case Layout::Rgb: band.writeRgb(out, first); break;
    case Layout::Sycc: band.writeSycc(out, first); break;
    case Layout::Esycc: band.writeEsycc(out, first); break;
    case Layout::Cmyk: band.writeCmyk(out, first); break;
    }
}

bool writesRgbBytes(Layout layout)
{
    return layout == Layout::Grey || layout == Layout::Rgb;
}

void writeRgbBytes(const opj_image_t& image, Layout layout, const Area& area, std::uint8_t* out, std::uint32_t width,
                   std::uint32_t rows, std::uint32_t first)
{
    const BandComponents band(image, area);
    // Whatever is not grey is written as RGB, so callers must ask writesRgbBytes() first: a YCC
    // picture would come out unconverted.
    if (layout == Layout::Grey)
        band.writeGreyBytes(out, width, rows, first);
    else
        band.writeRgbBytes(out, width, rows, first);
}

bool chromaInBand(const opj_image_t& image, const Area& area, std::uint32_t bandStart, std::uint32_t first,
                  std::uint32_t end)
{
    const BandComponents band(image, area);
    const opj_image_comp_t& cb = image.comps[1];
    // The band's first chroma row, counted from the area's top. With area.y0 1, bandStart 64 and
    // dy 2 it is 32 - 1 = 31, the row that picture row 63 pairs with.
    const std::int64_t top = std::int64_t(ceilDiv(bandStart, cb.dy) - ceilDiv(area.y0, cb.dy));
    // The chroma row never falls as y rises, so testing both ends covers the rows between. The
    // range must not be empty, because end - 1 is read as a row.
    for (std::uint32_t y : {first, end - 1}) {
        const BandComponents::ChromaRow chroma = band.chromaRowOf(y);
        if (chroma.row == BandComponents::kNoChroma)
            continue;
        const std::int64_t row = band.clampedChromaRow(chroma.row);
        // Cb's height stands for Cr's too, which relies on both having the same grid.
        if (row < top || row >= top + std::int64_t(cb.h))
            return false;
    }
    return true;
}

} // namespace kit::jpeg2000
