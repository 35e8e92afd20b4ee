#include "Jpeg2000Decoder.h"

#include "kit/ByteReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <openjpeg.h>

namespace kit {

namespace {

// OpenJPEG reads the file's bytes from memory through these callbacks.
// pastEnd records that it asked for bytes beyond the end: a file cut short,
// whatever OpenJPEG makes of it.
struct MemoryInput {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool pastEnd = false;
};

OPJ_SIZE_T readInput(void* buffer, OPJ_SIZE_T size, void* data)
{
    auto* input = static_cast<MemoryInput*>(data);
    const std::size_t left = input->bytes.size() - input->position;
    if (left == 0) {
        input->pastEnd = true;
        return OPJ_SIZE_T(-1);
    }
    const std::size_t count = std::min<std::size_t>(size, left);
    std::memcpy(buffer, input->bytes.data() + input->position, count);
    input->position += count;
    return count;
}

OPJ_OFF_T skipInput(OPJ_OFF_T count, void* data)
{
    auto* input = static_cast<MemoryInput*>(data);
    if (count < 0) {
        if (std::uint64_t(-(count + 1)) >= input->position)
            return -1;
        input->position -= std::size_t(-count);
        return count;
    }
    if (std::uint64_t(count) > input->bytes.size() - input->position) {
        input->pastEnd = true;
        input->position = input->bytes.size();
        return -1;
    }
    input->position += std::size_t(count);
    return count;
}

OPJ_BOOL seekInput(OPJ_OFF_T offset, void* data)
{
    auto* input = static_cast<MemoryInput*>(data);
    if (offset < 0)
        return OPJ_FALSE;
    if (std::uint64_t(offset) > input->bytes.size()) {
        input->pastEnd = true;
        return OPJ_FALSE;
    }
    input->position = std::size_t(offset);
    return OPJ_TRUE;
}

// OpenJPEG's messages end with a line feed; the first error is kept as the reason.
void keepFirstError(const char* message, void* data)
{
    auto* reason = static_cast<std::string*>(data);
    if (!reason->empty() || !message)
        return;
    *reason = message;
    while (!reason->empty() && (reason->back() == '\n' || reason->back() == ' '))
        reason->pop_back();
}

void ignoreMessage(const char*, void*) {}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

// The most tiles times (components + 4) a code stream may declare: some 150
// MB of OpenJPEG's coding parameters at worst. A 720 x 576 picture in 8 x 8
// tiles of three components needs 45360.
constexpr std::uint64_t kMaxTileComponents = std::uint64_t(1) << 17;

// Pictures from this many pixels on (2048 x 2048) are decoded on several threads.
constexpr std::uint64_t kThreadedPixels = std::uint64_t(1) << 22;

// Samples of one component scaled to 8 bits: the signed ones offset by half
// their range first, then v × 255 / (2^p − 1) rounded, which for 16 bits is
// (v × 255 + 32767) / 65535. Out-of-range values are clamped.
class SampleScale {
public:
    SampleScale(std::uint32_t precision, bool isSigned)
        : m_max((std::int64_t(1) << precision) - 1), m_offset(isSigned ? std::int64_t(1) << (precision - 1) : 0)
    {
        if (precision != 8) {
            m_table.resize(std::size_t(m_max) + 1);
            for (std::int64_t v = 0; v <= m_max; ++v)
                m_table[std::size_t(v)] = std::uint8_t((v * 255 + m_max / 2) / m_max);
        }
    }

    std::uint32_t operator()(std::int32_t sample) const
    {
        const std::int64_t v = std::clamp<std::int64_t>(std::int64_t(sample) + m_offset, 0, m_max);
        return m_table.empty() ? std::uint32_t(v) : m_table[std::size_t(v)];
    }

private:
    std::int64_t m_max;
    std::int64_t m_offset;
    std::vector<std::uint8_t> m_table; // empty for 8 bits, which need no scaling
};

// The conversions opj_decompress applies before it writes a picture, with the
// same arithmetic, so that our pixels are those of the reference tool.
struct YccSample {
    int r, g, b;
};

// sYCC (IEC 61966-2-1 Amendment 1): chroma centred on 2^(p−1), truncated products.
YccSample syccToRgb(int offset, int upb, int y, int cb, int cr)
{
    cb -= offset;
    cr -= offset;
    const int r = y + int(1.402 * double(float(cr)));
    const int g = y - int(0.344 * double(float(cb)) + 0.714 * double(float(cr)));
    const int b = y + int(1.772 * double(float(cb)));
    return {std::clamp(r, 0, upb), std::clamp(g, 0, upb), std::clamp(b, 0, upb)};
}

// e-sYCC: single-precision arithmetic, rounded.
YccSample esyccToRgb(int flip, int maxValue, bool cbSigned, bool crSigned, int y, int cb, int cr)
{
    if (!cbSigned)
        cb -= flip;
    if (!crSigned)
        cr -= flip;
    const float fy = float(y), fcb = float(cb), fcr = float(cr);
    const int r = int(fy - 0.0000368f * fcb + 1.40199f * fcr + 0.5f);
    const int g = int(1.0003f * fy - 0.344125f * fcb - 0.7141128f * fcr + 0.5f);
    const int b = int(0.999823f * fy + 1.77204f * fcb - 0.000008f * fcr + 0.5f);
    return {std::clamp(r, 0, maxValue), std::clamp(g, 0, maxValue), std::clamp(b, 0, maxValue)};
}

// Where a file keeps its code stream: all of a bare code stream; in a JP2
// file, the content of the first contiguous code stream box ("jp2c"), as
// much of it as the file holds.
struct CodeStreamPlace {
    enum class State { Found, CutShort, Damaged } state;
    std::span<const std::uint8_t> stream = {};
};

CodeStreamPlace findCodeStream(std::span<const std::uint8_t> bytes)
{
    using State = CodeStreamPlace::State;
    if (!sniffJp2(bytes))
        return {State::Found, bytes};
    ByteReader reader(bytes);
    for (;;) {
        const std::size_t start = reader.position();
        std::uint32_t length32 = 0, type = 0;
        if (!reader.u32be(length32) || !reader.u32be(type))
            return {State::CutShort};
        std::uint64_t length = length32;
        if (length32 == 1) { // a 64-bit length follows
            std::uint32_t high = 0, low = 0;
            if (!reader.u32be(high) || !reader.u32be(low))
                return {State::CutShort};
            length = (std::uint64_t(high) << 32) | low;
        }
        const std::size_t header = reader.position() - start;
        if (length32 == 0) // the last box, up to the end of the file
            length = bytes.size() - start;
        if (length < header)
            return {State::Damaged};
        const std::uint64_t inFile = std::min<std::uint64_t>(length, bytes.size() - start);
        if (type == 0x6A703263) // 'jp2c'
            return {State::Found, bytes.subspan(reader.position(), std::size_t(inFile - header))};
        if (length32 == 0)
            return {State::Damaged}; // no code stream at all
        if (inFile < length)
            return {State::CutShort};
        reader.seek(start + std::size_t(length));
    }
}

// What a JP2 header box says of the colours: the palette's entries and
// columns and the channel mapping's entries (all 0 without a palette), and
// the enumerated colour space (0 when none is named).
struct Jp2Colours {
    std::uint32_t entries = 0;
    std::uint32_t columns = 0;
    std::uint32_t mapped = 0;
    std::uint32_t colourSpace = 0;
};

constexpr std::uint32_t kEnumeratedCmyk = 12;
constexpr std::uint32_t kEnumeratedSycc = 18;
constexpr std::uint32_t kEnumeratedEsycc = 24;

Jp2Colours jp2Colours(std::span<const std::uint8_t> bytes)
{
    if (!sniffJp2(bytes))
        return {};
    // Boxes of one level: type and content, or nothing once they end or stop making sense.
    struct Box {
        std::uint32_t type;
        std::span<const std::uint8_t> content;
    };
    auto boxes = [](std::span<const std::uint8_t> level) {
        std::vector<Box> found;
        ByteReader reader(level);
        while (reader.remaining() >= 8) {
            const std::size_t start = reader.position();
            std::uint32_t length = 0, type = 0;
            reader.u32be(length);
            reader.u32be(type);
            // 64-bit lengths and boxes running to the end occur only for the code stream.
            if (length < 8 || length > reader.remaining() + 8)
                break;
            found.push_back({type, level.subspan(start + 8, length - 8)});
            reader.seek(start + length);
        }
        return found;
    };
    Jp2Colours colours;
    for (const Box& top : boxes(bytes)) {
        if (top.type != 0x6A703268) // 'jp2h'
            continue;
        for (const Box& box : boxes(top.content)) {
            ByteReader reader(box.content);
            std::uint16_t entries = 0;
            std::uint8_t count = 0;
            if (box.type == 0x70636C72 && reader.u16be(entries) && reader.u8(count)) { // 'pclr'
                colours.entries = entries;
                colours.columns = count;
            }
            if (box.type == 0x636D6170) // 'cmap': four bytes an entry
                colours.mapped = std::uint32_t(box.content.size() / 4);
            // 'colr' by enumeration (method 1): the first one counts.
            std::uint8_t method = 0;
            std::uint16_t precedenceAndApproximation = 0;
            if (box.type == 0x636F6C72 && colours.colourSpace == 0 && reader.u8(method) && method == 1 &&
                reader.u16be(precedenceAndApproximation))
                reader.u32be(colours.colourSpace);
        }
        break;
    }
    if (colours.columns == 0)
        colours.entries = colours.mapped = 0;
    return colours;
}

// The components a JP2 palette makes when decoding (its channel mapping's
// entries, or the palette's columns without one), each as large as the index
// component; 0 without a palette. OpenJPEG holds them beside the decoded
// components, so they count in the memory a picture needs.
std::uint32_t paletteChannels(std::span<const std::uint8_t> bytes)
{
    const Jp2Colours palette = jp2Colours(bytes);
    return palette.columns == 0 ? 0 : std::max(palette.columns, palette.mapped);
}

// Whether a code stream stops inside a marker segment or a tile-part, or
// after its last tile-part without the end-of-code-stream marker. OpenJPEG
// reports a tile-part cut short as damage (it stops at the declared end
// rather than read past it), so the reason is found here.
bool codeStreamCutShort(std::span<const std::uint8_t> stream)
{
    ByteReader reader(stream);
    std::uint16_t marker;
    // The main header: SOC, then marker segments up to the first tile-part.
    for (;;) {
        if (!reader.u16be(marker))
            return true;
        if (marker == 0xFF4F)
            continue;
        if (marker == 0xFF90)
            break;
        if ((marker >> 8) != 0xFF)
            return false; // not a marker: damage, which OpenJPEG names
        std::uint16_t length;
        if (!reader.u16be(length))
            return true;
        if (length < 2)
            return false;
        if (!reader.skip(length - 2u))
            return true;
    }
    // Tile-parts, each as long as its SOT marker says (the marker included), up to EOC.
    for (;;) {
        const std::size_t start = reader.position() - 2;
        std::uint16_t length, tile;
        std::uint32_t partLength;
        if (!reader.u16be(length) || !reader.u16be(tile) || !reader.u32be(partLength))
            return true;
        if (partLength == 0)
            return false; // the last tile-part runs to the end
        if (partLength > stream.size() - start)
            return true;
        reader.seek(start + partLength);
        if (!reader.u16be(marker))
            return true;
        if (marker != 0xFF90)
            return false; // EOC, or damage
    }
}

// What OpenJPEG keeps for each code block of the tile it decodes, whether or
// not the block holds data or lies in the rows decoded (measured: some 450
// bytes).
constexpr double kCodeBlockRecordBytes = 512;

// The code blocks of a coding style (COD or COC, from the levels on), per
// sample of a tile-component: each resolution's share of the samples over its
// blocks' area, a block being no larger than its precinct allows. Nothing
// when the segment is too short.
std::optional<double> codeBlocksPerSample(ByteReader& reader, bool precincts)
{
    std::uint8_t levels, xcb, ycb, style, transform;
    if (!reader.u8(levels) || !reader.u8(xcb) || !reader.u8(ycb) || !reader.u8(style) || !reader.u8(transform))
        return std::nullopt;
    levels = std::min<std::uint8_t>(levels, 32);
    double blocks = 0;
    for (int r = 0; r <= levels; ++r) {
        std::uint8_t sizes = 0xFF; // precincts of 2^15 unless given
        if (precincts && !reader.u8(sizes))
            return std::nullopt;
        const int ppx = sizes & 0x0F, ppy = sizes >> 4;
        const int bx = std::max(0, std::min(std::min<int>(xcb, 8) + 2, r == 0 ? ppx : ppx - 1));
        const int by = std::max(0, std::min(std::min<int>(ycb, 8) + 2, r == 0 ? ppy : ppy - 1));
        // Resolution 0 is the lowest subband alone; each higher one adds three.
        const double share = r == 0 ? std::ldexp(1.0, -2 * levels) : 3 * std::ldexp(1.0, -2 * (levels - r + 1));
        blocks += share / std::ldexp(1.0, bx + by);
    }
    return blocks;
}

// The most code blocks a sample any coding style of the code stream asks for
// (the main header's, or a tile-part's that replaces it), and the most
// resolution levels: a tile-part header may ask for smaller blocks than the
// main header. Marker segments are read as far as they are there; OpenJPEG
// reports what is wrong with them.
struct CodeBlockShape {
    double perSample = 0;
    int levels = 0;
};

CodeBlockShape codeBlockShape(std::span<const std::uint8_t> stream, std::uint16_t components)
{
    CodeBlockShape shape;
    ByteReader reader(stream);
    auto readSegment = [&](std::uint16_t marker, std::span<const std::uint8_t> body) {
        ByteReader segment(body);
        std::uint8_t codingStyle;
        if (marker == 0xFF53) { // COC: the component, then its style
            std::uint16_t component16;
            std::uint8_t component8;
            if (components < 257 ? !segment.u8(component8) : !segment.u16be(component16))
                return;
        } else if (marker != 0xFF52) {
            return;
        }
        if (!segment.u8(codingStyle))
            return;
        // COD: progression order, layers and the component transform before the levels.
        if (marker == 0xFF52 && !segment.skip(4))
            return;
        const std::size_t levelsAt = segment.position();
        if (const std::optional<double> blocks = codeBlocksPerSample(segment, (codingStyle & 1) != 0)) {
            shape.perSample = std::max(shape.perSample, *blocks);
            shape.levels = std::max<int>(shape.levels, std::min<int>(body[levelsAt], 32));
        }
    };
    // Marker segments up to the first tile-part, then those of each tile-part
    // header (up to its SOD), each tile-part as long as its SOT says.
    std::uint16_t marker;
    if (!reader.u16be(marker) || marker != 0xFF4F)
        return shape;
    std::size_t partStart = 0;
    std::uint32_t partLength = 0;
    for (;;) {
        if (!reader.u16be(marker) || (marker >> 8) != 0xFF)
            return shape;
        if (marker == 0xFF93) { // SOD: the next tile-part, if any
            // A length that does not reach past this marker would walk back.
            if (partLength == 0 || partLength > stream.size() - partStart ||
                partStart + partLength <= reader.position() || !reader.seek(partStart + partLength))
                return shape;
            continue;
        }
        std::uint16_t length;
        std::span<const std::uint8_t> body;
        if (!reader.u16be(length) || length < 2 || !reader.bytes(length - 2u, body))
            return shape;
        if (marker == 0xFF90) { // SOT: its tile, then its length from this marker on
            ByteReader sot(body);
            std::uint16_t tile;
            partStart = reader.position() - length - 2u;
            if (!sot.u16be(tile) || !sot.u32be(partLength))
                return shape;
            continue;
        }
        readSegment(marker, body);
    }
}

// Whether a file stops inside its JP2 signature, a box before the code
// stream, or the code stream.
bool fileCutShort(std::span<const std::uint8_t> bytes)
{
    static constexpr std::uint8_t kSignature[] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (bytes.empty() || (bytes.size() < sizeof kSignature && std::memcmp(bytes.data(), kSignature, bytes.size()) == 0))
        return true;
    const CodeStreamPlace place = findCodeStream(bytes);
    switch (place.state) {
    case CodeStreamPlace::State::CutShort: return true;
    case CodeStreamPlace::State::Damaged: return false;
    case CodeStreamPlace::State::Found: break;
    }
    return codeStreamCutShort(place.stream);
}

// The image and tile size marker (SIZ), read before OpenJPEG sees it: OpenJPEG
// builds its tile structures while it reads the header, and a few bytes of
// SIZ can ask for a huge picture in tens of thousands of tiles. A marker
// that is not all there is left to OpenJPEG, which reports it.
std::optional<Error> checkSizMarker(std::span<const std::uint8_t> bytes, const Limits& limits, std::uint64_t& pixels)
{
    const CodeStreamPlace place = findCodeStream(bytes);
    if (place.state != CodeStreamPlace::State::Found)
        return std::nullopt;
    ByteReader reader(place.stream);
    std::uint16_t soc, siz, length, capabilities, components;
    std::uint32_t x1, y1, x0, y0, tileWidth, tileHeight, tileX0, tileY0;
    if (!reader.u16be(soc) || !reader.u16be(siz) || soc != 0xFF4F || siz != 0xFF51 || !reader.u16be(length) ||
        !reader.u16be(capabilities) || !reader.u32be(x1) || !reader.u32be(y1) || !reader.u32be(x0) ||
        !reader.u32be(y0) || !reader.u32be(tileWidth) || !reader.u32be(tileHeight) || !reader.u32be(tileX0) ||
        !reader.u32be(tileY0) || !reader.u16be(components))
        return std::nullopt;
    if (x1 <= x0 || y1 <= y0 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0 || components == 0)
        return std::nullopt; // OpenJPEG says what is wrong
    std::uint8_t depth, dx, dy;
    if (!reader.u8(depth) || !reader.u8(dx) || !reader.u8(dy) || dx == 0 || dy == 0)
        return std::nullopt;
    const std::uint64_t width = ceilDiv(x1, dx) - ceilDiv(x0, dx);
    const std::uint64_t height = ceilDiv(y1, dy) - ceilDiv(y0, dy);
    if (auto sizeError = checkPictureSize(width, height, limits))
        return sizeError;
    pixels = width * height;
    // Each tile costs OpenJPEG some kilobytes of coding parameters, and as
    // much again for every component.
    const std::uint64_t across = ceilDiv(x1 - tileX0, tileWidth);
    const std::uint64_t down = ceilDiv(y1 - tileY0, tileHeight);
    // Each factor is checked first, so that the products cannot wrap.
    const std::uint64_t tiles = across * down;
    if (across > kMaxTileComponents || down > kMaxTileComponents || tiles * (std::uint64_t(components) + 4) > kMaxTileComponents)
        return tooLarge(std::to_string(tiles) + " tiles of " + std::to_string(components) + " components; at most " +
                        std::to_string(kMaxTileComponents) + " tile components");
    return std::nullopt;
}

// How the decoded components become pixels.
enum class Layout {
    Grey,  // component 0
    Rgb,   // components 0, 1, 2 on one grid
    Sycc,  // luma and two chroma components, the chroma possibly halved across or both ways
    Esycc, // luma and two chroma components on one grid
    Cmyk,  // components 0 to 3 on one grid
};

// The rows of the reference grid decoded at once: the whole picture, or bands
// whose edges lie at origin + k x step.
struct BandPlan {
    double needed = 0; // bytes, for a refusal's message
    bool fits = false;
    std::uint32_t step = 0; // 0: the whole picture at once
    std::uint32_t origin = 0;
};

// What OpenJPEG's decoding threads hold beside the shared buffers: code block
// and wavelet scratch, a few megabytes each.
constexpr double kThreadBytes = double(8 << 20);

// Rows beyond a band that OpenJPEG decodes along with it: the code blocks
// reaching into the band at every resolution and the wavelet filters' reach.
constexpr double kWindowMarginRows = 128;

// Bands are aligned to every component's sampling step; a step this large
// (sampling is at most 255) is decoded whole or refused.
constexpr std::uint64_t kMaxBandAlignment = 4096;

class Jpeg2000Decoder final : public Decoder {
public:
    Jpeg2000Decoder(std::span<const std::uint8_t> bytes, std::uint32_t bandRows) : m_bandRows(bandRows)
    {
        m_input.bytes = bytes;
    }
    ~Jpeg2000Decoder() override { closeReader(); }
    Jpeg2000Decoder(const Jpeg2000Decoder&) = delete;
    Jpeg2000Decoder& operator=(const Jpeg2000Decoder&) = delete;

    std::optional<Error> readHeader(const Limits& limits)
    {
        std::uint64_t pixels = 0;
        if (auto sizError = checkSizMarker(m_input.bytes, limits, pixels))
            return sizError;
        m_pixels = pixels;
        if (auto openError = openReader())
            return openError;
        return checkHeader(limits);
    }

    ImageInfo info() const override { return {m_width, m_height}; }

    // From the header's components and the layout chosen for them. A JP2
    // palette is applied while decoding, so its index component is described.
    PictureDescription describe() const override
    {
        PictureDescription description;
        if (!m_image || m_image->numcomps == 0 || !m_image->comps)
            return description;
        const opj_image_comp_t& first = m_image->comps[0];
        description.bitsPerSample = first.prec;
        description.signedSamples = first.sgnd != 0;
        const Jp2Colours colours = jp2Colours(m_input.bytes);
        if (colours.columns != 0) {
            description.colour = "palette";
            description.paletteColours = colours.entries;
            description.signedSamples = false;
            return description;
        }
        unsigned used = 3;
        switch (m_layout) {
        case Layout::Grey: description.colour = "grey"; used = 1; break;
        case Layout::Rgb: description.colour = "RGB"; break;
        case Layout::Sycc:
        case Layout::Esycc: description.colour = "YCbCr"; break;
        case Layout::Cmyk: description.colour = "CMYK"; used = 4; break;
        }
        // The header's components do not yet carry the colour space the JP2
        // header names; decoding takes it from there.
        if (m_layout != Layout::Grey) {
            if (colours.colourSpace == kEnumeratedCmyk && m_image->numcomps >= 4) {
                description.colour = "CMYK";
                used = 4;
            } else if (colours.colourSpace == kEnumeratedSycc || colours.colourSpace == kEnumeratedEsycc) {
                description.colour = "YCbCr";
            }
        }
        // Components past those the layout uses (an alpha, most often) are not converted.
        description.alpha = m_image->numcomps > used;
        return description;
    }

    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) override
    {
        m_threads = threadCount(budget.threads);
        const BandPlan plan = planBands(double(budget.workingBytes), false, m_threads);
        return decodeBands(plan, [&](std::uint32_t first, std::uint32_t count) -> std::optional<Error> {
            writePixels(PixelTarget{target.row(first), m_width, count, target.stride}, first);
            return std::nullopt;
        });
    }

    // Without a picture store, the band's pixels are counted in the budget too.
    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        m_threads = threadCount(budget.threads);
        const BandPlan plan = planBands(double(budget.workingBytes), true, m_threads);
        std::unique_ptr<std::uint32_t[]> rows;
        std::size_t capacity = 0; // rows
        return decodeBands(plan, [&](std::uint32_t first, std::uint32_t count) -> std::optional<Error> {
            if (count > capacity) {
                rows.reset(new (std::nothrow) std::uint32_t[std::size_t(m_width) * count]);
                if (!rows)
                    return outOfMemory("no memory for " + std::to_string(count) + " rows of " + std::to_string(m_width) +
                                       " pixels");
                capacity = count;
            }
            writePixels(PixelTarget{rows.get(), m_width, count, m_width}, first);
            sink.wordRows(rows.get(), m_width, count);
            return std::nullopt;
        });
    }

    // A plan of one band holds the rows of the whole picture.
    bool streamsRows(const DecodeBudget& budget) const override
    {
        const BandPlan plan = planBands(double(budget.workingBytes), true, threadCount(budget.threads));
        return plan.fits && plan.step != 0;
    }

    // The whole picture decoded at once, when nothing limits it; or the
    // smallest bands' cost, for a picture that can only be decoded in bands.
    std::uint64_t rowsBytesWanted(unsigned threads) const override
    {
        const BandPlan plan = planBands(std::numeric_limits<double>::max(), true, threadCount(threads));
        return std::uint64_t(std::min(plan.needed, double(std::numeric_limits<std::uint64_t>::max() / 2)));
    }

private:

    // OpenJPEG reads the header again for every band: it decodes one area per
    // reading of a multi-tile code stream, and it takes its thread count only
    // before the header.
    std::optional<Error> openReader()
    {
        closeReader();
        m_input.position = 0;
        m_input.pastEnd = false;
        m_reason.clear();
        m_codec = opj_create_decompress(sniffJp2(m_input.bytes) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
        if (!m_codec)
            return outOfMemory("no memory for the JPEG-2000 reader");
        opj_set_error_handler(m_codec, keepFirstError, &m_reason);
        opj_set_warning_handler(m_codec, ignoreMessage, nullptr);
        opj_set_info_handler(m_codec, ignoreMessage, nullptr);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        parameters.cp_reduce = 0; // full resolution
        if (!opj_setup_decoder(m_codec, &parameters))
            return failure("cannot set up the JPEG-2000 reader");
        // Strict mode (the default) makes a file cut short an error: out of
        // it, OpenJPEG 2.5.0 reads past its buffers on a tile-part cut short
        // right after its start of data.
        opj_decoder_set_strict_mode(m_codec, OPJ_TRUE);
        if (m_threads > 1)
            opj_codec_set_threads(m_codec, int(m_threads));

        m_stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        if (!m_stream)
            return outOfMemory("no memory for the JPEG-2000 reader");
        opj_stream_set_user_data(m_stream, &m_input, nullptr);
        opj_stream_set_user_data_length(m_stream, m_input.bytes.size());
        opj_stream_set_read_function(m_stream, readInput);
        opj_stream_set_skip_function(m_stream, skipInput);
        opj_stream_set_seek_function(m_stream, seekInput);

        if (!opj_read_header(m_stream, m_codec, &m_image) || !m_image)
            return failure("unreadable header");
        return std::nullopt;
    }

    void closeReader()
    {
        if (m_image)
            opj_image_destroy(m_image);
        if (m_stream)
            opj_stream_destroy(m_stream);
        if (m_codec)
            opj_destroy_codec(m_codec);
        m_image = nullptr;
        m_stream = nullptr;
        m_codec = nullptr;
    }

    // OpenJPEG can decode code blocks on worker threads, but they cost about
    // a third more processor time: a 720 x 576 picture takes 59 ms on one
    // thread and 77 ms (54 ms of waiting) on two. So only a large picture
    // uses the threads it is allowed (up to 8).
    unsigned threadCount(unsigned allowed) const
    {
        if (allowed < 2 || m_pixels < kThreadedPixels || !opj_has_thread_support())
            return 1;
        return std::min(allowed, 8u);
    }

    Error failure(const char* what) const
    {
        if (m_input.pastEnd || fileCutShort(m_input.bytes))
            return truncated("the data ends before the picture does");
        return badData(m_reason.empty() ? std::string(what) : m_reason);
    }

    // The size of a component on the reference grid, as OpenJPEG computes it.
    static std::uint64_t componentWidth(const opj_image_t& image, const opj_image_comp_t& c)
    {
        return ceilDiv(image.x1, c.dx) - ceilDiv(image.x0, c.dx);
    }
    static std::uint64_t componentHeight(const opj_image_t& image, const opj_image_comp_t& c)
    {
        return ceilDiv(image.y1, c.dy) - ceilDiv(image.y0, c.dy);
    }

    // The same within the whole image area and within the current band.
    std::uint64_t wholeWidth(const opj_image_comp_t& c) const { return ceilDiv(m_area.x1, c.dx) - ceilDiv(m_area.x0, c.dx); }
    std::uint64_t wholeHeight(const opj_image_comp_t& c) const { return ceilDiv(m_area.y1, c.dy) - ceilDiv(m_area.y0, c.dy); }
    std::uint64_t bandHeight(const opj_image_comp_t& c) const { return ceilDiv(m_bandEnd, c.dy) - ceilDiv(m_bandStart, c.dy); }

    // The picture row where reference row y (a band's edge) starts.
    std::uint32_t pictureRow(std::uint64_t y) const
    {
        return std::uint32_t(ceilDiv(y, m_firstDy) - ceilDiv(m_area.y0, m_firstDy));
    }

    std::optional<Error> checkHeader(const Limits& limits)
    {
        const opj_image_t& image = *m_image;
        if (image.numcomps == 0 || !image.comps)
            return badData("a picture without components");
        if (image.x1 <= image.x0 || image.y1 <= image.y0)
            return badData("an empty image area");
        m_area = {image.x0, image.y0, image.x1, image.y1};
        m_componentCount = image.numcomps;
        double samples = 0;
        std::uint64_t alignment = 1;
        for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
            const opj_image_comp_t& c = image.comps[i];
            if (c.dx == 0 || c.dy == 0)
                return badData("a component with no sampling step");
            if (c.prec == 0 || c.prec > 16)
                return unsupported("samples of " + std::to_string(c.prec) + " bits");
            samples += double(componentWidth(image, c)) * double(componentHeight(image, c));
            m_rowSamples.push_back({double(componentWidth(image, c)), c.dy});
            if (alignment <= kMaxBandAlignment)
                alignment = std::lcm(alignment, std::uint64_t(c.dy));
        }
        const opj_image_comp_t& first = image.comps[0];
        if (auto sizeError = checkPictureSize(componentWidth(image, first), componentHeight(image, first), limits))
            return sizeError;
        m_width = std::uint32_t(componentWidth(image, first));
        m_height = std::uint32_t(componentHeight(image, first));
        m_firstDy = first.dy;
        // A palette's components are as large as the first; OpenJPEG holds them beside it.
        const std::uint32_t palette = paletteChannels(m_input.bytes);
        if (palette > 0) {
            samples += double(palette) * double(m_width) * double(m_height);
            m_rowSamples.push_back({double(palette) * double(m_width), first.dy});
        }
        m_samples = samples;
        // Bands need edges OpenJPEG takes (32-bit signed) on every component's grid.
        const bool bandable = alignment <= kMaxBandAlignment && m_area.x1 <= 0x7FFFFFFFu && m_area.y1 <= 0x7FFFFFFFu;
        m_bandAlignment = bandable ? std::uint32_t(alignment) : 0;
        if (opj_codestream_info_v2_t* info = opj_get_cstr_info(m_codec)) {
            m_tiled = std::uint64_t(info->tw) * info->th > 1;
            m_tileY0 = info->ty0;
            m_tileHeight = info->tdy;
            m_tileArea = double(std::min<std::uint64_t>(info->tdx, m_area.x1 - m_area.x0)) *
                         double(std::min<std::uint64_t>(info->tdy, m_area.y1 - m_area.y0));
            opj_destroy_cstr_info(&info);
        }
        // The code block records of the tile being decoded, which OpenJPEG
        // makes for the whole tile even when it decodes a band of it.
        const double tileSamples = m_tiled ? m_tileArea * m_componentCount : m_samples;
        m_codeBlockBytes = codeBlockShape(findCodeStream(m_input.bytes).stream, std::uint16_t(std::min<OPJ_UINT32>(image.numcomps, 0xFFFF))).perSample *
                           tileSamples * kCodeBlockRecordBytes;
        const BandPlan plan = planBands(double(workingBytesBeside(m_width, m_height, limits)), false, 1);
        if (!plan.fits) {
            const std::string blocks = m_codeBlockBytes * 2 > plan.needed
                                           ? " (" + std::to_string(std::uint64_t(m_codeBlockBytes) >> 20) +
                                                 " MiB for the decoder's records of its code blocks)"
                                           : "";
            return tooLarge(std::to_string(image.numcomps) + " components of this size need about " +
                            std::to_string(std::uint64_t(plan.needed) >> 20) + " MiB beside the picture" + blocks +
                            "; at most " + std::to_string(workingBytesBeside(m_width, m_height, limits) >> 20) + " MiB");
        }
        // The components a JP2 palette makes appear only when decoding; without
        // one, the layout is known now and a picture we cannot show is refused
        // before its data are decoded.
        return chooseLayout(false);
    }

    // Samples of every component (and palette component) in rows reference
    // rows, counting a partial row at each edge.
    double bandSamples(double rows) const
    {
        double total = 0;
        for (const RowSamples& r : m_rowSamples)
            total += r.width * (rows / r.dy + 2);
        return total;
    }

    // How many rows to decode at once within allowed bytes. OpenJPEG keeps
    // every sample it decodes in 4 bytes. Decoding the whole picture costs its
    // samples, beside them the samples of the tile it decodes (a picture of
    // one tile is decoded in place) and the code blocks. A band costs its own
    // samples, and:
    // - in whole rows of tiles, one tile's samples and code blocks;
    // - cut from within tiles, the decoded windows of each resolution and the
    //   wavelet's scratch (three times the band's samples, measured) and the
    //   code block records of the whole tile (half a byte a sample).
    // OpenJPEG's records of one tile's code blocks are within those shares
    // for the usual blocks (64 x 64: an eighth of a byte a sample), but tiny
    // blocks in a large tile take gigabytes: the larger counts. The file's
    // bytes count too; streaming, so do the band's pixels.
    BandPlan planBands(double allowed, bool streaming, unsigned threads) const
    {
        const double fixed = double(m_input.bytes.size()) + double(threads) * kThreadBytes;
        const double pixelRowBytes = streaming ? double(m_width) * 4 : 0;
        // The usual code blocks are within these shares; small ones count as counted.
        const double tileBlocks = std::max(m_tiled ? m_tileArea * m_componentCount * 8 : m_samples, m_codeBlockBytes);
        const double tileRecords = std::max(m_samples / 2, m_codeBlockBytes);
        const double whole = m_samples * 4 + tileBlocks + fixed + pixelRowBytes * m_height;
        if (m_bandRows == 0 && whole <= allowed)
            return {whole, true, 0, 0};
        if (m_bandAlignment == 0)
            return {whole, false};
        const double areaHeight = double(m_area.y1 - m_area.y0);
        auto bandPixels = [&](double rows) { return pixelRowBytes * (rows / m_firstDy + 1); };
        if (m_tiled && m_bandRows == 0 && m_tileHeight % m_bandAlignment == 0 && m_tileY0 % m_bandAlignment == 0) {
            auto cost = [&](double rows) {
                return bandSamples(rows) * 4 + std::max(m_tileArea * m_componentCount * 8, m_codeBlockBytes) + fixed +
                       bandPixels(rows);
            };
            if (cost(m_tileHeight) <= allowed) {
                std::uint64_t tileRows = 1;
                while (double(tileRows) * m_tileHeight < areaHeight && cost(double(tileRows + 1) * m_tileHeight) <= allowed)
                    ++tileRows;
                const std::uint64_t step = std::min<std::uint64_t>(tileRows * m_tileHeight, 0x7FFFFFFFu);
                return {cost(double(step)), true, std::uint32_t(step), m_tileY0};
            }
        }
        auto cost = [&](double rows) {
            return tileRecords + bandSamples(rows + kWindowMarginRows) * 12 + fixed + bandPixels(rows);
        };
        const std::uint64_t alignment = m_bandAlignment;
        std::uint64_t step = m_bandRows ? std::max<std::uint64_t>(alignment, m_bandRows / alignment * alignment) : alignment;
        if (cost(double(step)) > allowed)
            return {cost(double(step)), false};
        if (m_bandRows == 0) {
            // The most aligned rows that fit, found by halving.
            std::uint64_t low = 1, high = std::uint64_t(areaHeight) / alignment + 1;
            while (low < high) {
                const std::uint64_t middle = (low + high + 1) / 2;
                if (cost(double(middle * alignment)) <= allowed)
                    low = middle;
                else
                    high = middle - 1;
            }
            step = std::min<std::uint64_t>(low * alignment, 0x7FFFFFFFu / alignment * alignment);
        }
        return {cost(double(step)), true, std::uint32_t(step), 0};
    }

    // Decodes the picture band by band, top first, handing write each band's
    // first picture row and its count of rows; stops at write's error.
    template<typename Write> std::optional<Error> decodeBands(const BandPlan& plan, Write write)
    {
        if (!plan.fits)
            return tooLarge("the picture needs about " + std::to_string(std::uint64_t(plan.needed) >> 20) +
                            " MiB to decode; more than allowed");
        for (std::uint64_t start = m_area.y0; start < m_area.y1;) {
            std::uint64_t end = m_area.y1;
            if (plan.step != 0) {
                end = plan.origin + ((start - plan.origin) / plan.step + 1) * plan.step;
                // A band with no row of some component (at a grid's odd start) joins the next.
                while (end < m_area.y1 && !everyComponentHasRows(start, end))
                    end += plan.step;
                end = std::min<std::uint64_t>(end, m_area.y1);
            }
            if (auto bandError = decodeBand(std::uint32_t(start), std::uint32_t(end), plan.step != 0, end == m_area.y1))
                return bandError;
            const std::uint32_t first = pictureRow(start);
            if (auto writeError = write(first, pictureRow(end) - first))
                return writeError;
            closeReader(); // what OpenJPEG holds for this band
            start = end;
        }
        return std::nullopt;
    }

    bool everyComponentHasRows(std::uint64_t start, std::uint64_t end) const
    {
        for (const RowSamples& r : m_rowSamples)
            if (ceilDiv(end, r.dy) == ceilDiv(start, r.dy))
                return false;
        return true;
    }

    std::optional<Error> decodeBand(std::uint32_t start, std::uint32_t end, bool banded, bool last)
    {
        if (auto openError = openReader())
            return openError;
        m_bandStart = start;
        m_bandEnd = end;
        if (m_image->numcomps != m_componentCount || m_image->x0 != m_area.x0 || m_image->y0 != m_area.y0 ||
            m_image->x1 != m_area.x1 || m_image->y1 != m_area.y1)
            return badData("the header changed between readings");
        if (!opj_set_decoded_resolution_factor(m_codec, 0))
            return failure("cannot choose the full resolution");
        if (banded && !opj_set_decode_area(m_codec, m_image, OPJ_INT32(m_area.x0), OPJ_INT32(start), OPJ_INT32(m_area.x1),
                                           OPJ_INT32(end)))
            return failure("cannot choose the rows to decode");
        if (!opj_decode(m_codec, m_stream, m_image))
            return failure("damaged image data");
        // A file that ends where the next marker should be (EOC, for one) is
        // cut short even where OpenJPEG has all the tiles it needs.
        if (m_input.pastEnd)
            return truncated("the data ends before the picture does");
        // What follows the code stream (further JP2 boxes) does not change the
        // picture; a band before the last may leave OpenJPEG inside the code stream.
        if (last)
            opj_end_decompress(m_codec, m_stream);
        const bool firstBand = start == m_area.y0;
        const Layout before = m_layout;
        if (auto layoutError = chooseLayout(true))
            return layoutError;
        if (!firstBand && m_layout != before)
            return badData("the components changed between bands");
        return std::nullopt;
    }
    // Whether component i has sampling steps dx and dy and, once decoded, the
    // size and place they give within the band.
    bool onGrid(OPJ_UINT32 i, OPJ_UINT32 dx, OPJ_UINT32 dy, bool decoded) const
    {
        const opj_image_comp_t& c = m_image->comps[i];
        return c.dx == dx && c.dy == dy &&
               (!decoded || (c.w == wholeWidth(c) && c.h == bandHeight(c) && c.y0 == ceilDiv(m_bandStart, c.dy)));
    }

    // The components after decoding (a JP2 palette adds some, channel
    // definitions reorder them) decide the layout, as in opj_decompress.
    std::optional<Error> chooseLayout(bool decoded)
    {
        const opj_image_t& image = *m_image;
        const OPJ_UINT32 count = image.numcomps;
        if (count == 0 || !image.comps)
            return badData("no components decoded");
        for (OPJ_UINT32 i = 0; i < std::min<OPJ_UINT32>(count, 4); ++i) {
            const opj_image_comp_t& c = image.comps[i];
            if ((decoded && !c.data) || c.dx == 0 || c.dy == 0 || c.prec == 0 || c.prec > 16)
                return badData("a component without usable samples");
        }
        const opj_image_comp_t& first = image.comps[0];
        if (decoded && (first.w != m_width || first.h != pictureRow(m_bandEnd) - pictureRow(m_bandStart) ||
                        !onGrid(0, first.dx, first.dy, true)))
            return badData("the first component changed size while decoding");

        if (count < 3) {
            m_layout = Layout::Grey;
            return std::nullopt;
        }
        const bool chromaSubsampled = image.comps[1].dx != 1 || image.comps[1].dy != 1 ||
                                      image.comps[2].dx != 1 || image.comps[2].dy != 1;
        // opj_decompress takes three components with halved chroma for sYCC whatever the file declares.
        const bool sycc = image.color_space == OPJ_CLRSPC_SYCC ||
                          (count == 3 && first.dx == first.dy && image.comps[1].dx != 1);
        const bool sameGrid = onGrid(1, first.dx, first.dy, decoded) && onGrid(2, first.dx, first.dy, decoded);
        if (sycc) {
            const bool luma = first.dx == 1 && first.dy == 1;
            const auto& cb = image.comps[1];
            const auto& cr = image.comps[2];
            const bool halvedSteps = cb.dx == 2 && cr.dx == 2 && cb.dy == cr.dy && (cb.dy == 1 || cb.dy == 2);
            if (luma && (halvedSteps || !chromaSubsampled)) {
                // A picture one pixel wide or high at an odd place has no chroma sample at all.
                const bool halved = halvedSteps && onGrid(1, 2, cb.dy, decoded) && onGrid(2, 2, cb.dy, decoded) &&
                                    wholeWidth(cb) > 0 && wholeHeight(cb) > 0;
                if (!(halved || sameGrid))
                    return unsupported("YCC with chroma sampled other than 4:4:4, 4:2:2 or 4:2:0");
                m_layout = Layout::Sycc;
                if (decoded && !chromaInBand())
                    return badData("the chroma rows of a band were not decoded");
                return std::nullopt;
            }
            // opj_decompress converts only those samplings; three components
            // on one coarser grid it writes as they are, as RGB.
            if (!sameGrid)
                return unsupported("YCC with chroma sampled other than 4:4:4, 4:2:2 or 4:2:0");
            m_layout = Layout::Rgb;
            return std::nullopt;
        }
        if (!sameGrid)
            return unsupported("colour components of different sizes");
        m_layout = Layout::Rgb;
        if (image.color_space == OPJ_CLRSPC_EYCC)
            m_layout = Layout::Esycc;
        if (image.color_space == OPJ_CLRSPC_CMYK && count >= 4) {
            if (!onGrid(3, first.dx, first.dy, decoded))
                return unsupported("CMYK components of different sizes");
            m_layout = Layout::Cmyk;
        }
        return std::nullopt;
    }

    // Writes the decoded band: picture rows from first on, out.height of them,
    // into out's rows from its first.
    void writePixels(const PixelTarget& out, std::uint32_t first) const
    {
        switch (m_layout) {
        case Layout::Grey: writeGrey(out, first); break;
        case Layout::Rgb: writeRgb(out, first); break;
        case Layout::Sycc: writeSycc(out, first); break;
        case Layout::Esycc: writeEsycc(out, first); break;
        case Layout::Cmyk: writeCmyk(out, first); break;
        }
    }

    // Row y of component i, counted from the image area's top, in the decoded band.
    const OPJ_INT32* componentRow(OPJ_UINT32 i, std::uint32_t y) const
    {
        const opj_image_comp_t& c = m_image->comps[i];
        return c.data + (std::size_t(y) + ceilDiv(m_area.y0, c.dy) - c.y0) * c.w;
    }

    // The chroma row a picture row takes, within the chroma's whole height.
    std::uint32_t clampedChromaRow(std::int64_t row) const
    {
        return std::uint32_t(std::clamp<std::int64_t>(row, 0, std::int64_t(wholeHeight(m_image->comps[1])) - 1));
    }

    // Whether every chroma row the band's picture rows pair with was decoded
    // with it: bands start on even rows, so they always are.
    bool chromaInBand() const
    {
        const opj_image_comp_t& cb = m_image->comps[1];
        const std::int64_t top = std::int64_t(ceilDiv(m_bandStart, cb.dy) - ceilDiv(m_area.y0, cb.dy));
        const std::uint32_t first = pictureRow(m_bandStart), end = pictureRow(m_bandEnd);
        for (std::uint32_t y : {first, end - 1}) {
            const ChromaRow chroma = chromaRowOf(y);
            if (chroma.row == kNoChroma)
                continue;
            const std::int64_t row = clampedChromaRow(chroma.row);
            if (row < top || row >= top + std::int64_t(cb.h))
                return false;
        }
        return true;
    }

    static SampleScale scaleOf(const opj_image_comp_t& c) { return SampleScale(c.prec, c.sgnd != 0); }

    void writeGrey(const PixelTarget& target, std::uint32_t first) const
    {
        const SampleScale scale = scaleOf(m_image->comps[0]);
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const OPJ_INT32* in = componentRow(0, y);
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < m_width; ++x)
                out[x] = scale(in[x]) * 0x010101u;
        }
    }

    void writeRgb(const PixelTarget& target, std::uint32_t first) const
    {
        const opj_image_comp_t* c = m_image->comps;
        const bool plain = c[0].prec == 8 && c[1].prec == 8 && c[2].prec == 8 && !c[0].sgnd && !c[1].sgnd && !c[2].sgnd;
        if (plain) {
            // The common case: OpenJPEG has already clamped 8-bit unsigned samples to 0..255.
            for (std::uint32_t k = 0; k < target.height; ++k) {
                const std::uint32_t y = first + k;
                const OPJ_INT32* r = componentRow(0, y);
                const OPJ_INT32* g = componentRow(1, y);
                const OPJ_INT32* b = componentRow(2, y);
                std::uint32_t* out = target.row(k);
                for (std::uint32_t x = 0; x < m_width; ++x)
                    out[x] = packRgb(std::uint32_t(r[x]) & 0xFF, std::uint32_t(g[x]) & 0xFF, std::uint32_t(b[x]) & 0xFF);
            }
            return;
        }
        const SampleScale red = scaleOf(c[0]), green = scaleOf(c[1]), blue = scaleOf(c[2]);
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const OPJ_INT32* r = componentRow(0, y);
            const OPJ_INT32* g = componentRow(1, y);
            const OPJ_INT32* b = componentRow(2, y);
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < m_width; ++x)
                out[x] = packRgb(red(r[x]), green(g[x]), blue(b[x]));
        }
    }

    // The converted samples have the luma's precision and are unsigned.
    SampleScale convertedScale() const { return SampleScale(m_image->comps[0].prec, false); }

    // Which chroma sample opj_decompress pairs with each pixel. It walks the
    // columns two by two from the image area's first even column, and for
    // 4:2:0 the rows two by two from its first even row. Where the area starts
    // at an odd column, the first pixel of each row (of the upper row of each
    // pair, for 4:2:0) gets no chroma (Cb = Cr = 0) and that of a lower row
    // the pair's first sample; where it starts at an odd row, the whole first
    // row gets no chroma. A last unpaired row is walked like an upper one.
    static constexpr std::int64_t kNoChroma = -1;

    struct ChromaRow {
        std::int64_t row = kNoChroma; // kNoChroma: the row gets no chroma at all
        bool lower = false;           // the lower row of a pair
    };

    ChromaRow chromaRowOf(std::uint32_t y) const
    {
        if (m_image->comps[1].dy == 1)
            return {std::int64_t(y)};
        const std::uint32_t offsetY = m_area.y0 & 1u;
        if (y < offsetY)
            return {};
        return {std::int64_t((y - offsetY) / 2), (y - offsetY) % 2 == 1};
    }

    std::vector<std::int64_t> chromaColumns(bool lower) const
    {
        const opj_image_comp_t& cb = m_image->comps[1];
        std::vector<std::int64_t> columns(m_width);
        const std::uint32_t offsetX = cb.dx == 2 ? m_area.x0 & 1u : 0u;
        for (std::uint32_t x = 0; x < m_width; ++x) {
            const std::int64_t column = x < offsetX ? 0 : std::int64_t((x - offsetX) / cb.dx);
            columns[x] = std::min<std::int64_t>(column, std::int64_t(cb.w) - 1);
        }
        if (offsetX && !lower)
            columns[0] = kNoChroma;
        return columns;
    }

    void writeSycc(const PixelTarget& target, std::uint32_t first) const
    {
        const opj_image_t& image = *m_image;
        const int precision = int(image.comps[0].prec);
        const int offset = 1 << (precision - 1);
        const int upb = (1 << precision) - 1;
        const SampleScale scale = convertedScale();
        const std::vector<std::int64_t> upperColumns = chromaColumns(false);
        const std::vector<std::int64_t> lowerColumns = chromaColumns(true);
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const ChromaRow chroma = chromaRowOf(y);
            const OPJ_INT32* luma = componentRow(0, y);
            // A row without chroma reads none (its row may lie in another band).
            const bool none = chroma.row == kNoChroma;
            const OPJ_INT32* blue = none ? nullptr : componentRow(1, clampedChromaRow(chroma.row));
            const OPJ_INT32* red = none ? nullptr : componentRow(2, clampedChromaRow(chroma.row));
            const std::vector<std::int64_t>& columns = chroma.lower ? lowerColumns : upperColumns;
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < m_width; ++x) {
                const std::int64_t cx = none ? kNoChroma : columns[x];
                const YccSample s = cx == kNoChroma ? syccToRgb(offset, upb, luma[x], 0, 0)
                                                    : syccToRgb(offset, upb, luma[x], blue[cx], red[cx]);
                out[x] = packRgb(scale(s.r), scale(s.g), scale(s.b));
            }
        }
    }

    void writeEsycc(const PixelTarget& target, std::uint32_t first) const
    {
        const opj_image_comp_t* c = m_image->comps;
        const int precision = int(c[0].prec);
        const int flip = 1 << (precision - 1);
        const int maxValue = (1 << precision) - 1;
        const SampleScale scale = convertedScale();
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const OPJ_INT32* luma = componentRow(0, y);
            const OPJ_INT32* blue = componentRow(1, y);
            const OPJ_INT32* red = componentRow(2, y);
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < m_width; ++x) {
                const YccSample s = esyccToRgb(flip, maxValue, c[1].sgnd != 0, c[2].sgnd != 0, luma[x], blue[x], red[x]);
                out[x] = packRgb(scale(s.r), scale(s.g), scale(s.b));
            }
        }
    }

    // Ink amounts inverted and multiplied, in single precision, to 8 bits.
    void writeCmyk(const PixelTarget& target, std::uint32_t first) const
    {
        const opj_image_comp_t* c = m_image->comps;
        std::array<float, 4> step;
        for (std::size_t i = 0; i < 4; ++i)
            step[i] = 1.0f / float((1 << c[i].prec) - 1);
        auto channel = [](float ink, float black) { return std::uint32_t(std::clamp(int(255.0f * ink * black), 0, 255)); };
        for (std::uint32_t k = 0; k < target.height; ++k) {
            const std::uint32_t y = first + k;
            const OPJ_INT32* cyan = componentRow(0, y);
            const OPJ_INT32* magenta = componentRow(1, y);
            const OPJ_INT32* yellow = componentRow(2, y);
            const OPJ_INT32* black = componentRow(3, y);
            std::uint32_t* out = target.row(k);
            for (std::uint32_t x = 0; x < m_width; ++x) {
                const float k = 1.0f - float(black[x]) * step[3];
                out[x] = packRgb(channel(1.0f - float(cyan[x]) * step[0], k), channel(1.0f - float(magenta[x]) * step[1], k),
                                 channel(1.0f - float(yellow[x]) * step[2], k));
            }
        }
    }

    // One component's (or a palette's components') samples in each of its rows, and its rows' step.
    struct RowSamples {
        double width;
        std::uint32_t dy;
    };
    struct Area {
        std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    MemoryInput m_input;
    std::string m_reason; // OpenJPEG's first error message
    opj_codec_t* m_codec = nullptr;
    opj_stream_t* m_stream = nullptr;
    opj_image_t* m_image = nullptr; // of the current reading: the header's, then each band's
    std::uint32_t m_bandRows = 0; // bands of this many rows whatever the budget allows (0: as it allows)
    unsigned m_threads = 1; // OpenJPEG's threads for the decode in progress
    std::uint64_t m_pixels = 0;
    Area m_area; // the image area on the reference grid
    OPJ_UINT32 m_componentCount = 0;
    std::vector<RowSamples> m_rowSamples;
    double m_samples = 0; // of every component and palette component
    std::uint32_t m_firstDy = 1;
    std::uint32_t m_bandAlignment = 0; // 0: not decoded in bands
    bool m_tiled = false;
    std::uint32_t m_tileY0 = 0;
    std::uint32_t m_tileHeight = 0;
    double m_tileArea = 0;
    double m_codeBlockBytes = 0; // OpenJPEG's records of one tile's code blocks
    std::uint32_t m_bandStart = 0; // reference rows of the band decoded
    std::uint32_t m_bandEnd = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    Layout m_layout = Layout::Grey;
};

} // namespace

Expected<std::unique_ptr<Decoder>> createJpeg2000DecoderInBands(const Source& source, const Limits& limits,
                                                                std::uint32_t bandRows)
{
    auto decoder = std::make_unique<Jpeg2000Decoder>(source.bytes, bandRows);
    if (auto headerError = decoder->readHeader(limits))
        return *headerError;
    return decoder;
}

Expected<std::unique_ptr<Decoder>> createJpeg2000Decoder(const Source& source, const Limits& limits)
{
    return createJpeg2000DecoderInBands(source, limits, 0);
}

} // namespace kit
