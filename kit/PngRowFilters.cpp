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
// Paeth for pictures of 3 or 4 bytes a pixel, a pixel's channels together in
// 16-bit lanes and without branches. Each pixel depends on the one before it.
__m128i absolute(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// The unfiltered pixel from the filtered one and its three neighbours.
__m128i paethStep(__m128i left, __m128i above, __m128i upperLeft, __m128i filtered)
{
    __m128i towardsLeft = _mm_sub_epi16(above, upperLeft); // p - left
    __m128i towardsAbove = _mm_sub_epi16(left, upperLeft); // p - above
    __m128i distanceUpperLeft = absolute(_mm_add_epi16(towardsLeft, towardsAbove));
    __m128i distanceLeft = absolute(towardsLeft);
    __m128i distanceAbove = absolute(towardsAbove);
    __m128i smallest = _mm_min_epi16(distanceUpperLeft, _mm_min_epi16(distanceLeft, distanceAbove));
    __m128i pickLeft = _mm_cmpeq_epi16(smallest, distanceLeft);
    __m128i pickAbove = _mm_cmpeq_epi16(smallest, distanceAbove);
    __m128i aboveOrCorner = _mm_or_si128(_mm_and_si128(pickAbove, above), _mm_andnot_si128(pickAbove, upperLeft));
    __m128i predicted = _mm_or_si128(_mm_and_si128(pickLeft, left), _mm_andnot_si128(pickLeft, aboveOrCorner));
    return _mm_and_si128(_mm_add_epi16(filtered, predicted), _mm_set1_epi16(0xFF));
}

// One pixel's bytes in the four low 16-bit lanes; the last pixel of a 3-byte
// row has no fourth byte after it.
template <std::size_t PixelBytes>
__m128i loadPixel(const std::uint8_t* row, std::size_t at, std::size_t length)
{
    std::uint32_t word = 0;
    if (PixelBytes == 4 || at + 4 <= length)
        std::memcpy(&word, row + at, 4);
    else
        std::memcpy(&word, row + at, 3);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), _mm_setzero_si128());
}

// Stores the pixel in the four low lanes (high: false) or the four high ones.
template <std::size_t PixelBytes>
void storePixel(std::uint8_t* row, std::size_t at, __m128i pixel, bool high)
{
    __m128i bytes = _mm_packus_epi16(pixel, pixel);
    std::uint32_t word = std::uint32_t(_mm_cvtsi128_si32(high ? _mm_srli_si128(bytes, 4) : bytes));
    std::memcpy(row + at, &word, PixelBytes);
}

template <std::size_t PixelBytes>
void unpaethPixels(std::uint8_t* row, const std::uint8_t* prior, std::size_t length)
{
    static_assert(PixelBytes == 3 || PixelBytes == 4);
    __m128i left = _mm_setzero_si128();
    __m128i upperLeft = _mm_setzero_si128();
    for (std::size_t at = 0; at < length; at += PixelBytes) {
        __m128i above = loadPixel<PixelBytes>(prior, at, length);
        left = paethStep(left, above, upperLeft, loadPixel<PixelBytes>(row, at, length));
        storePixel<PixelBytes>(row, at, left, false);
        upperLeft = above;
    }
}

// Two Paeth rows, the second below the first, in one pass: the low lanes
// carry a pixel of the first row, the high lanes the pixel one to the left
// of it in the second, whose neighbours above are then already unfiltered.
// Two independent chains of pixels keep the processor twice as busy.
template <std::size_t PixelBytes>
void unpaethPixelPair(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* prior, std::size_t length)
{
    static_assert(PixelBytes == 3 || PixelBytes == 4);
    // The first row's first pixel. The high lanes, all zero, come out zero:
    // the second row's neighbours to the left of its first pixel.
    __m128i above = loadPixel<PixelBytes>(prior, 0, length);
    __m128i left = paethStep(_mm_setzero_si128(), above, _mm_setzero_si128(), loadPixel<PixelBytes>(first, 0, length));
    storePixel<PixelBytes>(first, 0, left, false);
    __m128i upperLeft = above;
    std::size_t at = PixelBytes;
    for (; at < length; at += PixelBytes) {
        // The second row's pixel above is the first row's pixel just done.
        above = _mm_unpacklo_epi64(loadPixel<PixelBytes>(prior, at, length), left);
        __m128i filtered = _mm_unpacklo_epi64(loadPixel<PixelBytes>(first, at, length),
                                              loadPixel<PixelBytes>(second, at - PixelBytes, length));
        left = paethStep(left, above, upperLeft, filtered);
        storePixel<PixelBytes>(first, at, left, false);
        storePixel<PixelBytes>(second, at - PixelBytes, left, true);
        upperLeft = above;
    }
    // The second row's last pixel.
    above = _mm_unpacklo_epi64(_mm_setzero_si128(), left);
    __m128i filtered = _mm_unpacklo_epi64(_mm_setzero_si128(), loadPixel<PixelBytes>(second, at - PixelBytes, length));
    left = paethStep(left, above, upperLeft, filtered);
    storePixel<PixelBytes>(second, at - PixelBytes, left, true);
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

bool unpaethRowPair(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* prior, std::size_t length,
                    std::size_t pixelBytes)
{
#if defined(__SSE2__)
    if (length == 0 || length % pixelBytes != 0)
        return false;
    if (pixelBytes == 3) {
        unpaethPixelPair<3>(first, second, prior, length);
        return true;
    }
    if (pixelBytes == 4) {
        unpaethPixelPair<4>(first, second, prior, length);
        return true;
    }
#else
    (void)first, (void)second, (void)prior, (void)length, (void)pixelBytes;
#endif
    return false;
}

std::size_t rowBytes(const SampleLayout& layout, std::uint32_t width)
{
    if (!validDepth(layout.colourType, layout.depth))
        return 0;
    const std::uint64_t bits =
        std::uint64_t(width) * std::uint64_t(channels(layout.colourType)) * std::uint64_t(layout.depth);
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
