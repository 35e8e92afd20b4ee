#include "PngRowFilters.h"

#include "Decoder.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit::png {

namespace {

std::uint8_t paethPredictor(int left, int above, int upperLeft)
{
    int towardsLeft = above - upperLeft; // |p - left| before abs
    int towardsAbove = left - upperLeft; // |p - above| before abs
    int distanceLeft = towardsLeft < 0 ? -towardsLeft : towardsLeft;
    int distanceAbove = towardsAbove < 0 ? -towardsAbove : towardsAbove;
    int sum = towardsLeft + towardsAbove;
    int distanceUpperLeft = sum < 0 ? -sum : sum;
    if (distanceLeft <= distanceAbove && distanceLeft <= distanceUpperLeft)
        return std::uint8_t(left);
    return std::uint8_t(distanceAbove <= distanceUpperLeft ? above : upperLeft);
}

void unpaethScalar(std::uint8_t* row, const std::uint8_t* prior, std::size_t length, std::size_t pixelBytes)
{
    for (std::size_t i = 0; i < pixelBytes && i < length; ++i)
        row[i] = std::uint8_t(row[i] + prior[i]);
    for (std::size_t i = pixelBytes; i < length; ++i)
        row[i] = std::uint8_t(row[i] + paethPredictor(row[i - pixelBytes], prior[i], prior[i - pixelBytes]));
}

#if defined(__SSE2__)
// Paeth for pictures of 3 or 4 bytes a pixel, one pixel at a time in 16-bit
// lanes: each pixel depends on the one before it, so the gain is in doing
// the channels together and without branches.
template <std::size_t PixelBytes>
void unpaethPixels(std::uint8_t* row, const std::uint8_t* prior, std::size_t length)
{
    static_assert(PixelBytes == 3 || PixelBytes == 4);
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](const std::uint8_t* at, std::size_t i) {
        std::uint32_t word = 0;
        // The last pixel of a 3-byte row has no fourth byte after it.
        if (PixelBytes == 4 || i + 4 <= length)
            std::memcpy(&word, at, 4);
        else
            std::memcpy(&word, at, 3);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero);
    };
    auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i left = zero;
    __m128i upperLeft = zero;
    for (std::size_t i = 0; i + PixelBytes <= length; i += PixelBytes) {
        __m128i above = load(prior + i, i);
        __m128i filtered = load(row + i, i);
        __m128i towardsLeft = _mm_sub_epi16(above, upperLeft);
        __m128i towardsAbove = _mm_sub_epi16(left, upperLeft);
        __m128i distanceUpperLeft = absolute(_mm_add_epi16(towardsLeft, towardsAbove));
        __m128i distanceLeft = absolute(towardsLeft);
        __m128i distanceAbove = absolute(towardsAbove);
        __m128i smallest = _mm_min_epi16(distanceUpperLeft, _mm_min_epi16(distanceLeft, distanceAbove));
        __m128i pickLeft = _mm_cmpeq_epi16(smallest, distanceLeft);
        __m128i pickAbove = _mm_cmpeq_epi16(smallest, distanceAbove);
        __m128i aboveOrCorner = _mm_or_si128(_mm_and_si128(pickAbove, above), _mm_andnot_si128(pickAbove, upperLeft));
        __m128i predicted = _mm_or_si128(_mm_and_si128(pickLeft, left), _mm_andnot_si128(pickLeft, aboveOrCorner));
        left = _mm_and_si128(_mm_add_epi16(filtered, predicted), _mm_set1_epi16(0xFF));
        std::uint32_t word = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(left, left)));
        std::memcpy(row + i, &word, PixelBytes);
        upperLeft = above;
    }
}
#endif

void unpaeth(std::uint8_t* row, const std::uint8_t* prior, std::size_t length, std::size_t pixelBytes)
{
#if defined(__SSE2__)
    if (pixelBytes == 3 && length % 3 == 0)
        return unpaethPixels<3>(row, prior, length);
    if (pixelBytes == 4 && length % 4 == 0)
        return unpaethPixels<4>(row, prior, length);
#endif
    unpaethScalar(row, prior, length, pixelBytes);
}

std::uint32_t be16(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) << 8 | at[1];
}

void convertRgb8(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width, const std::uint32_t*, int)
{
    for (std::uint32_t x = 0; x < width; ++x, row += 3)
        out[x] = packRgb(row[0], row[1], row[2]);
}

void convertRgba8(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width, const std::uint32_t*, int)
{
    for (std::uint32_t x = 0; x < width; ++x, row += 4)
        out[x] = packRgb(row[0], row[1], row[2]);
}

template <std::size_t Step>
void convertRgb16(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width, const std::uint32_t*, int)
{
    for (std::uint32_t x = 0; x < width; ++x, row += Step)
        out[x] = packRgb(scale16to8(be16(row)), scale16to8(be16(row + 2)), scale16to8(be16(row + 4)));
}

template <std::size_t Step>
void convertGrey16(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width, const std::uint32_t*, int)
{
    for (std::uint32_t x = 0; x < width; ++x, row += Step) {
        std::uint32_t grey = scale16to8(be16(row));
        out[x] = packRgb(grey, grey, grey);
    }
}

// Grey levels and palette indices of 8 bits; Step 2 skips a grey picture's alpha.
template <std::size_t Step>
void convertIndexed8(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width, const std::uint32_t* table, int)
{
    for (std::uint32_t x = 0; x < width; ++x, row += Step)
        out[x] = table[*row];
}

// Grey levels and palette indices of 1, 2 or 4 bits, the leftmost pixel in the
// high bits of its byte.
void convertIndexedPacked(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width, const std::uint32_t* table,
                          int depth)
{
    const unsigned mask = (1u << depth) - 1;
    const int perByte = 8 / depth;
    std::uint32_t x = 0;
    for (; x < width; ++row) {
        for (int shift = 8 - depth, n = 0; n < perByte && x < width; shift -= depth, ++n)
            out[x++] = table[(*row >> shift) & mask];
    }
}

bool validDepth(int colourType, int depth)
{
    switch (colourType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

int channels(int colourType)
{
    switch (colourType) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

} // namespace

bool unfilterRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                 std::size_t pixelBytes)
{
    switch (filter) {
    case 0: // none
        return true;
    case 1: // sub
        for (std::size_t i = pixelBytes; i < length; ++i)
            row[i] = std::uint8_t(row[i] + row[i - pixelBytes]);
        return true;
    case 2: // up
        for (std::size_t i = 0; i < length; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        return true;
    case 3: // average
        for (std::size_t i = 0; i < pixelBytes && i < length; ++i)
            row[i] = std::uint8_t(row[i] + (prior[i] >> 1));
        for (std::size_t i = pixelBytes; i < length; ++i)
            row[i] = std::uint8_t(row[i] + ((row[i - pixelBytes] + prior[i]) >> 1));
        return true;
    case 4:
        unpaeth(row, prior, length, pixelBytes);
        return true;
    default:
        return false;
    }
}

std::size_t rowBytes(const SampleLayout& layout, std::uint32_t width)
{
    if (!validDepth(layout.colourType, layout.depth))
        return 0;
    std::uint64_t bits = std::uint64_t(width) * std::uint64_t(channels(layout.colourType)) * std::uint64_t(layout.depth);
    return std::size_t((bits + 7) / 8);
}

std::size_t filterPixelBytes(const SampleLayout& layout)
{
    std::size_t bits = std::size_t(channels(layout.colourType)) * std::size_t(layout.depth);
    return bits < 8 ? 1 : bits / 8;
}

bool RowConverter::setLayout(const SampleLayout& layout)
{
    if (!validDepth(layout.colourType, layout.depth))
        return false;
    m_depth = layout.depth;
    if (layout.colourType == 3) {
        m_table = layout.palette;
    } else if (layout.depth <= 8) {
        // Grey levels spread over 0-255 by repeating their bits, as libpng does.
        const unsigned top = (1u << layout.depth) - 1;
        for (unsigned level = 0; level <= top; ++level) {
            unsigned grey = level * 255 / top;
            m_table[level] = packRgb(grey, grey, grey);
        }
    }
    const bool sixteen = layout.depth == 16;
    switch (layout.colourType) {
    case 0:
        m_convert = sixteen ? convertGrey16<2> : layout.depth == 8 ? convertIndexed8<1> : convertIndexedPacked;
        break;
    case 3:
        m_convert = layout.depth == 8 ? convertIndexed8<1> : convertIndexedPacked;
        break;
    case 4:
        m_convert = sixteen ? convertGrey16<4> : convertIndexed8<2>;
        break;
    case 2:
        m_convert = sixteen ? convertRgb16<6> : convertRgb8;
        break;
    case 6:
        m_convert = sixteen ? convertRgb16<8> : convertRgba8;
        break;
    }
    return true;
}

void RowConverter::convert(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width) const
{
    m_convert(row, out, width, m_table.data(), m_depth);
}

} // namespace kit::png
