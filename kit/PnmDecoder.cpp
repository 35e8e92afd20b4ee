#include "PnmDecoder.h"

#include "RowStrips.h"

#include "base/StripBytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace kit {

namespace {

// White space as netpbm's manual pages count it.
bool isSpace(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

// The text parts of a file: header numbers and plain samples. Comments run
// from '#' to the end of the line and may stand wherever white space may.
class TextCursor {
public:
    TextCursor(std::span<const std::uint8_t> bytes, std::size_t position) : m_bytes(bytes), m_pos(position) {}

    std::size_t position() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    std::uint8_t peek() const { return m_bytes[m_pos]; }
    void advance() { ++m_pos; }

    void skipSpace()
    {
        const std::size_t size = m_bytes.size();
        while (m_pos < size) {
            std::uint8_t c = m_bytes[m_pos];
            if (c == '#') {
                while (m_pos < size && m_bytes[m_pos] != '\n' && m_bytes[m_pos] != '\r')
                    ++m_pos;
            } else if (isSpace(c)) {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    // A decimal number after white space; values beyond 2^32 - 1 read as 2^32 - 1.
    std::optional<Error> number(std::uint32_t& value, const char* what)
    {
        skipSpace();
        if (atEnd())
            return truncated(std::string("the file ends before ") + what);
        if (!isDigit(m_bytes[m_pos]))
            return badData(std::string("no number where ") + what + " should be");
        std::uint64_t v = 0;
        const std::size_t size = m_bytes.size();
        while (m_pos < size && isDigit(m_bytes[m_pos])) {
            v = std::min<std::uint64_t>(v * 10 + (m_bytes[m_pos] - '0'), std::numeric_limits<std::uint32_t>::max());
            ++m_pos;
        }
        value = std::uint32_t(v);
        return std::nullopt;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos;
};

enum class Kind { Bits, Grey, Rgb };

struct Header {
    Kind kind = Kind::Bits;
    bool plain = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t maxval = 1;
    std::size_t dataStart = 0; // first byte of the raster
};

std::size_t channels(Kind kind)
{
    return kind == Kind::Rgb ? 3 : 1;
}

// Sample value to 8 bits, rounded to nearest: round(v × 255 / maxval). Values
// above maxval are clamped to it: a writer's slip should not cost the picture.
std::vector<std::uint8_t> scaleTable(std::uint32_t maxval, std::size_t entries)
{
    std::vector<std::uint8_t> table(entries);
    for (std::size_t v = 0; v < entries; ++v) {
        const std::uint64_t s = std::min<std::uint64_t>(v, maxval);
        table[v] = std::uint8_t((s * 510 + maxval) / (2 * std::uint64_t(maxval)));
    }
    return table;
}

class PnmDecoder final : public RowDecoder {
public:
    PnmDecoder(const Header& header, std::span<const std::uint8_t> bytes) : m_header(header), m_bytes(bytes) {}

    ImageInfo info() const override { return ImageInfo{m_header.width, m_header.height}; }

    // The bits a sample needs for the header's largest value.
    PictureDescription describe() const override
    {
        PictureDescription description;
        if (m_header.kind == Kind::Bits) {
            description.colour = "bilevel";
            description.bitsPerSample = 1;
            return description;
        }
        description.colour = m_header.kind == Kind::Rgb ? "RGB" : "grey";
        description.bitsPerSample = unsigned(std::bit_width(m_header.maxval));
        return description;
    }
    // Rows are stored top first, each of a known length: a top-left part is
    // read without the rest.
    bool decodesTopLeftPart() const override { return true; }


protected:
    std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) override
    {
        if (top == 0) {
            if (auto cut = rasterCutShort())
                return cut;
            m_fill = rowFiller();
        }
        return m_fill(target, top);
    }
    std::uint64_t fillBytes() const override { return 65536; } // a sample table at most

public:
    // 8-bit RGB rows are already the output's layout: they go out as they are,
    // a strip at a time. Copied first, so that a file cut short while it is
    // mapped faults here, where the kit reports it, and not in a write().
    // Every other kind goes out as pixel words, a strip at a time.
    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        if (m_header.plain || m_header.kind != Kind::Rgb || m_header.maxval != 255)
            return RowDecoder::decodeRows(sink, budget);
        if (auto cut = rasterCutShort())
            return cut;
        const std::size_t rowBytes = std::size_t(m_header.width) * 3;
        const std::span<const std::uint8_t> data = raster();
        const std::uint32_t stripRows = std::uint32_t(std::max<std::size_t>(1, base::kStripBytes / rowBytes));
        std::vector<std::uint8_t> strip(rowBytes * std::min(stripRows, m_header.height));
        for (std::uint32_t y = 0; y < m_header.height; y += stripRows) {
            const std::uint32_t count = std::min(stripRows, m_header.height - y);
            std::memcpy(strip.data(), data.data() + std::size_t(y) * rowBytes, rowBytes * count);
            sink.rgbRows(strip.data(), count);
        }
        return std::nullopt;
    }

private:
    // Writes the picture's rows from top on into target's rows from 0 (only
    // target.width pixels of each); a plain raster is read on from where the
    // last call stopped, so it takes its strips in order.
    using RowFiller = std::function<std::optional<Error>(const PixelTarget& target, std::uint32_t top)>;

    std::span<const std::uint8_t> raster() const { return m_bytes.subspan(m_header.dataStart); }

    std::size_t rawRowBytes() const
    {
        if (m_header.kind == Kind::Bits)
            return (std::size_t(m_header.width) + 7) / 8;
        return std::size_t(m_header.width) * channels(m_header.kind) * (m_header.maxval > 255 ? 2 : 1);
    }

    // create() has checked this; the raw row loops rely on it.
    std::optional<Error> rasterCutShort() const
    {
        if (!m_header.plain && raster().size() / rawRowBytes() < m_header.height)
            return truncated("the raster is cut short");
        return std::nullopt;
    }

    RowFiller rowFiller() const
    {
        if (m_header.plain) {
            auto text = std::make_shared<TextCursor>(m_bytes, m_header.dataStart);
            if (m_header.kind == Kind::Bits)
                return [this, text](const PixelTarget& target, std::uint32_t) { return plainBits(target, *text); };
            // Values above 65535 clamp to maxval like any other value above it.
            auto table = std::make_shared<const std::vector<std::uint8_t>>(
                scaleTable(m_header.maxval, std::size_t(m_header.maxval) + 1));
            return [this, text, table](const PixelTarget& target, std::uint32_t) {
                return plainSamples(target, *text, *table);
            };
        }
        if (m_header.kind == Kind::Bits)
            return [this](const PixelTarget& target, std::uint32_t top) { return rawBits(target, top); };
        // 8-bit samples of maxval 255 need no table.
        const bool wide = m_header.maxval > 255;
        auto table = std::make_shared<const std::vector<std::uint8_t>>(
            m_header.maxval == 255 ? std::vector<std::uint8_t>() : scaleTable(m_header.maxval, wide ? 65536 : 256));
        if (wide)
            return [this, table](const PixelTarget& target, std::uint32_t top) { return raw16(target, top, *table); };
        return [this, table](const PixelTarget& target, std::uint32_t top) { return raw8(target, top, *table); };
    }

    std::optional<Error> rawBits(const PixelTarget& target, std::uint32_t top) const
    {
        const std::size_t rowBytes = rawRowBytes();
        const std::uint8_t* src = raster().data() + std::size_t(top) * rowBytes;
        for (std::uint32_t y = 0; y < target.height; ++y, src += rowBytes) {
            std::uint32_t* row = target.row(y);
            for (std::uint32_t x = 0; x < target.width; ++x)
                row[x] = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 0x000000u : 0xFFFFFFu; // 1 is black
        }
        return std::nullopt;
    }

    // table: each sample's 8-bit value, or empty for maxval 255.
    std::optional<Error> raw8(const PixelTarget& target, std::uint32_t top, const std::vector<std::uint8_t>& table) const
    {
        const std::size_t rowBytes = rawRowBytes();
        const std::uint8_t* src = raster().data() + std::size_t(top) * rowBytes;
        const std::uint32_t width = target.width;
        if (table.empty()) {
            for (std::uint32_t y = 0; y < target.height; ++y, src += rowBytes) {
                std::uint32_t* row = target.row(y);
                if (m_header.kind == Kind::Rgb) {
                    for (std::uint32_t x = 0; x < width; ++x)
                        row[x] = packRgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
                } else {
                    for (std::uint32_t x = 0; x < width; ++x)
                        row[x] = src[x] * 0x010101u;
                }
            }
            return std::nullopt;
        }
        const std::uint8_t* t = table.data();
        for (std::uint32_t y = 0; y < target.height; ++y, src += rowBytes) {
            std::uint32_t* row = target.row(y);
            if (m_header.kind == Kind::Rgb) {
                for (std::uint32_t x = 0; x < width; ++x)
                    row[x] = packRgb(t[src[3 * x]], t[src[3 * x + 1]], t[src[3 * x + 2]]);
            } else {
                for (std::uint32_t x = 0; x < width; ++x)
                    row[x] = t[src[x]] * 0x010101u;
            }
        }
        return std::nullopt;
    }

    // Samples of two bytes, most significant first.
    std::optional<Error> raw16(const PixelTarget& target, std::uint32_t top, const std::vector<std::uint8_t>& table) const
    {
        const std::size_t rowBytes = rawRowBytes();
        const std::uint8_t* t = table.data();
        const std::uint8_t* src = raster().data() + std::size_t(top) * rowBytes;
        const std::uint32_t width = target.width;
        for (std::uint32_t y = 0; y < target.height; ++y, src += rowBytes) {
            std::uint32_t* row = target.row(y);
            if (m_header.kind == Kind::Rgb) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = src + 6 * std::size_t(x);
                    row[x] = packRgb(t[(p[0] << 8) | p[1]], t[(p[2] << 8) | p[3]], t[(p[4] << 8) | p[5]]);
                }
            } else {
                for (std::uint32_t x = 0; x < width; ++x)
                    row[x] = t[(src[2 * x] << 8) | src[2 * x + 1]] * 0x010101u;
            }
        }
        return std::nullopt;
    }

    // Plain PBM: each sample is one character '0' or '1'; white space between them is optional.
    std::optional<Error> plainBits(const PixelTarget& target, TextCursor& text) const
    {
        for (std::uint32_t y = 0; y < target.height; ++y) {
            std::uint32_t* row = target.row(y);
            for (std::uint32_t x = 0; x < m_header.width; ++x) {
                text.skipSpace();
                if (text.atEnd())
                    return truncated("the file ends before the last sample");
                const std::uint8_t c = text.peek();
                if (c != '0' && c != '1')
                    return badData("a plain PBM sample that is neither 0 nor 1");
                text.advance();
                if (x < target.width)
                    row[x] = c == '1' ? 0x000000u : 0xFFFFFFu;
            }
        }
        return std::nullopt;
    }

    std::optional<Error> plainSamples(const PixelTarget& target, TextCursor& text, const std::vector<std::uint8_t>& table) const
    {
        const std::uint32_t maxval = m_header.maxval;
        auto sample = [&](std::uint8_t& out) -> std::optional<Error> {
            std::uint32_t v = 0;
            if (auto error = text.number(v, "the last sample"))
                return error;
            out = table[std::min(v, maxval)];
            return std::nullopt;
        };
        for (std::uint32_t y = 0; y < target.height; ++y) {
            std::uint32_t* row = target.row(y);
            for (std::uint32_t x = 0; x < m_header.width; ++x) {
                std::uint8_t r = 0, g = 0, b = 0;
                if (auto error = sample(r))
                    return error;
                if (m_header.kind == Kind::Rgb) {
                    if (auto error = sample(g))
                        return error;
                    if (auto error = sample(b))
                        return error;
                } else {
                    g = b = r;
                }
                if (x < target.width)
                    row[x] = packRgb(r, g, b);
            }
        }
        return std::nullopt;
    }

    Header m_header;
    std::span<const std::uint8_t> m_bytes;
    RowFiller m_fill; // made before the first rows
};

std::optional<Error> readHeader(std::span<const std::uint8_t> bytes, Header& h)
{
    if (bytes.size() < 3)
        return truncated("the header is cut short");
    if (!sniffPnm(bytes))
        return badData("not a PBM, PGM or PPM header");
    const int type = bytes[1] - '0';
    h.plain = type <= 3;
    h.kind = (type == 1 || type == 4) ? Kind::Bits : (type == 2 || type == 5) ? Kind::Grey : Kind::Rgb;

    TextCursor text(bytes, 2);
    if (auto error = text.number(h.width, "the width"))
        return error;
    if (auto error = text.number(h.height, "the height"))
        return error;
    if (h.kind != Kind::Bits) {
        if (auto error = text.number(h.maxval, "the maxval"))
            return error;
        if (h.maxval == 0 || h.maxval > 65535)
            return badData("maxval " + std::to_string(h.maxval) + " is not between 1 and 65535");
    }
    if (h.plain) {
        // Plain samples are separated by white space of any length.
        h.dataStart = text.position();
        return std::nullopt;
    }
    // Exactly one white-space byte, or a comment and its line end, ends the header of a raw picture.
    if (text.atEnd())
        return truncated("the header ends before the raster");
    if (text.peek() == '#') {
        while (!text.atEnd() && text.peek() != '\n' && text.peek() != '\r')
            text.advance();
        if (text.atEnd())
            return truncated("the header ends before the raster");
    }
    if (!isSpace(text.peek()))
        return badData("no white space after the last header number");
    text.advance();
    h.dataStart = text.position();
    return std::nullopt;
}

// Whether available bytes can hold the raster: raw rasters are exactly as long
// as their rows, and a plain sample takes a character and (but for P1) a
// separator before it. Divides rather than multiplies, so that no product of
// header numbers can overflow.
bool rasterFits(const Header& h, std::uint64_t available)
{
    const std::uint64_t w = h.width, rows = h.height;
    std::uint64_t rowBytes = 0;
    if (h.plain)
        rowBytes = h.kind == Kind::Bits ? w : 2 * w * channels(h.kind);
    else if (h.kind == Kind::Bits)
        rowBytes = (w + 7) / 8;
    else
        rowBytes = w * channels(h.kind) * (h.maxval > 255 ? 2 : 1);
    return available / rowBytes >= rows;
}

} // namespace

bool sniffPnm(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6' && isSpace(bytes[2]);
}

Expected<std::unique_ptr<Decoder>> createPnmDecoder(const Source& source, const Limits& limits)
{
    Header h;
    if (auto headerError = readHeader(source.bytes, h))
        return *headerError;
    if (auto sizeError = checkPictureSize(h.width, h.height, limits))
        return *sizeError;
    // Also keeps a few bytes from making the caller allocate a large picture.
    if (!rasterFits(h, source.bytes.size() - h.dataStart))
        return truncated(h.plain ? "the file ends before the last sample" : "the raster is cut short");
    return std::make_unique<PnmDecoder>(h, source.bytes);
}

} // namespace kit

namespace kit {

std::optional<std::size_t> pnmPictureEnd(std::span<const std::uint8_t> bytes)
{
    Header h;
    // A picture without pixels has no raster to measure.
    if (readHeader(bytes, h) || h.width == 0 || h.height == 0)
        return std::nullopt;
    const std::uint64_t samples = std::uint64_t(h.width) * h.height * channels(h.kind);
    if (!h.plain) {
        if (!rasterFits(h, bytes.size() - h.dataStart))
            return std::nullopt;
        const std::uint64_t rowBytes = h.kind == Kind::Bits ? (std::uint64_t(h.width) + 7) / 8
                                                             : std::uint64_t(h.width) * channels(h.kind) * (h.maxval > 255 ? 2 : 1);
        return h.dataStart + std::size_t(rowBytes * h.height);
    }
    // Each plain sample takes at least one byte, so the loop ends within the bytes.
    if (samples > bytes.size())
        return std::nullopt;
    TextCursor text(bytes, h.dataStart);
    for (std::uint64_t i = 0; i < samples; ++i) {
        text.skipSpace();
        if (text.atEnd())
            return std::nullopt;
        if (h.kind == Kind::Bits) {
            text.advance();
        } else {
            std::uint32_t ignored = 0;
            if (text.number(ignored, "a sample"))
                return std::nullopt;
        }
    }
    return text.position();
}

} // namespace kit
