// From OpenJPEG's decoded components to pixel words: the samples scaled to
// 8 bits, the YCC and CMYK conversions, and the chroma sample each pixel
// pairs with. The arithmetic is that of opj_decompress, so that our pixels
// are those of the reference tool.
#pragma once

#include "Jpeg2000Grid.h"

#include "kit/Decoder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <openjpeg.h>

namespace kit::jpeg2000 {

// How the decoded components become pixels.
enum class Layout {
    Grey,  // component 0
    Rgb,   // components 0, 1, 2 on one grid
    Sycc,  // luma and two chroma components, the chroma possibly halved across or both ways
    Esycc, // luma and two chroma components on one grid
    Cmyk,  // components 0 to 3 on one grid
};

// Samples of one component scaled to 8 bits: the signed ones offset by half
// their range first, then v × 255 / (2^p − 1) rounded, which for 16 bits is
// (v × 255 + 32767) / 65535. Out-of-range values are clamped.
class SampleScale {
public:
    SampleScale(std::uint32_t precision, bool isSigned)
        : m_max((std::int64_t(1) << precision) - 1), m_offset(isSigned ? std::int64_t(1) << (precision - 1) : 0)
    {
        if (precision != 8) {
            m_table.resize(std::size_t(m_max) + 1);
            for (std::int64_t v = 0; v <= m_max; ++v)
                m_table[std::size_t(v)] = std::uint8_t((v * 255 + m_max / 2) / m_max);
        }
    }

    std::uint32_t operator()(std::int32_t sample) const
    {
        const std::int64_t v = std::clamp<std::int64_t>(std::int64_t(sample) + m_offset, 0, m_max);
        return m_table.empty() ? std::uint32_t(v) : m_table[std::size_t(v)];
    }

private:
    std::int64_t m_max;
    std::int64_t m_offset;
    std::vector<std::uint8_t> m_table; // empty for 8 bits, which need no scaling
};

// The conversions opj_decompress applies before it writes a picture, with the
// same arithmetic.
struct YccSample {
    int r, g, b;
};

// sYCC (IEC 61966-2-1 Amendment 1): chroma centred on 2^(p−1), truncated products.
YccSample syccToRgb(int offset, int upb, int y, int cb, int cr);

// e-sYCC: single-precision arithmetic, rounded.
YccSample esyccToRgb(int flip, int maxValue, bool cbSigned, bool crSigned, int y, int cb, int cr);

// Writes the decoded band of image (the image area area, on the reference
// grid) as layout says: picture rows from first on, out.height of them, each
// out.width pixels, into out's rows from its first. The components must have
// the sizes and places the layout was chosen for.
void writePixels(const opj_image_t& image, Layout layout, const Area& area, const PixelTarget& out,
                 std::uint32_t first);

// Whether layout's pixels can be written as 3-byte RGB (grey and RGB: each
// sample scaled on its own), which a row sink takes as they are.
bool writesRgbBytes(Layout layout);

// Writes the decoded band's picture rows first to first + rows - 1 as 3-byte
// RGB, width pixels each, back to back into out; for the layouts
// writesRgbBytes() accepts, the same colours as writePixels().
void writeRgbBytes(const opj_image_t& image, Layout layout, const Area& area, std::uint8_t* out, std::uint32_t width,
                   std::uint32_t rows, std::uint32_t first);

// Whether every chroma row that the picture rows first to end - 1 pair with
// was decoded along with them, the band having been decoded from reference
// row bandStart: bands start on even rows, so they always are.
bool chromaInBand(const opj_image_t& image, const Area& area, std::uint32_t bandStart, std::uint32_t first,
                  std::uint32_t end);

} // namespace kit::jpeg2000
