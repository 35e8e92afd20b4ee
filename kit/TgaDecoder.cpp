#include "TgaDecoder.h"

#include "ByteReader.h"
#include "RowStrips.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kit {

namespace {

constexpr std::size_t kHeaderSize = 18;

// Image types without their run-length bit (8).
constexpr std::uint8_t kColourMapped = 1;
constexpr std::uint8_t kTrueColour = 2;
constexpr std::uint8_t kGrey = 3;
constexpr std::uint8_t kRunLength = 8;

// Image descriptor bits.
constexpr std::uint8_t kAlphaBits = 0x0F;
constexpr std::uint8_t kRightToLeft = 0x10;
constexpr std::uint8_t kTopFirst = 0x20;
constexpr std::uint8_t kInterleave = 0xC0;

struct Header {
    std::uint8_t idLength = 0;
    std::uint8_t mapType = 0;
    std::uint8_t imageType = 0;
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntryBits = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 0;
    std::uint8_t descriptor = 0;

    std::uint8_t baseType() const { return imageType & 7; }
    bool runLength() const { return (imageType & kRunLength) != 0; }
};

Expected<Header> readHeader(std::span<const std::uint8_t> bytes)
{
    ByteReader reader(bytes);
    Header h;
    // Bytes 8 to 11 place the picture on a screen and do not matter here.
    if (!reader.u8(h.idLength) || !reader.u8(h.mapType) || !reader.u8(h.imageType) || !reader.u16le(h.mapFirst) ||
        !reader.u16le(h.mapLength) || !reader.u8(h.mapEntryBits) || !reader.skip(4) || !reader.u16le(h.width) ||
        !reader.u16le(h.height) || !reader.u8(h.depth) || !reader.u8(h.descriptor))
        return truncated("the 18-byte header is cut short");
    return h;
}

enum class PixelKind { Index8, Index16, Grey8, Grey16, Rgb15, Rgb24, Rgb32 };

std::optional<PixelKind> pixelKind(const Header& h)
{
    switch (h.baseType()) {
    case kColourMapped:
        if (h.depth == 8)
            return PixelKind::Index8;
        if (h.depth == 16)
            return PixelKind::Index16;
        break;
    case kTrueColour:
        if (h.depth == 15 || h.depth == 16)
            return PixelKind::Rgb15;
        if (h.depth == 24)
            return PixelKind::Rgb24;
        if (h.depth == 32)
            return PixelKind::Rgb32;
        break;
    case kGrey:
        if (h.depth == 8)
            return PixelKind::Grey8;
        if (h.depth == 16) // grey and alpha
            return PixelKind::Grey16;
        break;
    }
    return std::nullopt;
}

std::size_t pixelBytes(PixelKind kind)
{
    switch (kind) {
    case PixelKind::Index8:
    case PixelKind::Grey8:
        return 1;
    case PixelKind::Index16:
    case PixelKind::Grey16:
    case PixelKind::Rgb15:
        return 2;
    case PixelKind::Rgb24:
        return 3;
    case PixelKind::Rgb32:
        return 4;
    }
    return 1;
}

// Colour-map entries of 8 bits are grey; netpbm writes them for grey pictures.
bool validMapEntryBits(std::uint8_t bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

std::uint64_t mapBytes(const Header& h)
{
    return h.mapType == 1 ? std::uint64_t(h.mapLength) * ((h.mapEntryBits + 7u) / 8u) : 0;
}

// The fewest bytes of pixel data that can hold the picture. A run-length
// packet covers at most 128 pixels and holds a byte and at least one pixel.
std::uint64_t minimumDataBytes(const Header& h, PixelKind kind)
{
    const std::uint64_t pixels = std::uint64_t(h.width) * h.height;
    const std::uint64_t bytes = pixelBytes(kind);
    return h.runLength() ? (pixels + 127) / 128 * (1 + bytes) : pixels * bytes;
}

// The rules of the header that both the sniff and create() enforce.
std::optional<Error> checkHeader(const Header& h)
{
    switch (h.imageType) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
        break;
    case 0:
        return badData("the file holds no picture (image type 0)");
    case 32:
    case 33:
        return unsupported("Huffman-coded pictures (image type " + std::to_string(h.imageType) + ")");
    default:
        return badData("unknown image type " + std::to_string(h.imageType));
    }
    if (h.mapType > 1)
        return badData("unknown colour-map type " + std::to_string(h.mapType));
    if (h.baseType() == kColourMapped && h.mapType != 1)
        return badData("a colour-mapped picture without a colour map");
    if (h.mapType == 1 && !validMapEntryBits(h.mapEntryBits))
        return badData("colour-map entries of " + std::to_string(h.mapEntryBits) + " bits");
    if (h.baseType() == kColourMapped && h.mapLength == 0)
        return badData("an empty colour map");
    if (!pixelKind(h))
        return badData(std::to_string(h.depth) + " bits a pixel in a picture of image type " +
                       std::to_string(h.imageType));
    if (h.descriptor & kInterleave)
        return unsupported("interleaved rows");
    return std::nullopt;
}

// 5-bit channels to the nearest 8-bit value, as netpbm's and ImageMagick's readers round.
constexpr std::array<std::uint8_t, 32> kScale5 = [] {
    std::array<std::uint8_t, 32> table{};
    for (unsigned v = 0; v < 32; ++v)
        table[v] = std::uint8_t((v * 255 + 15) / 31);
    return table;
}();

// One loader per pixel layout, so that each row loop is compiled for its layout and calls
// nothing per pixel. The fourth byte of 32-bit pixels and the top bit of
// 16-bit ones are alpha or attribute bits, dropped.
struct LoadIndex8 {
    static constexpr std::size_t kBytes = 1;
    static std::uint32_t load(const std::uint8_t* p, const std::uint32_t* map) { return map[p[0]]; }
};
struct LoadIndex16 {
    static constexpr std::size_t kBytes = 2;
    static std::uint32_t load(const std::uint8_t* p, const std::uint32_t* map) { return map[loadU16le(p)]; }
};
struct LoadGrey8 {
    static constexpr std::size_t kBytes = 1;
    static std::uint32_t load(const std::uint8_t* p, const std::uint32_t*) { return p[0] * 0x010101u; }
};
struct LoadGrey16 {
    static constexpr std::size_t kBytes = 2;
    static std::uint32_t load(const std::uint8_t* p, const std::uint32_t*) { return p[0] * 0x010101u; }
};
struct LoadRgb15 {
    static constexpr std::size_t kBytes = 2;
    static std::uint32_t load(const std::uint8_t* p, const std::uint32_t*)
    {
        unsigned v = loadU16le(p);
        return packRgb(kScale5[(v >> 10) & 31], kScale5[(v >> 5) & 31], kScale5[v & 31]);
    }
};
struct LoadRgb24 {
    static constexpr std::size_t kBytes = 3;
    static std::uint32_t load(const std::uint8_t* p, const std::uint32_t*) { return packRgb(p[2], p[1], p[0]); }
};
struct LoadRgb32 {
    static constexpr std::size_t kBytes = 4;
    static std::uint32_t load(const std::uint8_t* p, const std::uint32_t*) { return packRgb(p[2], p[1], p[0]); }
};

std::uint32_t mapEntry(const std::uint8_t* p, std::uint8_t bits)
{
    switch (bits) {
    case 8:
        return LoadGrey8::load(p, nullptr);
    case 15:
    case 16:
        return LoadRgb15::load(p, nullptr);
    case 24:
        return LoadRgb24::load(p, nullptr);
    default:
        return LoadRgb32::load(p, nullptr);
    }
}

class TgaDecoder final : public RowDecoder {
public:
    TgaDecoder(const Header& header, PixelKind kind, std::vector<std::uint32_t> map, std::span<const std::uint8_t> data)
        : m_header(header), m_kind(kind), m_map(std::move(map)), m_data(data)
    {
    }

    ImageInfo info() const override { return ImageInfo{m_header.width, m_header.height}; }

    // The stored row and column order is undone while decoding, so it is not
    // reported as an orientation.
    PictureDescription describe() const override
    {
        PictureDescription description;
        switch (m_kind) {
        case PixelKind::Index8:
        case PixelKind::Index16:
            description.colour = "palette";
            description.bitsPerSample = m_header.depth;
            description.paletteColours = m_header.mapLength;
            break;
        case PixelKind::Grey8:
        case PixelKind::Grey16: // grey and alpha
            description.colour = "grey";
            description.bitsPerSample = 8;
            break;
        case PixelKind::Rgb15: description.colour = "RGB"; description.bitsPerSample = 5; break;
        case PixelKind::Rgb24:
        case PixelKind::Rgb32: description.colour = "RGB"; description.bitsPerSample = 8; break;
        }
        const bool mapAlpha = m_header.baseType() == kColourMapped && m_header.mapEntryBits == 32;
        description.alpha = (m_header.descriptor & kAlphaBits) != 0 || m_kind == PixelKind::Rgb32 ||
                            m_kind == PixelKind::Grey16 || mapAlpha;
        return description;
    }

protected:
    // Run-length packets run on from one row to the next: where the stream
    // stands is kept from one strip to the next.
    std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) override
    {
        return withLoader([&]<typename Load>() -> std::optional<Error> {
            if (!m_header.runLength())
                return plainRows<Load>(target, top);
            if (top == 0)
                m_runs = RunState{};
            return runLengthRows<Load>(target, m_runs, !topFirst());
        });
    }

    // Uncompressed rows can be read in any order; run-length rows stream when
    // they are stored top first. Run-length rows stored bottom first keep the
    // picture buffer: where a row starts is known only once those below it
    // have been read.
    bool streams() const override { return !(m_header.runLength() && !topFirst()); }

private:
    // Where a run-length stream stands between rows: packets run on from one
    // row to the next.
    struct RunState {
        std::size_t pos = 0;
        std::uint32_t left = 0; // pixels of the current packet not yet written
        bool repeat = false;
        std::uint32_t value = 0;
    };

    bool topFirst() const { return (m_header.descriptor & kTopFirst) != 0; }

    // Runs body.template operator()<Load>() with the loader of the picture's pixel layout.
    template<typename Body> std::optional<Error> withLoader(Body body) const
    {
        switch (m_kind) {
        case PixelKind::Index8:
            return body.template operator()<LoadIndex8>();
        case PixelKind::Index16:
            return body.template operator()<LoadIndex16>();
        case PixelKind::Grey8:
            return body.template operator()<LoadGrey8>();
        case PixelKind::Grey16:
            return body.template operator()<LoadGrey16>();
        case PixelKind::Rgb15:
            return body.template operator()<LoadRgb15>();
        case PixelKind::Rgb24:
            return body.template operator()<LoadRgb24>();
        case PixelKind::Rgb32:
            return body.template operator()<LoadRgb32>();
        }
        return badData("unknown pixel layout");
    }

    void finishRow(std::uint32_t* row, std::uint32_t width) const
    {
        if (m_header.descriptor & kRightToLeft)
            std::reverse(row, row + width);
    }

    // The picture's rows top to top + target.height - 1, into target's rows
    // from 0. The file's first row is the bottom one unless the descriptor
    // says otherwise.
    template<typename Load> std::optional<Error> plainRows(const PixelTarget& target, std::uint32_t top) const
    {
        const std::uint32_t width = target.width;
        const std::uint32_t height = m_header.height;
        const std::size_t rowBytes = std::size_t(width) * Load::kBytes;
        // create() has checked this; the row loop below relies on it.
        if (m_data.size() / rowBytes < height)
            return truncated("the pixel data are cut short");
        const std::uint32_t* map = m_map.data();
        for (std::uint32_t i = 0; i < target.height; ++i) {
            const std::uint32_t y = top + i;
            const std::uint32_t fileRow = topFirst() ? y : height - 1 - y;
            const std::uint8_t* src = m_data.data() + std::size_t(fileRow) * rowBytes;
            std::uint32_t* row = target.row(i);
            for (std::uint32_t x = 0; x < width; ++x)
                row[x] = Load::load(src + std::size_t(x) * Load::kBytes, map);
            finishRow(row, width);
        }
        return std::nullopt;
    }

    // The next target.height rows of a run-length stream, in the file's
    // order: into target's rows from the last up when flipped (a picture
    // stored bottom first), from 0 down otherwise. A packet that runs past the
    // picture's last pixel is cut off there.
    template<typename Load>
    std::optional<Error> runLengthRows(const PixelTarget& target, RunState& state, bool flipped) const
    {
        const std::uint32_t width = target.width;
        const std::uint32_t* map = m_map.data();
        const std::uint8_t* data = m_data.data();
        const std::size_t size = m_data.size();
        std::size_t pos = state.pos;
        std::uint32_t left = state.left;
        bool repeat = state.repeat;
        std::uint32_t value = state.value;
        for (std::uint32_t y = 0; y < target.height; ++y) {
            std::uint32_t* row = target.row(flipped ? target.height - 1 - y : y);
            std::uint32_t x = 0;
            while (x < width) {
                if (left == 0) {
                    if (pos >= size)
                        return truncated("the run-length data end before the picture does");
                    std::uint8_t packet = data[pos++];
                    left = (packet & 0x7Fu) + 1;
                    repeat = (packet & 0x80u) != 0;
                    if (repeat) {
                        if (size - pos < Load::kBytes)
                            return truncated("the run-length data end before the picture does");
                        value = Load::load(data + pos, map);
                        pos += Load::kBytes;
                    }
                }
                std::uint32_t count = std::min(left, width - x);
                if (repeat) {
                    std::fill_n(row + x, count, value);
                } else {
                    if ((size - pos) / Load::kBytes < count)
                        return truncated("the run-length data end before the picture does");
                    for (std::uint32_t i = 0; i < count; ++i, pos += Load::kBytes)
                        row[x + i] = Load::load(data + pos, map);
                }
                x += count;
                left -= count;
            }
            finishRow(row, width);
        }
        state = RunState{pos, left, repeat, value};
        return std::nullopt;
    }

    Header m_header;
    PixelKind m_kind;
    std::vector<std::uint32_t> m_map; // indexed by pixel value; black where the file gives no entry
    std::span<const std::uint8_t> m_data;
    RunState m_runs; // where the run-length rows stand between strips
};

} // namespace

bool sniffTga(std::span<const std::uint8_t> bytes)
{
    const Expected<Header> header = readHeader(bytes);
    if (!header)
        return false;
    const Header& h = *header;
    if (checkHeader(h))
        return false;
    // Without a colour map the five bytes of its description "should be set to
    // zero" (TGA 2.0): this keeps WBMP and icon files, whose third byte can read
    // as a TGA image type, out.
    if (h.mapType == 0 && (bytes[3] | bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0)
        return false;
    if ((h.descriptor & kAlphaBits) > 8 || h.width == 0 || h.height == 0)
        return false;
    return bytes.size() >= kHeaderSize + h.idLength + mapBytes(h) + minimumDataBytes(h, *pixelKind(h));
}

Expected<std::unique_ptr<Decoder>> createTgaDecoder(const Source& source, const Limits& limits)
{
    const Expected<Header> header = readHeader(source.bytes);
    if (!header)
        return header.error();
    const Header& h = *header;
    if (auto headerError = checkHeader(h))
        return *headerError;
    if (auto sizeError = checkPictureSize(h.width, h.height, limits))
        return *sizeError;
    PixelKind kind = *pixelKind(h);

    ByteReader reader(source.bytes);
    reader.skip(kHeaderSize);
    if (!reader.skip(h.idLength))
        return truncated("the image ID field is cut short");
    std::vector<std::uint32_t> map;
    if (h.mapType == 1) {
        std::span<const std::uint8_t> entries;
        if (!reader.bytes(std::size_t(mapBytes(h)), entries))
            return truncated("the colour map is cut short");
        // A true-colour or grey picture may carry a map it does not use.
        if (h.baseType() == kColourMapped) {
            const std::size_t entryBytes = (h.mapEntryBits + 7u) / 8u;
            map.assign(kind == PixelKind::Index8 ? 256 : 65536, 0);
            for (std::size_t i = 0; i < h.mapLength && h.mapFirst + i < map.size(); ++i)
                map[h.mapFirst + i] = mapEntry(entries.data() + i * entryBytes, h.mapEntryBits);
        }
    }
    std::span<const std::uint8_t> data = reader.rest();
    // Also keeps a few bytes from making the caller allocate a large picture.
    if (data.size() < minimumDataBytes(h, kind))
        return truncated("the pixel data are cut short");
    return std::make_unique<TgaDecoder>(h, kind, std::move(map), data);
}

} // namespace kit
