#include "SunRasterDecoder.h"

#include "ByteReader.h"
#include "RowStrips.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kit {

namespace {

constexpr std::uint32_t kMagic = 0x59A66A95;
constexpr std::size_t kHeaderSize = 32;

// ras_type values.
constexpr std::uint32_t kTypeOld = 0;      // like standard; ras_length may be 0
constexpr std::uint32_t kTypeStandard = 1; // 24- and 32-bit pixels blue first
constexpr std::uint32_t kTypeByteEncoded = 2;
constexpr std::uint32_t kTypeRgb = 3; // 24- and 32-bit pixels red first
constexpr std::uint32_t kTypeTiff = 4;
constexpr std::uint32_t kTypeIff = 5;

// ras_maptype values.
constexpr std::uint32_t kMapNone = 0;
constexpr std::uint32_t kMapRgb = 1; // all reds, then all greens, then all blues
constexpr std::uint32_t kMapRaw = 2;

// The escape byte of the byte encoding: 80 00 stands for one 80, 80 n v for
// n + 1 copies of v.
constexpr std::uint8_t kEscape = 0x80;

struct Header {
    std::uint32_t magic = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 0;
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    std::uint32_t mapType = 0;
    std::uint32_t mapLength = 0;

    // Rows are padded to a multiple of 16 bits. Fits in 64 bits for any 32-bit width and depth.
    std::uint64_t rowBytes() const { return (std::uint64_t(width) * depth + 15) / 16 * 2; }
};

// The 32-byte header: eight big-endian words.
Expected<Header> readHeader(std::span<const std::uint8_t> bytes)
{
    ByteReader reader(bytes);
    Header h;
    if (!reader.u32be(h.magic) || !reader.u32be(h.width) || !reader.u32be(h.height) || !reader.u32be(h.depth) ||
        !reader.u32be(h.length) || !reader.u32be(h.type) || !reader.u32be(h.mapType) || !reader.u32be(h.mapLength))
        return truncated("the 32-byte header is cut short");
    return h;
}

std::optional<Error> checkHeader(const Header& h)
{
    if (h.depth != 1 && h.depth != 8 && h.depth != 24 && h.depth != 32)
        return unsupported(std::to_string(h.depth) + " bits a pixel");
    switch (h.type) {
    case kTypeOld:
    case kTypeStandard:
    case kTypeByteEncoded:
    case kTypeRgb:
        break;
    case kTypeTiff:
    case kTypeIff:
        return unsupported("pictures stored as TIFF or IFF (type " + std::to_string(h.type) + ")");
    default:
        return unsupported("picture type " + std::to_string(h.type));
    }
    switch (h.mapType) {
    case kMapNone:
        if (h.mapLength != 0)
            return badData("a colour map length without a colour map");
        break;
    case kMapRgb:
        if (h.mapLength % 3 != 0)
            return badData("an RGB colour map of " + std::to_string(h.mapLength) + " bytes, not a multiple of 3");
        break;
    case kMapRaw:
        return unsupported("raw colour maps");
    default:
        return badData("unknown colour map type " + std::to_string(h.mapType));
    }
    return std::nullopt;
}

// The fewest data bytes that can hold the picture: all of it, or for the byte
// encoding one byte for every run of at most 256.
std::uint64_t minimumDataBytes(const Header& h)
{
    const std::uint64_t bytes = h.rowBytes() * h.height; // width and height are checked to 65535
    return h.type == kTypeByteEncoded ? (bytes + 255) / 256 : bytes;
}

// Writes one row of the file into a row of the picture. Each knows its layout,
// so that the loop calls nothing per pixel.
using RowWriter = void (*)(const std::uint8_t* src, std::uint32_t* row, std::uint32_t width, const std::uint32_t* map);

// Set bits are black without a colour map (the Sun convention), indexes with one.
void writeBits(const std::uint8_t* src, std::uint32_t* row, std::uint32_t width, const std::uint32_t* map)
{
    for (std::uint32_t x = 0; x < width; ++x)
        row[x] = map[(src[x >> 3] >> (7 - (x & 7))) & 1];
}
void writeIndexes(const std::uint8_t* src, std::uint32_t* row, std::uint32_t width, const std::uint32_t* map)
{
    for (std::uint32_t x = 0; x < width; ++x)
        row[x] = map[src[x]];
}
void writeBgr(const std::uint8_t* src, std::uint32_t* row, std::uint32_t width, const std::uint32_t*)
{
    for (std::uint32_t x = 0; x < width; ++x, src += 3)
        row[x] = packRgb(src[2], src[1], src[0]);
}
void writeRgb(const std::uint8_t* src, std::uint32_t* row, std::uint32_t width, const std::uint32_t*)
{
    for (std::uint32_t x = 0; x < width; ++x, src += 3)
        row[x] = packRgb(src[0], src[1], src[2]);
}
// 32-bit pixels lead with a pad (or alpha) byte, dropped.
void writeXbgr(const std::uint8_t* src, std::uint32_t* row, std::uint32_t width, const std::uint32_t*)
{
    for (std::uint32_t x = 0; x < width; ++x, src += 4)
        row[x] = packRgb(src[3], src[2], src[1]);
}
void writeXrgb(const std::uint8_t* src, std::uint32_t* row, std::uint32_t width, const std::uint32_t*)
{
    for (std::uint32_t x = 0; x < width; ++x, src += 4)
        row[x] = packRgb(src[1], src[2], src[3]);
}

RowWriter rowWriter(const Header& h)
{
    switch (h.depth) {
    case 1:
        return writeBits;
    case 8:
        return writeIndexes;
    case 24:
        return h.type == kTypeRgb ? writeRgb : writeBgr;
    default:
        return h.type == kTypeRgb ? writeXrgb : writeXbgr;
    }
}

// Undoes the byte encoding one row at a time. Runs go on from one row to the next.
class ByteDecoder {
public:
    explicit ByteDecoder(std::span<const std::uint8_t> data) : m_data(data) {}

    // Fills out with the next out.size() bytes; false when the data end first.
    bool fill(std::span<std::uint8_t> out)
    {
        std::size_t done = 0;
        const std::size_t size = m_data.size();
        while (done < out.size()) {
            if (m_left == 0) {
                if (m_pos >= size)
                    return false;
                std::uint8_t b = m_data[m_pos++];
                m_left = 1;
                m_value = b;
                if (b == kEscape) {
                    if (m_pos >= size)
                        return false;
                    std::uint8_t count = m_data[m_pos++];
                    if (count != 0) {
                        if (m_pos >= size)
                            return false;
                        m_left = std::uint32_t(count) + 1;
                        m_value = m_data[m_pos++];
                    }
                }
            }
            const std::size_t n = std::min<std::size_t>(m_left, out.size() - done);
            std::fill_n(out.data() + done, n, m_value);
            done += n;
            m_left -= std::uint32_t(n);
        }
        return true;
    }

private:
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    std::uint32_t m_left = 0; // bytes of the current run not yet given out
    std::uint8_t m_value = 0;
};

class SunRasterDecoder final : public RowDecoder {
public:
    SunRasterDecoder(const Header& header, std::vector<std::uint32_t> map, std::span<const std::uint8_t> data)
        : m_header(header), m_map(std::move(map)), m_data(data)
    {
    }

    ImageInfo info() const override { return ImageInfo{m_header.width, m_header.height}; }

    PictureDescription describe() const override
    {
        PictureDescription description;
        description.bitsPerSample = m_header.depth <= 8 ? m_header.depth : 8;
        const std::uint32_t mapEntries = m_header.mapLength / 3;
        if (m_header.depth > 8) {
            description.colour = "RGB";
        } else if (mapEntries > 0) {
            description.colour = "palette";
            description.paletteColours = std::min<std::uint32_t>(mapEntries, 256);
        } else {
            description.colour = m_header.depth == 1 ? "bilevel" : "grey";
        }
        return description;
    }

protected:
    // Rows are read in order; how far is kept from one strip to the next.
    std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) override
    {
        if (top == 0)
            m_rows.emplace(m_data, m_header.rowBytes());
        return nextRows(target, *m_rows);
    }
    std::uint64_t fillBytes() const override { return m_header.rowBytes(); }

private:
    // How far the rows have been read: the next raw row, or the byte decoder
    // and its row buffer.
    struct RowState {
        RowState(std::span<const std::uint8_t> data, std::uint64_t rowBytes) : bytes(data), row(std::size_t(rowBytes)) {}
        ByteDecoder bytes;
        std::vector<std::uint8_t> row;
        std::uint32_t nextRow = 0;
    };

    // The next target.height rows, into target's rows from 0.
    std::optional<Error> nextRows(const PixelTarget& target, RowState& state) const
    {
        const RowWriter write = rowWriter(m_header);
        const std::size_t rowBytes = state.row.size();
        const std::uint32_t* map = m_map.data();
        if (m_header.type != kTypeByteEncoded) {
            // create() has checked this; the row loop below relies on it.
            if (m_data.size() / rowBytes < m_header.height)
                return truncated("the pixel data are cut short");
            const std::uint8_t* src = m_data.data() + std::size_t(state.nextRow) * rowBytes;
            for (std::uint32_t y = 0; y < target.height; ++y, src += rowBytes)
                write(src, target.row(y), target.width, map);
            state.nextRow += target.height;
            return std::nullopt;
        }
        for (std::uint32_t y = 0; y < target.height; ++y) {
            if (!state.bytes.fill(state.row))
                return truncated("the encoded data end before the picture does");
            write(state.row.data(), target.row(y), target.width, map);
        }
        return std::nullopt;
    }

private:
    Header m_header;
    std::vector<std::uint32_t> m_map; // 256 entries for 1 and 8 bits: black where the file gives none
    std::span<const std::uint8_t> m_data;
    std::optional<RowState> m_rows; // while rows are being read
};

} // namespace

bool sniffSunRaster(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= kHeaderSize && loadU32be(bytes.data()) == kMagic;
}

Expected<std::unique_ptr<Decoder>> createSunRasterDecoder(const Source& source, const Limits& limits)
{
    const Expected<Header> header = readHeader(source.bytes);
    if (!header)
        return header.error();
    const Header& h = *header;
    if (h.magic != kMagic)
        return badData("no Sun raster magic number");
    if (auto headerError = checkHeader(h))
        return *headerError;
    if (auto sizeError = checkPictureSize(h.width, h.height, limits))
        return *sizeError;
    ByteReader reader(source.bytes);
    reader.skip(kHeaderSize);
    std::span<const std::uint8_t> mapBytes;
    if (!reader.bytes(h.mapLength, mapBytes))
        return truncated("the colour map is cut short");

    std::vector<std::uint32_t> map;
    if (h.depth <= 8) {
        map.assign(256, 0);
        const std::size_t entries = mapBytes.size() / 3;
        if (entries > 0) {
            // Entries past 256 cannot be indexed.
            for (std::size_t i = 0; i < std::min<std::size_t>(entries, 256); ++i)
                map[i] = packRgb(mapBytes[i], mapBytes[entries + i], mapBytes[2 * entries + i]);
        } else if (h.depth == 1) {
            map[0] = 0xFFFFFF;
        } else {
            for (std::uint32_t i = 0; i < 256; ++i)
                map[i] = i * 0x010101u;
        }
    }
    // A map beside 24- or 32-bit pixels colours nothing and is skipped.

    std::span<const std::uint8_t> data = reader.rest();
    // Also keeps a few bytes from making the caller allocate a large picture.
    if (data.size() < minimumDataBytes(h))
        return truncated(h.type == kTypeByteEncoded ? "the encoded data are too short for the picture"
                                                    : "the pixel data are cut short");
    return std::make_unique<SunRasterDecoder>(h, std::move(map), data);
}

} // namespace kit
