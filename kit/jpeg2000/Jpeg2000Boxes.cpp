#include "Jpeg2000Boxes.h"

#include "Jpeg2000Grid.h"

#include "kit/ByteReader.h"
#include "kit/Jpeg2000Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kit::jpeg2000 {

namespace {

// The most tiles times (components + 4) a code stream may declare: some 150
// MB of OpenJPEG's coding parameters at worst. A 720 x 576 picture in 8 x 8
// tiles of three components needs 45360.
constexpr std::uint64_t kMaxTileComponents = std::uint64_t(1) << 17;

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

} // namespace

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

std::uint32_t paletteChannels(std::span<const std::uint8_t> bytes)
{
    const Jp2Colours palette = jp2Colours(bytes);
    return palette.columns == 0 ? 0 : std::max(palette.columns, palette.mapped);
}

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
    if (across > kMaxTileComponents || down > kMaxTileComponents ||
        tiles * (std::uint64_t(components) + 4) > kMaxTileComponents)
        return tooLarge(std::to_string(tiles) + " tiles of " + std::to_string(components) + " components; at most " +
                        std::to_string(kMaxTileComponents) + " tile components");
    return std::nullopt;
}

} // namespace kit::jpeg2000
