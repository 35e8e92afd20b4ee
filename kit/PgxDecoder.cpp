#include "PgxDecoder.h"

#include "RowStrips.h"

#include <limits>
#include <string>
#include <vector>

namespace kit {

namespace {

bool isBlank(std::uint8_t c)
{
    return c == ' ' || c == '\t';
}

bool isSpace(std::uint8_t c)
{
    return isBlank(c) || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(std::uint8_t c)
{
    return c >= '0' && c <= '9';
}

struct Header {
    bool bigEndian = true; // "ML": most significant byte first
    bool isSigned = false;
    std::uint32_t precision = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t dataStart = 0;

    std::size_t sampleBytes() const { return precision <= 8 ? 1 : 2; }
    // Fits in 64 bits: both sides are at most 2^32 - 1 and a sample at most 2 bytes.
    std::uint64_t dataBytes() const { return std::uint64_t(width) * height * sampleBytes(); }
};

// The header is one line: "PG", the byte order, an optional sign, the
// precision, the width and the height, separated by blanks, and its line end
// (one white-space byte, or CR LF) before the samples.
class HeaderReader {
public:
    explicit HeaderReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::optional<Error> read(Header& h)
    {
        if (m_bytes.size() < 2 || m_bytes[0] != 'P' || m_bytes[1] != 'G')
            return m_bytes.size() < 2 ? truncated("the header is cut short") : badData("no PGX signature");
        m_pos = 2;
        if (!skipBlanks())
            return atEnd() ? truncated("the header is cut short") : badData("no blank after \"PG\"");
        if (m_bytes.size() - m_pos < 2)
            return truncated("the header is cut short");
        const std::uint8_t a = m_bytes[m_pos], b = m_bytes[m_pos + 1];
        if (a == 'M' && b == 'L')
            h.bigEndian = true;
        else if (a == 'L' && b == 'M')
            h.bigEndian = false;
        else
            return badData("the byte order is neither ML nor LM");
        m_pos += 2;
        skipBlanks();
        if (!atEnd() && (m_bytes[m_pos] == '+' || m_bytes[m_pos] == '-')) {
            h.isSigned = m_bytes[m_pos] == '-';
            ++m_pos;
        }
        if (auto error = number(h.precision, "the precision"))
            return error;
        if (auto error = number(h.width, "the width"))
            return error;
        if (auto error = number(h.height, "the height"))
            return error;
        if (atEnd())
            return truncated("the header ends before the samples");
        if (!isSpace(m_bytes[m_pos]))
            return badData("no line end after the height");
        // The line ends in one white-space byte, or in CR LF where a text-mode
        // writer made it.
        const bool crLf = m_bytes[m_pos] == '\r' && m_bytes.size() - m_pos > 1 && m_bytes[m_pos + 1] == '\n';
        h.dataStart = m_pos + (crLf ? 2 : 1);
        if (h.precision == 0 || h.precision > 32)
            return badData("a precision of " + std::to_string(h.precision) + " bits");
        if (h.precision > 16)
            return unsupported(std::to_string(h.precision) + "-bit samples");
        return std::nullopt;
    }

private:
    bool atEnd() const { return m_pos >= m_bytes.size(); }

    // True when at least one blank was skipped.
    bool skipBlanks()
    {
        const std::size_t start = m_pos;
        while (!atEnd() && isBlank(m_bytes[m_pos]))
            ++m_pos;
        return m_pos > start;
    }

    // Values beyond 2^32 - 1 read as 2^32 - 1, which every later check refuses.
    std::optional<Error> number(std::uint32_t& value, const char* what)
    {
        skipBlanks();
        if (atEnd())
            return truncated(std::string("the header ends before ") + what);
        if (!isDigit(m_bytes[m_pos]))
            return badData(std::string("no number where ") + what + " should be");
        std::uint64_t v = 0;
        while (!atEnd() && isDigit(m_bytes[m_pos])) {
            v = std::min<std::uint64_t>(v * 10 + (m_bytes[m_pos] - '0'), std::numeric_limits<std::uint32_t>::max());
            ++m_pos;
        }
        value = std::uint32_t(v);
        return std::nullopt;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// Sample value to 8 bits: only the low `precision` bits count; signed values
// (two's complement) are moved up by half the range, so that the most negative
// is black; then round(v × 255 / (2^precision - 1)), which for 16 bits is
// (v × 255 + 32767) / 65535.
std::vector<std::uint8_t> sampleTable(const Header& h)
{
    const std::uint32_t max = (std::uint32_t(1) << h.precision) - 1;
    const std::uint32_t signBit = h.isSigned ? std::uint32_t(1) << (h.precision - 1) : 0;
    std::vector<std::uint8_t> table(h.sampleBytes() == 1 ? 256 : 65536);
    for (std::uint32_t raw = 0; raw < table.size(); ++raw) {
        const std::uint64_t v = (raw & max) ^ signBit;
        table[raw] = std::uint8_t((v * 510 + max) / (2 * std::uint64_t(max)));
    }
    return table;
}

class PgxDecoder final : public RowDecoder {
public:
    PgxDecoder(const Header& header, std::span<const std::uint8_t> data) : m_header(header), m_data(data) {}

    ImageInfo info() const override { return ImageInfo{m_header.width, m_header.height}; }

    PictureDescription describe() const override
    {
        PictureDescription description;
        description.colour = "grey";
        description.bitsPerSample = m_header.precision;
        description.signedSamples = m_header.isSigned;
        return description;
    }
    // Rows of a fixed length, top first: a top-left part is read without the rest.
    bool decodesTopLeftPart() const override { return true; }

protected:
    std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) override
    {
        if (top == 0) {
            // create() has checked this; the row loops rely on it.
            if (m_data.size() / rowBytes() < m_header.height)
                return truncated("the samples are cut short");
            m_table = sampleTable(m_header);
        }
        convertRows(target, top, m_table.data());
        return std::nullopt;
    }
    std::uint64_t fillBytes() const override { return std::uint64_t(1) << (8 * m_header.sampleBytes()); }

private:
    std::size_t rowBytes() const { return std::size_t(m_header.width) * m_header.sampleBytes(); }

    // The picture's rows top to top + target.height - 1, into target's rows
    // from 0; t is the sample table.
    void convertRows(const PixelTarget& target, std::uint32_t top, const std::uint8_t* t) const
    {
        const std::size_t sampleBytes = m_header.sampleBytes();
        const std::size_t rowBytes = this->rowBytes();
        const std::uint8_t* src = m_data.data() + std::size_t(top) * rowBytes;
        const std::uint32_t width = target.width;
        // The byte order picks which of a sample's bytes is the high one.
        const std::size_t high = m_header.bigEndian ? 0 : 1;
        for (std::uint32_t y = 0; y < target.height; ++y, src += rowBytes) {
            std::uint32_t* row = target.row(y);
            if (sampleBytes == 1) {
                for (std::uint32_t x = 0; x < width; ++x)
                    row[x] = t[src[x]] * 0x010101u;
            } else {
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = src + 2 * std::size_t(x);
                    row[x] = t[(p[high] << 8) | p[1 - high]] * 0x010101u;
                }
            }
        }
    }

private:
    Header m_header;
    std::span<const std::uint8_t> m_data;
    std::vector<std::uint8_t> m_table; // sample to 8-bit value, made before the first rows
};

} // namespace

bool sniffPgx(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 5 || bytes[0] != 'P' || bytes[1] != 'G' || !isBlank(bytes[2]))
        return false;
    std::size_t pos = 3;
    while (pos < bytes.size() && isBlank(bytes[pos]))
        ++pos;
    if (bytes.size() - pos < 2)
        return false;
    return (bytes[pos] == 'M' && bytes[pos + 1] == 'L') || (bytes[pos] == 'L' && bytes[pos + 1] == 'M');
}

Expected<std::unique_ptr<Decoder>> createPgxDecoder(const Source& source, const Limits& limits)
{
    Header h;
    if (auto headerError = HeaderReader(source.bytes).read(h))
        return *headerError;
    if (auto sizeError = checkPictureSize(h.width, h.height, limits))
        return *sizeError;
    // Also keeps a few bytes from making the caller allocate a large picture.
    if (source.bytes.size() - h.dataStart < h.dataBytes())
        return truncated("the samples are cut short");
    return std::make_unique<PgxDecoder>(h, source.bytes.subspan(h.dataStart));
}

std::optional<std::size_t> pgxPictureEnd(std::span<const std::uint8_t> bytes)
{
    Header h;
    if (HeaderReader(bytes).read(h))
        return std::nullopt;
    if (bytes.size() - h.dataStart < h.dataBytes())
        return std::nullopt;
    return h.dataStart + std::size_t(h.dataBytes());
}

} // namespace kit
