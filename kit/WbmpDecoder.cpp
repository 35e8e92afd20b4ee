#include "WbmpDecoder.h"

#include "ByteReader.h"
#include "RowStrips.h"

#include <string>

namespace kit {

namespace {

// A multi-byte integer: 7 bits a byte, most significant first, the top bit set
// on every byte but the last. canonical is false when it starts with a byte
// that adds nothing (0x80), which no writer produces.
bool readMultiByte(ByteReader& reader, std::uint64_t& value, bool& canonical)
{
    value = 0;
    canonical = true;
    for (int i = 0; i < 5; ++i) {
        std::uint8_t b;
        if (!reader.u8(b))
            return false;
        if (i == 0 && b == 0x80)
            canonical = false;
        value = (value << 7) | (b & 0x7Fu);
        if (!(b & 0x80))
            return true;
    }
    value = ~std::uint64_t(0); // more than 35 bits: no picture side is that long
    return true;
}

struct Header {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::size_t dataOffset = 0;
    bool canonical = true;
};

std::optional<Error> readHeader(std::span<const std::uint8_t> bytes, Header& header)
{
    ByteReader reader(bytes);
    std::uint8_t type, fixHeader;
    if (!reader.u8(type) || !reader.u8(fixHeader))
        return truncated("the header is cut short");
    if (type != 0)
        return unsupported("WBMP type " + std::to_string(type) + "; only type 0 is read");
    // Type 0 pictures are written without extension headers, so this byte is 0.
    if (fixHeader != 0)
        return unsupported("extension headers");
    bool widthCanonical, heightCanonical;
    if (!readMultiByte(reader, header.width, widthCanonical) || !readMultiByte(reader, header.height, heightCanonical))
        return truncated("the header is cut short");
    header.canonical = widthCanonical && heightCanonical;
    header.dataOffset = reader.position();
    return std::nullopt;
}

// Bytes of pixel data, each row padded to whole bytes. Callers keep both sides
// below 2^32, so the product fits in 64 bits.
std::uint64_t dataBytes(const Header& h)
{
    return (h.width + 7) / 8 * h.height;
}

class WbmpDecoder final : public RowDecoder {
public:
    WbmpDecoder(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> data)
        : m_width(width), m_height(height), m_data(data)
    {
    }

    ImageInfo info() const override { return ImageInfo{m_width, m_height}; }

    PictureDescription describe() const override
    {
        PictureDescription description;
        description.colour = "bilevel";
        description.bitsPerSample = 1;
        return description;
    }

protected:
    std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) override
    {
        convertRows(target, top);
        return std::nullopt;
    }

private:
    // The picture's rows top to top + target.height - 1, into target's rows from 0.
    void convertRows(const PixelTarget& target, std::uint32_t top) const
    {
        const std::size_t rowBytes = (std::size_t(m_width) + 7) / 8;
        // create() checked that the data hold every row.
        const std::uint8_t* src = m_data.data() + std::size_t(top) * rowBytes;
        for (std::uint32_t y = 0; y < target.height; ++y, src += rowBytes) {
            std::uint32_t* row = target.row(y);
            for (std::uint32_t x = 0; x < m_width; ++x)
                row[x] = ((src[x >> 3] >> (7 - (x & 7))) & 1u) ? 0xFFFFFFu : 0u;
        }
    }

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::span<const std::uint8_t> m_data;
};

} // namespace

bool sniffWbmp(std::span<const std::uint8_t> bytes)
{
    Header h;
    if (readHeader(bytes, h) || !h.canonical)
        return false;
    // Beyond 2^32 on a side no file could hold the picture; this also keeps the product in 64 bits.
    if (h.width == 0 || h.height == 0 || h.width > 0xFFFFFFFFu || h.height > 0xFFFFFFFFu)
        return false;
    // Without a magic number, the exact length is the test that keeps other
    // formats out (a JPEG-2000 file's first bytes read as a WBMP header).
    return bytes.size() - h.dataOffset == dataBytes(h);
}

Expected<std::unique_ptr<Decoder>> createWbmpDecoder(const Source& source, const Limits& limits)
{
    Header h;
    if (auto headerError = readHeader(source.bytes, h))
        return *headerError;
    if (auto sizeError = checkPictureSize(h.width, h.height, limits))
        return *sizeError;
    std::span<const std::uint8_t> data = source.bytes.subspan(h.dataOffset);
    if (data.size() < dataBytes(h))
        return truncated("the pixel data end before the picture does");
    return std::make_unique<WbmpDecoder>(std::uint32_t(h.width), std::uint32_t(h.height), data);
}

} // namespace kit
