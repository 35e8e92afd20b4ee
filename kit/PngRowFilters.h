// The per-row work of PNG decoding: undoing a row's filter, and turning the
// row's samples into pixel words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kit::png {

// Undoes the filter of one row in place. prior is the row above, already
// unfiltered (all zeros above the first row); pixelBytes is the size of a
// whole pixel, 1 for pictures of less than 8 bits a pixel. Returns false for
// a filter type that does not exist.
bool unfilterRow(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length,
                 std::size_t pixelBytes);

// Undoes the Paeth filter of two rows at once, second directly below first,
// for pictures of 3 or 4 bytes a pixel. False, with nothing done, for other
// pictures: unfilterRow then takes the rows one at a time.
bool unpaethRowPair(std::uint8_t* first, std::uint8_t* second, const std::uint8_t* prior, std::size_t length,
                    std::size_t pixelBytes);

// The stored form of a picture's samples, as the header gives it.
struct SampleLayout {
    int colourType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int depth = 8;      // bits per sample
    // Pixel words of the palette; entries past the PLTE chunk are black.
    std::array<std::uint32_t, 256> palette{};
};

// Turns unfiltered rows into pixel words: alpha is dropped, 16-bit samples are
// rounded to 8 bits, grey is repeated into red, green and blue and palette
// indices are looked up.
class RowConverter {
public:
    // False for a combination of colour type and depth that PNG does not have.
    bool setLayout(const SampleLayout& layout);
    void convert(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width) const;

private:
    using ConvertFunction = void (*)(const std::uint8_t* row, std::uint32_t* out, std::uint32_t width,
                                     const std::uint32_t* table, int depth);
    ConvertFunction m_convert = nullptr;
    int m_depth = 8;
    // Grey levels or palette entries for samples of 8 bits or less.
    std::array<std::uint32_t, 256> m_table{};
};

// Bytes of one row without its filter byte, or 0 when the layout is not PNG's.
std::size_t rowBytes(const SampleLayout& layout, std::uint32_t width);
// Bytes of a whole pixel for the filters: at least 1.
std::size_t filterPixelBytes(const SampleLayout& layout);

} // namespace kit::png
