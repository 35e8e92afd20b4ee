/*
 * Builds small JP2 files in memory, box by box, and checks what the box reader makes of them:
 * where the code stream lies, and which palette and colour space the header box declares. The
 * helpers nest, a box's content being itself a run of boxes joined with +. Lengths can be
 * falsified on purpose, which is how the truncated and damaged files are made. A bare code stream
 * without boxes goes through the same functions.
 */
#include "kit/jpeg2000/Jpeg2000Boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using kit::jpeg2000::CodeStreamPlace;
using Bytes = std::vector<std::uint8_t>;

namespace {

void appendU32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

// A box with the given type and content, its length the box's own size
// unless one is given (0: to the end of the file).
Bytes box(const char (&type)[5], const Bytes& content, std::optional<std::uint32_t> length = std::nullopt)
{
    Bytes out(8 + content.size());
    // A given length changes only this field, never the bytes that follow, so a box can claim more
    // or less than it holds.
    const std::uint32_t n = length.value_or(std::uint32_t(out.size()));
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = std::uint8_t(n >> (24 - 8 * i));
        out[4 + i] = std::uint8_t(type[i]);
    }
    std::copy(content.begin(), content.end(), out.begin() + 8);
    return out;
}

Bytes jp2(std::initializer_list<Bytes> boxes)
{
    // The signature box comes first in each file: a length of 12, the type and four fixed bytes.
    Bytes out = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    for (const Bytes& b : boxes)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(Jpeg2000Boxes, FindsTheCodeStream)
{
    using State = CodeStreamPlace::State;
    const Bytes stream = {0xFF, 0x4F, 0xFF, 0x51, 1, 2, 3, 4};
    const Bytes ftyp = box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0});
    // A length of 1 means that the real one follows the type as 64 bits, making the header 16
    // bytes. With the 8-byte stream the low half is 24.
    Bytes xl = {0, 0, 0, 1, 'j', 'p', '2', 'c'};
    appendU32(xl, 0);
    appendU32(xl, std::uint32_t(16 + stream.size()));
    Bytes longer = box("jp2c", stream, std::uint32_t(8 + stream.size() + 100));
    struct Case {
        const char* name;
        Bytes file;
        State state;
        Bytes found;
    };
    // Only the code stream's own box may overrun the file: it claims 116 bytes, has 16, and still
    // yields the stream. The ftyp box that claims 20 and has 10 hides where the next box starts,
    // hence CutShort. A length of 4 cannot cover the 8-byte header, and an xml box of length 0
    // takes up the rest of the file, leaving no room for a code stream; both are Damaged.
    const Case cases[] = {
        {"a bare code stream, whole", stream, State::Found, stream},
        {"after other boxes", jp2({ftyp, box("jp2c", stream), box("xml ", {'x'})}), State::Found, stream},
        {"a last box running to the end", jp2({ftyp, box("jp2c", stream, 0)}), State::Found, stream},
        {"a 64-bit length", jp2({ftyp, xl + stream}), State::Found, stream},
        {"a box longer than the file: what there is", jp2({longer}), State::Found, stream},
        {"a box before it cut short", jp2({box("ftyp", {'j', 'p'}, 20)}), State::CutShort, {}},
        {"a box header cut short", jp2({ftyp, {0, 0, 0}}), State::CutShort, {}},
        {"a 64-bit length cut short", jp2({{0, 0, 0, 1, 'j', 'p', '2', 'c', 0, 0}}), State::CutShort, {}},
        {"a length shorter than the box header", jp2({box("ftyp", {}, 4), box("jp2c", stream)}), State::Damaged, {}},
        {"no code stream box", jp2({ftyp, box("xml ", {'x'}, 0)}), State::Damaged, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CodeStreamPlace place = kit::jpeg2000::findCodeStream(c.file);
        EXPECT_EQ(place.state, c.state);
        EXPECT_EQ(Bytes(place.stream.begin(), place.stream.end()), c.found);
    }
}

TEST(Jpeg2000Boxes, ReadsTheColoursOfTheHeaderBox)
{
    const Bytes pclr = box("pclr", {0x01, 0x00, 3}); // 256 entries of 3 columns
    const Bytes cmap = box("cmap", Bytes(8, 0));     // two channels mapped
    // The first byte is the method, 1 for an enumerated colour space, whose number fills the last
    // four bytes: 18 is sYCC, and 12 below is CMYK.
    const Bytes sycc = box("colr", {1, 0, 0, 0, 0, 0, 18});
    const Bytes cmyk = box("colr", {1, 0, 0, 0, 0, 0, 12});
    const Bytes profile = box("colr", {2, 0, 0, 0, 0, 0, 18}); // an ICC profile, not an enumeration
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t entries, columns, mapped, colourSpace, paletteChannels;
    };
    // In the first case paletteChannels is 3, as columns is, although only 2 channels are mapped.
    // The colr box that claims 40 bytes sits in a header box with 25 bytes of content, so the
    // valid sYCC box after it is not reached and the colour space stays 0.
    const Case cases[] = {
        {"a palette, its mapping and sYCC", jp2({box("jp2h", pclr + cmap + sycc)}), 256, 3, 2, 18, 3},
        {"the first enumerated colour space counts", jp2({box("jp2h", profile + cmyk + sycc)}), 0, 0, 0, 12, 0},
        {"a mapping without a palette counts for nothing", jp2({box("jp2h", cmap + cmyk)}), 0, 0, 0, 12, 0},
        {"boxes outside the header box are not read", jp2({pclr, sycc, box("jp2h", {})}), 0, 0, 0, 0, 0},
        {"a box past the end stops the reading", jp2({box("jp2h", box("colr", {1, 0}, 40) + sycc)}), 0, 0, 0, 0, 0},
        {"a bare code stream has none", {0xFF, 0x4F, 0xFF, 0x51}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const kit::jpeg2000::Jp2Colours colours = kit::jpeg2000::jp2Colours(c.file);
        EXPECT_EQ(colours.entries, c.entries);
        EXPECT_EQ(colours.columns, c.columns);
        EXPECT_EQ(colours.mapped, c.mapped);
        EXPECT_EQ(colours.colourSpace, c.colourSpace);
        EXPECT_EQ(kit::jpeg2000::paletteChannels(c.file), c.paletteChannels);
    }
}
