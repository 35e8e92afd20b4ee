#include "PcxDecoder.h"

#include "ByteReader.h"
#include "RowStrips.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kit {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kManufacturer = 0x0A;
// The 256-colour palette that ends an 8-bit file: a 0x0C marker and 256 RGB triples.
constexpr std::size_t kEndPaletteSize = 1 + 256 * 3;
constexpr std::uint8_t kEndPaletteMarker = 0x0C;

// How the bits of a pixel are laid out in a decoded scan line.
enum class Layout {
    Planes1, // 1 bit a pixel in 1 to 4 planes; plane 0 gives the lowest bit of the index
    Packed2, // 2 bits a pixel, 1 plane
    Packed4, // 4 bits a pixel, 1 plane
    Index8,  // 8 bits a pixel into the palette at the end of the file
    Rgb,     // red, green and blue planes of 8 bits; a fourth plane is ignored
};

struct Header {
    std::uint8_t manufacturer = 0;
    std::uint8_t version = 0;
    std::uint8_t encoding = 0;
    std::uint8_t bitsPerPixel = 0;
    std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::uint8_t planes = 0;
    std::uint16_t bytesPerLine = 0;

    std::uint32_t width() const { return std::uint32_t(xMax) - xMin + 1; }
    std::uint32_t height() const { return std::uint32_t(yMax) - yMin + 1; }
};

// The fields of the 128-byte header that decoding needs.
Expected<Header> readHeader(std::span<const std::uint8_t> bytes)
{
    ByteReader reader(bytes);
    Header h;
    // Bytes 12 to 15 give the resolution, 16 to 63 the 16-colour palette, and 64 is reserved.
    if (!reader.has(kHeaderSize) || !reader.u8(h.manufacturer) || !reader.u8(h.version) || !reader.u8(h.encoding) ||
        !reader.u8(h.bitsPerPixel) || !reader.u16le(h.xMin) || !reader.u16le(h.yMin) || !reader.u16le(h.xMax) ||
        !reader.u16le(h.yMax) || !reader.skip(53) || !reader.u8(h.planes) || !reader.u16le(h.bytesPerLine))
        return truncated("the 128-byte header is cut short");
    return h;
}

std::optional<Layout> layoutOf(const Header& h)
{
    switch (h.bitsPerPixel) {
    case 1:
        return Layout::Planes1; // planes are 1 to 4 here
    case 2:
        if (h.planes == 1)
            return Layout::Packed2;
        break;
    case 4:
        if (h.planes == 1)
            return Layout::Packed4;
        break;
    case 8:
        if (h.planes == 1)
            return Layout::Index8;
        if (h.planes >= 3)
            return Layout::Rgb;
        break;
    }
    return std::nullopt;
}

// The rules of the header that both the sniff and create() enforce.
std::optional<Error> checkHeader(const Header& h)
{
    if (h.manufacturer != kManufacturer)
        return badData("not a PCX file (first byte " + std::to_string(h.manufacturer) + ")");
    // Versions 0, 2, 3, 4 and 5 are the ones the ZSoft manual lists.
    if (h.version > 5 || h.version == 1)
        return badData("unknown version " + std::to_string(h.version));
    if (h.encoding > 1)
        return badData("unknown encoding " + std::to_string(h.encoding));
    const bool plausibleDepth = h.bitsPerPixel == 1 || h.bitsPerPixel == 2 || h.bitsPerPixel == 4 || h.bitsPerPixel == 8;
    if (!plausibleDepth || h.planes < 1 || h.planes > 4)
        return badData(std::to_string(h.bitsPerPixel) + " bits a pixel in " + std::to_string(h.planes) + " planes");
    if (!layoutOf(h))
        return unsupported(std::to_string(h.bitsPerPixel) + " bits a pixel in " + std::to_string(h.planes) +
                           " planes");
    if (h.xMax < h.xMin || h.yMax < h.yMin)
        return badData("the picture's window ends before it begins");
    if (std::uint64_t(h.bytesPerLine) * 8 < std::uint64_t(h.width()) * h.bitsPerPixel)
        return badData(std::to_string(h.bytesPerLine) + " bytes a line cannot hold " + std::to_string(h.width()) +
                       " pixels");
    return std::nullopt;
}

// Whether data can hold the picture's scan lines: a pair of bytes expands to
// at most 63, so run-length data need at least 2 bytes for every 63.
bool canHoldLines(const Header& h, std::size_t dataSize)
{
    const std::uint64_t lineBytes = std::uint64_t(h.bytesPerLine) * h.planes * h.height();
    return h.encoding == 0 ? lineBytes <= dataSize : lineBytes * 2 <= std::uint64_t(dataSize) * 63;
}

// The palette pcxtoppm uses when the header's is all black: the EGA colours
// with white at index 1, so that such a 1-bit picture is black and white.
constexpr std::array<std::uint32_t, 16> kStandardPalette = {
    0x000000, 0xFFFFFF, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAAAA00, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

class PcxDecoder final : public RowDecoder {
public:
    PcxDecoder(const Header& header, Layout layout, std::array<std::uint32_t, 256> palette,
               std::span<const std::uint8_t> data)
        : m_header(header), m_layout(layout), m_palette(palette), m_data(data)
    {
    }

    ImageInfo info() const override { return ImageInfo{m_header.width(), m_header.height()}; }

    PictureDescription describe() const override
    {
        PictureDescription description;
        switch (m_layout) {
        case Layout::Planes1: description.bitsPerSample = m_header.planes; break;
        case Layout::Packed2: description.bitsPerSample = 2; break;
        case Layout::Packed4: description.bitsPerSample = 4; break;
        case Layout::Index8: description.bitsPerSample = 8; break;
        case Layout::Rgb:
            description.colour = "RGB";
            description.bitsPerSample = 8;
            description.alpha = m_header.planes == 4; // the fourth plane is not read
            return description;
        }
        description.colour = "palette";
        description.paletteColours = 1u << description.bitsPerSample;
        return description;
    }

protected:
    // Scan lines are read in order; the place between them is kept from one strip to the next.
    std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) override
    {
        if (top == 0)
            m_lines.emplace(std::size_t(m_header.bytesPerLine) * m_header.planes);
        return nextRows(target, *m_lines);
    }
    std::uint64_t fillBytes() const override { return std::uint64_t(m_header.bytesPerLine) * m_header.planes; }

private:
    // Where the pixel data stand between scan lines, and the line being read.
    struct LineState {
        explicit LineState(std::size_t lineBytes) : line(lineBytes) {}
        std::vector<std::uint8_t> line; // at most 4 × 65535 bytes
        std::size_t pos = 0;
        // A run may go on past the end of a plane, and past the end of a line too.
        std::size_t runLeft = 0;
        std::uint8_t runValue = 0;
    };

    // The next target.height scan lines, into target's rows from 0.
    std::optional<Error> nextRows(const PixelTarget& target, LineState& state) const
    {
        const std::size_t bytesPerLine = m_header.bytesPerLine;
        std::vector<std::uint8_t>& line = state.line;
        const std::size_t lineBytes = line.size();
        const std::uint8_t* data = m_data.data();
        const std::size_t size = m_data.size();
        std::size_t pos = state.pos;
        std::size_t runLeft = state.runLeft;
        std::uint8_t runValue = state.runValue;
        for (std::uint32_t y = 0; y < target.height; ++y) {
            if (m_header.encoding == 0) {
                if (size - pos < lineBytes)
                    return truncated("the pixel data end before the picture does");
                std::memcpy(line.data(), data + pos, lineBytes);
                pos += lineBytes;
            } else {
                std::size_t i = 0;
                while (i < lineBytes) {
                    if (runLeft) {
                        std::size_t n = std::min(runLeft, lineBytes - i);
                        std::memset(line.data() + i, runValue, n);
                        i += n;
                        runLeft -= n;
                        continue;
                    }
                    if (pos >= size)
                        return truncated("the run-length data end before the picture does");
                    std::uint8_t b = data[pos++];
                    if ((b & 0xC0) != 0xC0) {
                        line[i++] = b;
                        continue;
                    }
                    if (pos >= size)
                        return truncated("the run-length data end before the picture does");
                    runLeft = b & 0x3F;
                    runValue = data[pos++];
                }
            }
            convertLine(line.data(), bytesPerLine, target.row(y), target.width);
        }
        state.pos = pos;
        state.runLeft = runLeft;
        state.runValue = runValue;
        return std::nullopt;
    }

    void convertLine(const std::uint8_t* line, std::size_t bytesPerLine, std::uint32_t* row, std::uint32_t width) const
    {
        const std::uint32_t* palette = m_palette.data();
        switch (m_layout) {
        case Layout::Planes1: {
            const unsigned planes = m_header.planes;
            for (std::uint32_t x = 0; x < width; ++x) {
                const unsigned shift = 7 - (x & 7);
                unsigned index = 0;
                for (unsigned p = 0; p < planes; ++p)
                    index |= ((line[p * bytesPerLine + (x >> 3)] >> shift) & 1u) << p;
                row[x] = palette[index];
            }
            break;
        }
        case Layout::Packed2:
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = palette[(line[x >> 2] >> (6 - 2 * (x & 3))) & 3u];
            break;
        case Layout::Packed4:
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = palette[(line[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u];
            break;
        case Layout::Index8:
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = palette[line[x]];
            break;
        case Layout::Rgb: {
            const std::uint8_t* red = line;
            const std::uint8_t* green = line + bytesPerLine;
            const std::uint8_t* blue = line + 2 * bytesPerLine;
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = packRgb(red[x], green[x], blue[x]);
            break;
        }
        }
    }

    Header m_header;
    Layout m_layout;
    std::array<std::uint32_t, 256> m_palette; // 16 entries used below 8 bits
    std::span<const std::uint8_t> m_data;
    std::optional<LineState> m_lines; // while rows are being read
};

std::uint32_t rgbAt(const std::uint8_t* p)
{
    return packRgb(p[0], p[1], p[2]);
}

} // namespace

bool sniffPcx(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() <= kHeaderSize || bytes[0] != kManufacturer)
        return false;
    const Expected<Header> header = readHeader(bytes);
    return header && !checkHeader(*header) && canHoldLines(*header, bytes.size() - kHeaderSize);
}

Expected<std::unique_ptr<Decoder>> createPcxDecoder(const Source& source, const Limits& limits)
{
    std::span<const std::uint8_t> bytes = source.bytes;
    const Expected<Header> header = readHeader(bytes);
    if (!header)
        return header.error();
    const Header& h = *header;
    if (auto headerError = checkHeader(h))
        return *headerError;
    if (auto sizeError = checkPictureSize(h.width(), h.height(), limits))
        return *sizeError;
    Layout layout = *layoutOf(h);

    std::array<std::uint32_t, 256> palette{};
    std::span<const std::uint8_t> data = bytes.subspan(kHeaderSize);
    if (layout == Layout::Index8) {
        // The ZSoft manual: count back 769 bytes from the end and find 12 there.
        if (data.size() < kEndPaletteSize || bytes[bytes.size() - kEndPaletteSize] != kEndPaletteMarker)
            return truncated("the 256-colour palette that ends the file is missing");
        const std::uint8_t* entries = bytes.data() + bytes.size() - kEndPaletteSize + 1;
        for (std::size_t i = 0; i < 256; ++i)
            palette[i] = rgbAt(entries + 3 * i);
        data = data.first(data.size() - kEndPaletteSize);
    } else if (layout != Layout::Rgb) {
        const std::uint8_t* entries = bytes.data() + 16;
        const bool allBlack = std::all_of(entries, entries + 48, [](std::uint8_t v) { return v == 0; });
        for (std::size_t i = 0; i < 16; ++i)
            palette[i] = allBlack ? kStandardPalette[i] : rgbAt(entries + 3 * i);
    }
    // Also keeps a few bytes from making the caller allocate a large picture.
    if (!canHoldLines(h, data.size()))
        return truncated("the file is too short for its picture");
    return std::make_unique<PcxDecoder>(h, layout, palette, data);
}

} // namespace kit
