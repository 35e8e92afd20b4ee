#include "BmpDecoder.h"

#include "ByteReader.h"
#include "RowStrips.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

namespace kit {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12; // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kMinOs2HeaderSize = 16; // OS/2 2.x headers stop anywhere from 16 to 64 bytes
constexpr std::uint32_t kMaxOs2HeaderSize = 64;
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kV5HeaderSize = 124;

// Compression codes of the info header.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitFields = 3; // OS/2 2.x: Huffman 1D
constexpr std::uint32_t kBiJpeg = 4;      // OS/2 2.x: RLE24
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitFields = 6;
constexpr std::uint32_t kBiCmyk = 11; // 11 to 13: CMYK variants of RGB, RLE8 and RLE4
constexpr std::uint32_t kBiCmykRle4 = 13;

bool isKnownHeaderSize(std::uint32_t size)
{
    return size == kCoreHeaderSize || (size >= kMinOs2HeaderSize && size <= kMaxOs2HeaderSize) ||
           size == kV4HeaderSize || size == kV5HeaderSize;
}

// Sizes in 16..64 that Windows also writes: those headers follow the Windows layout.
bool isWindowsHeaderSize(std::uint32_t size)
{
    return size == kInfoHeaderSize || size == 52 || size == 56 || size == kV4HeaderSize || size == kV5HeaderSize;
}

enum class Encoding { Indexed, Rgb24, Rgb32, Masked16, Masked32, Rle8, Rle4 };

// One colour channel of a masked pixel, scaled to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;
    std::uint32_t maximum = 0;
    std::array<std::uint8_t, 256> narrow{}; // the 8-bit value of each value of up to 8 bits

    // Up to 8 bits, the bit pattern is repeated to fill the byte ((v << 3) | (v >> 2) for 5 bits),
    // which maps the channel's top to 255 as reference decoders do; wider channels are rounded
    // like the kit's 16-bit samples.
    void setMask(std::uint32_t channelMask)
    {
        mask = channelMask;
        shift = channelMask ? unsigned(std::countr_zero(channelMask)) : 0;
        bits = unsigned(std::popcount(channelMask));
        maximum = channelMask >> shift;
        if (bits == 0 || bits > 8)
            return;
        for (std::uint32_t v = 0; v <= maximum; ++v) {
            std::uint32_t wide = 0;
            unsigned have = 0;
            for (; have < 8; have += bits)
                wide = (wide << bits) | v;
            narrow[v] = std::uint8_t(wide >> (have - 8));
        }
    }

    std::uint32_t scale(std::uint32_t pixel) const
    {
        std::uint32_t v = (pixel & mask) >> shift;
        if (bits <= 8)
            return narrow[v];
        return std::uint32_t((std::uint64_t(v) * 255 + maximum / 2) / maximum);
    }
};

bool isContiguous(std::uint32_t mask)
{
    if (mask == 0)
        return true;
    std::uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

// The fields of an info header that decoding needs; fields a short header lacks are 0.
struct DibHeader {
    std::uint32_t size = 0;
    bool core = false;
    bool os2 = false; // an OS/2 2.x header, whose compression codes 3 and 4 differ
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    bool masksInHeader = false;
    std::array<std::uint32_t, 3> masks{};
};

std::optional<Error> readHeader(std::span<const std::uint8_t> dib, DibHeader& header)
{
    ByteReader sizeField(dib);
    if (!sizeField.u32le(header.size))
        return truncated("the file ends inside the info header");
    if (!isKnownHeaderSize(header.size))
        return badData("unknown info header size " + std::to_string(header.size));
    if (dib.size() < header.size)
        return truncated("the file ends inside the info header");
    // Only the header's own bytes are read, so a field that a short header
    // lacks fails to read and keeps its default.
    ByteReader fields(dib.first(header.size));
    fields.skip(4);
    if (header.size == kCoreHeaderSize) {
        header.core = true;
        std::uint16_t width = 0, height = 0;
        if (!fields.u16le(width) || !fields.u16le(height) || !fields.u16le(header.planes) ||
            !fields.u16le(header.bitCount))
            return truncated("the file ends inside the info header");
        header.width = width;
        header.height = height;
        return std::nullopt;
    }
    header.os2 = !isWindowsHeaderSize(header.size);
    // Every other header holds at least these 16 bytes.
    std::int32_t width = 0, height = 0;
    if (!fields.s32le(width) || !fields.s32le(height) || !fields.u16le(header.planes) || !fields.u16le(header.bitCount))
        return truncated("the file ends inside the info header");
    header.width = width;
    header.height = height;
    fields.u32le(header.compression);
    if (fields.seek(32))
        fields.u32le(header.colorsUsed);
    // OS/2 headers keep other fields where Windows headers keep the masks.
    std::array<std::uint32_t, 3> masks{};
    if (!header.os2 && fields.seek(40) && fields.u32le(masks[0]) && fields.u32le(masks[1]) && fields.u32le(masks[2])) {
        header.masksInHeader = true;
        header.masks = masks;
    }
    return std::nullopt;
}

// Picks the decoding path for a bit count and compression, or says why there is none.
std::optional<Error> chooseEncoding(const DibHeader& header, Encoding& encoding)
{
    const std::uint32_t c = header.compression;
    const unsigned bits = header.bitCount;
    if (header.os2 && (c == 3 || c == 4))
        return unsupported(c == 3 ? "Huffman-coded pixels" : "24-bit run-length pixels");
    if (c == kBiJpeg || c == kBiPng)
        return unsupported(c == kBiJpeg ? "embedded JPEG pixels" : "embedded PNG pixels");
    if (c >= kBiCmyk && c <= kBiCmykRle4)
        return unsupported("CMYK pixels");
    if (bits == 64 && c == kBiRgb)
        return unsupported("64 bits per pixel");
    switch (c) {
    case kBiRgb:
        switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8: encoding = Encoding::Indexed; return std::nullopt;
        case 16: encoding = Encoding::Masked16; return std::nullopt;
        case 24: encoding = Encoding::Rgb24; return std::nullopt;
        case 32: encoding = Encoding::Rgb32; return std::nullopt;
        }
        break;
    case kBiRle8:
        if (bits == 8) {
            encoding = Encoding::Rle8;
            return std::nullopt;
        }
        break;
    case kBiRle4:
        if (bits == 4) {
            encoding = Encoding::Rle4;
            return std::nullopt;
        }
        break;
    case kBiBitFields:
    case kBiAlphaBitFields:
        if (bits == 16 || bits == 32) {
            encoding = bits == 16 ? Encoding::Masked16 : Encoding::Masked32;
            return std::nullopt;
        }
        break;
    default: return badData("unknown compression " + std::to_string(c));
    }
    return badData(std::to_string(bits) + " bits per pixel with compression " + std::to_string(c));
}

class DibDecoder final : public RowDecoder {
public:
    DibDecoder(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, bool topDown,
               unsigned bits, Encoding encoding, std::size_t stride)
        : m_data(pixels), m_width(width), m_height(height), m_topDown(topDown), m_bits(bits), m_encoding(encoding),
          m_stride(stride)
    {
    }

    // Entries past those the file gives stay black, so any index is safe to look up
    // and an index beyond the palette shows black.
    std::array<std::uint32_t, 256> palette{};
    std::array<Channel, 3> channels; // red, green, blue

    ImageInfo info() const override { return ImageInfo{m_width, m_height}; }

    // The bits of one pixel: up to 8 they index the palette; 16-bit pixels
    // have fields of several widths, and are left without a sample size.
    PictureDescription describe() const override
    {
        PictureDescription description;
        description.colour = m_bits <= 8 ? "palette" : "RGB";
        description.bitsPerSample = m_bits <= 8 ? m_bits : m_bits == 16 ? 0 : 8;
        return description;
    }

protected:
    std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) override
    {
        switch (m_encoding) {
        case Encoding::Rle8: return decodeRle<false>(target);
        case Encoding::Rle4: return decodeRle<true>(target);
        default: convertRows(target, top); return std::nullopt;
        }
    }

    // Uncompressed rows can be read in any order, so a bottom-up file streams
    // too, its rows read last first. Run-length pixels may skip upwards and
    // keep the picture buffer.
    bool streams() const override { return m_encoding != Encoding::Rle8 && m_encoding != Encoding::Rle4; }

private:
    // The picture's rows top to top + target.height - 1 of an uncompressed
    // picture, into target's rows from 0.
    void convertRows(const PixelTarget& target, std::uint32_t top) const
    {
        switch (m_encoding) {
        case Encoding::Rle8:
        case Encoding::Rle4: break;
        case Encoding::Rgb24:
            forEachRow(target, top, [w = m_width](const std::uint8_t* src, std::uint32_t* dst) {
                // One 4-byte load a pixel; the row's last pixel is read bytewise,
                // as its fourth byte may lie past the end of the data.
                std::uint32_t x = 0;
                for (; x + 1 < w; ++x)
                    dst[x] = loadU32le(src + 3 * std::size_t(x)) & 0x00FFFFFFu;
                const std::uint8_t* last = src + 3 * std::size_t(x);
                dst[x] = std::uint32_t(last[0]) | (std::uint32_t(last[1]) << 8) | (std::uint32_t(last[2]) << 16);
            });
            break;
        case Encoding::Rgb32:
            // The fourth byte is padding or alpha; either way it is dropped.
            forEachRow(target, top, [w = m_width](const std::uint8_t* src, std::uint32_t* dst) {
                for (std::uint32_t x = 0; x < w; ++x)
                    dst[x] = loadU32le(src + 4 * std::size_t(x)) & 0x00FFFFFFu;
            });
            break;
        case Encoding::Masked16: decodeMasked<2>(target, top); break;
        case Encoding::Masked32: decodeMasked<4>(target, top); break;
        case Encoding::Indexed:
            if (m_bits == 8) {
                forEachRow(target, top, [w = m_width, &pal = palette](const std::uint8_t* src, std::uint32_t* dst) {
                    for (std::uint32_t x = 0; x < w; ++x)
                        dst[x] = pal[src[x]];
                });
            } else {
                // 1, 2 or 4 bits: the leftmost pixel in the high bits of each byte.
                const unsigned bits = m_bits;
                const unsigned perByteLog2 = bits == 1 ? 3 : bits == 2 ? 2 : 1;
                const unsigned indexMask = (1u << bits) - 1;
                auto convert = [bits, perByteLog2, indexMask, w = m_width, &pal = palette](const std::uint8_t* src,
                                                                                            std::uint32_t* dst) {
                    for (std::uint32_t x = 0; x < w; ++x) {
                        unsigned within = x & ((1u << perByteLog2) - 1);
                        unsigned index = (src[x >> perByteLog2] >> (8 - bits - within * bits)) & indexMask;
                        dst[x] = pal[index];
                    }
                };
                forEachRow(target, top, convert);
            }
            break;
        }
    }

    // Rows are stored bottom first unless the height was negative; create()
    // has checked that every row is in m_data, the last one perhaps without its padding.
    template<typename ConvertRow> void forEachRow(const PixelTarget& target, std::uint32_t top, ConvertRow convert) const
    {
        for (std::uint32_t i = 0; i < target.height; ++i) {
            const std::uint32_t y = top + i;
            const std::uint32_t fileRow = m_topDown ? y : m_height - 1 - y;
            convert(m_data.data() + std::size_t(fileRow) * m_stride, target.row(i));
        }
    }

    template<unsigned BytesPerPixel> void decodeMasked(const PixelTarget& target, std::uint32_t top) const
    {
        const bool narrow = std::all_of(channels.begin(), channels.end(), [](const Channel& c) { return c.bits <= 8; });
        if (narrow)
            decodeMasked<BytesPerPixel, true>(target, top);
        else
            decodeMasked<BytesPerPixel, false>(target, top);
    }

    // Masks and shifts are copied to locals: the stores to the target could
    // otherwise alias them and force a reload for every pixel.
    template<unsigned BytesPerPixel, bool Narrow> void decodeMasked(const PixelTarget& target, std::uint32_t top) const
    {
        const Channel& r = channels[0];
        const Channel& g = channels[1];
        const Channel& b = channels[2];
        const std::uint32_t rm = r.mask, gm = g.mask, bm = b.mask;
        const unsigned rs = r.shift, gs = g.shift, bs = b.shift;
        forEachRow(target, top, [&, w = m_width](const std::uint8_t* src, std::uint32_t* dst) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint32_t v;
                if constexpr (BytesPerPixel == 2)
                    v = loadU16le(src + 2 * std::size_t(x));
                else
                    v = loadU32le(src + 4 * std::size_t(x));
                if constexpr (Narrow)
                    dst[x] = packRgb(r.narrow[(v & rm) >> rs], g.narrow[(v & gm) >> gs], b.narrow[(v & bm) >> bs]);
                else
                    dst[x] = packRgb(r.scale(v), g.scale(v), b.scale(v));
            }
        });
    }

    // Run-length pixels, bottom row first. Pixels the stream skips (delta, early
    // end of line or of the picture) keep palette entry 0's colour, as the
    // reference decoders show them. Runs past the right edge are clipped: some
    // encoders code each row's padding too. The position only moves right and up,
    // so each pixel is written at most once and the work is bounded by the input
    // and the picture.
    template<bool Four> std::optional<Error> decodeRle(const PixelTarget& target) const
    {
        for (std::uint32_t y = 0; y < m_height; ++y)
            std::fill_n(target.row(y), m_width, palette[0]);

        const std::uint8_t* in = m_data.data();
        const std::size_t size = m_data.size();
        std::size_t pos = 0;
        std::uint32_t x = 0; // saturate at the width and height: beyond them nothing is written
        std::uint32_t y = 0; // counted from the bottom row
        auto advance = [](std::uint32_t from, std::uint32_t by, std::uint32_t limit) {
            return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(from) + by, limit));
        };
        while (size - pos >= 2) {
            const std::uint8_t count = in[pos];
            const std::uint8_t value = in[pos + 1];
            pos += 2;
            if (count > 0) {
                std::uint32_t end = advance(x, count, m_width);
                if (y < m_height) {
                    std::uint32_t* row = target.row(m_height - 1 - y);
                    if constexpr (Four) {
                        const std::uint32_t colours[2] = {palette[value >> 4], palette[value & 15]};
                        for (std::uint32_t i = x; i < end; ++i)
                            row[i] = colours[(i - x) & 1];
                    } else {
                        std::fill(row + x, row + end, palette[value]);
                    }
                }
                x = end;
                continue;
            }
            switch (value) {
            case 0: // end of line
                x = 0;
                y = advance(y, 1, m_height);
                break;
            case 1: // end of picture
                return std::nullopt;
            case 2: // delta: move right and up
                if (size - pos < 2)
                    return truncated("the run-length data ends inside a delta");
                x = advance(x, in[pos], m_width);
                y = advance(y, in[pos + 1], m_height);
                pos += 2;
                break;
            default: { // absolute run of `value` pixels, padded to an even byte count
                const std::size_t bytes = Four ? (std::size_t(value) + 1) / 2 : value;
                const std::size_t padded = bytes + (bytes & 1);
                if (size - pos < padded)
                    return truncated("the run-length data ends inside an absolute run");
                std::uint32_t end = advance(x, value, m_width);
                if (y < m_height) {
                    std::uint32_t* row = target.row(m_height - 1 - y);
                    const std::uint8_t* run = in + pos;
                    for (std::uint32_t i = x; i < end; ++i) {
                        std::uint32_t k = i - x;
                        std::uint32_t index = Four ? (run[k >> 1] >> ((k & 1) ? 0 : 4)) & 15 : run[k];
                        row[i] = palette[index];
                    }
                }
                x = end;
                pos += padded;
                break;
            }
            }
        }
        return truncated("the run-length data ends before the end-of-picture code");
    }

    std::span<const std::uint8_t> m_data; // from the first pixel row to the end of the DIB
    std::uint32_t m_width;
    std::uint32_t m_height;
    bool m_topDown;
    unsigned m_bits;
    Encoding m_encoding;
    std::size_t m_stride;
};

} // namespace

bool sniffBmp(std::span<const std::uint8_t> bytes)
{
    ByteReader reader(bytes);
    std::uint32_t headerSize = 0;
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M' || !reader.seek(kFileHeaderSize) ||
        !reader.u32le(headerSize))
        return false;
    return isKnownHeaderSize(headerSize) && bytes.size() - kFileHeaderSize >= headerSize;
}

Expected<std::unique_ptr<Decoder>> createDibDecoder(std::span<const std::uint8_t> dib,
                                                    std::optional<std::size_t> pixelOffset, DibHeight heightKind,
                                                    const Limits& limits)
{
    DibHeader header;
    if (auto headerError = readHeader(dib, header))
        return *headerError;
    if (header.width <= 0)
        return badData("the width is " + std::to_string(header.width));
    if (header.height == 0)
        return badData("the height is 0");
    if (header.planes != 1)
        return badData(std::to_string(header.planes) + " planes");
    Encoding encoding = Encoding::Indexed;
    if (header.core) {
        if (header.bitCount != 1 && header.bitCount != 4 && header.bitCount != 8 && header.bitCount != 24)
            return badData(std::to_string(header.bitCount) + " bits per pixel in an OS/2 1.x header");
        encoding = header.bitCount == 24 ? Encoding::Rgb24 : Encoding::Indexed;
    } else if (auto encodingError = chooseEncoding(header, encoding)) {
        return *encodingError;
    }
    const bool topDown = header.height < 0;
    const bool runLength = encoding == Encoding::Rle8 || encoding == Encoding::Rle4;
    if (topDown && runLength)
        return badData("run-length pixels stored top row first");
    std::int64_t height = topDown ? -header.height : header.height;
    if (heightKind == DibHeight::Doubled) {
        height /= 2;
        if (height == 0)
            return badData("an icon height of " + std::to_string(header.height));
    }
    if (auto sizeError = checkPictureSize(std::uint64_t(header.width), std::uint64_t(height), limits))
        return *sizeError;
    const std::uint32_t width = std::uint32_t(header.width);
    const unsigned bits = header.bitCount;

    // Colour masks: in the larger headers, or after a 40-byte one.
    std::size_t paletteStart = header.size;
    std::array<std::uint32_t, 3> masks{};
    if (encoding == Encoding::Masked16 || encoding == Encoding::Masked32) {
        if (header.compression == kBiRgb) {
            masks = bits == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                               : std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
        } else if (header.masksInHeader) {
            masks = header.masks;
        } else {
            // BI_ALPHABITFIELDS adds an alpha mask, which is not used.
            const std::size_t maskBytes = header.compression == kBiAlphaBitFields ? 16 : 12;
            ByteReader reader(dib);
            if (!reader.seek(paletteStart) || !reader.has(maskBytes) || !reader.u32le(masks[0]) ||
                !reader.u32le(masks[1]) || !reader.u32le(masks[2]))
                return truncated("the file ends inside the colour masks");
            paletteStart += maskBytes;
        }
        for (std::uint32_t mask : masks) {
            if (!isContiguous(mask) || (bits == 16 && mask > 0xFFFF))
                return badData("colour mask " + std::to_string(mask) + " is not one run of the pixel's bits");
        }
        // The common 8-bit layout takes the plain 32-bit path.
        if (bits == 32 && masks == std::array<std::uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF})
            encoding = Encoding::Rgb32;
    }

    // The palette: 2^bits entries unless the header says fewer. Pictures of more
    // bits may carry one too, which only moves the pixels.
    const std::size_t entrySize = header.core ? 3 : 4;
    std::uint64_t declaredEntries = header.colorsUsed;
    if (bits <= 8 && (header.core || declaredEntries == 0))
        declaredEntries = std::uint64_t(1) << bits;
    std::uint64_t paletteEnd = paletteStart + declaredEntries * entrySize;

    std::size_t dataStart = 0;
    if (pixelOffset) {
        // A palette cut short by the pixel offset is read as far as it goes.
        if (*pixelOffset < paletteStart)
            return badData("the pixel data offset points into the header");
        if (*pixelOffset > dib.size())
            return badData("the pixel data offset lies past the end of the file");
        dataStart = *pixelOffset;
        paletteEnd = std::min<std::uint64_t>(paletteEnd, dataStart);
    } else {
        if (paletteEnd > dib.size())
            return truncated("the file ends inside the palette");
        dataStart = std::size_t(paletteEnd);
    }

    const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    std::span<const std::uint8_t> data = dib.subspan(dataStart);
    if (!runLength) {
        // Every row must be there; the last one may lack its padding.
        const std::uint64_t lastRow = (std::uint64_t(width) * bits + 7) / 8;
        if (data.size() < lastRow || (data.size() - lastRow) / stride < std::uint64_t(height - 1))
            return truncated("the file ends before the last row of pixels");
    } else if (data.empty()) {
        return truncated("the file ends before the pixel data");
    }

    auto decoder =
        std::make_unique<DibDecoder>(data, width, std::uint32_t(height), topDown, bits, encoding, std::size_t(stride));
    if (bits <= 8) {
        const std::uint64_t present = (paletteEnd - paletteStart) / entrySize;
        const std::size_t entries = std::size_t(std::min<std::uint64_t>(present, std::uint64_t(1) << bits));
        const std::uint8_t* p = dib.data() + paletteStart;
        for (std::size_t i = 0; i < entries; ++i, p += entrySize)
            decoder->palette[i] = packRgb(p[2], p[1], p[0]);
    }
    for (int i = 0; i < 3; ++i)
        decoder->channels[i].setMask(masks[i]);
    return decoder;
}

Expected<std::unique_ptr<Decoder>> createBmpDecoder(const Source& source, const Limits& limits)
{
    std::span<const std::uint8_t> bytes = source.bytes;
    ByteReader reader(bytes);
    std::span<const std::uint8_t> signature;
    std::uint32_t declaredSize = 0, offBits = 0;
    // Signature, file size, two reserved words, pixel data offset.
    if (!reader.bytes(2, signature) || !reader.u32le(declaredSize) || !reader.skip(4) || !reader.u32le(offBits))
        return truncated("the file ends inside the file header");
    if (signature[0] != 'B' || signature[1] != 'M')
        return badData("no BM signature");
    std::optional<std::size_t> pixelOffset;
    // An offset of 0 is taken to mean the pixels follow the palette.
    if (offBits != 0) {
        if (offBits < kFileHeaderSize)
            return badData("the pixel data offset points into the file header");
        // A file shorter than its own recorded size was cut; otherwise the offset is wrong.
        if (offBits > bytes.size() && declaredSize > bytes.size() && offBits <= declaredSize)
            return truncated("the file ends before the pixel data");
        pixelOffset = offBits - kFileHeaderSize;
    }
    return createDibDecoder(bytes.subspan(kFileHeaderSize), pixelOffset, DibHeight::Plain, limits);
}

} // namespace kit
