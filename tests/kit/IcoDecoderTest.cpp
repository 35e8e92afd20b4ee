/*
 * Builds icon and cursor files with one small image and checks the decoder's pixels, its errors
 * and the sniffing function. ico() lays out the header, one directory entry and the image data,
 * with iconDib() as the usual image; an Entry overrides single directory fields so that they
 * contradict the data. Sniffing and decoding are tested apart, since the decoder accepts some
 * directories whose values are wrong. Fixture files go through the shared ReferenceComparison
 * suite.
 */
#include "kit/IcoDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Overwrites two bytes in place, low byte first. The buffer must already reach past at + 1, as
// nothing is grown or checked here.
void put16(Bytes& out, std::size_t at, std::uint32_t v)
{
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}

void put32(Bytes& out, std::size_t at, std::uint32_t v)
{
    put16(out, at, v);
    put16(out, at + 2, v >> 16);
}

// The directory entry as stored. In a cursor, planes and bitCount hold the hotspot's x and y
// instead. Left empty, byteCount and offset get the true values from ico().
struct Entry {
    std::uint8_t width = 2, height = 2;
    std::uint16_t planes = 1, bitCount = 24; // a cursor's hotspot
    std::optional<std::uint32_t> byteCount = {};
    std::optional<std::uint32_t> offset = {};
};

// A 2 x 2 icon of 24 bits whose AND mask marks every pixel transparent.
Bytes iconDib()
{
    Bytes dib(40, 0);
    put32(dib, 0, 40);
    put32(dib, 4, 2);
    // An icon's DIB declares twice its real height because the mask rows are counted too.
    put32(dib, 8, 4); // colour rows and mask rows
    put16(dib, 12, 1);
    put16(dib, 14, 24);
    // Bottom row first: blue, green | red, white; rows padded to 8 bytes.
    const Bytes rows = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    dib.insert(dib.end(), rows.begin(), rows.end());
    dib.insert(dib.end(), 8, 0xFF); // two mask rows of 4 bytes
    return dib;
}

// Fills one directory entry whatever the count says. With a count of 0 the data starts at byte 6,
// so it must be at least 16 bytes long to leave room for the entry written there first.
Bytes ico(const Entry& e = {}, std::uint16_t type = 1, std::uint16_t count = 1, const Bytes& data = iconDib())
{
    const std::size_t start = 6 + 16 * std::size_t(count);
    Bytes out(start + data.size(), 0);
    put16(out, 2, type);
    put16(out, 4, count);
    out[6] = e.width;
    out[7] = e.height;
    put16(out, 10, e.planes);
    put16(out, 12, e.bitCount);
    put32(out, 14, e.byteCount.value_or(std::uint32_t(data.size())));
    put32(out, 18, e.offset.value_or(std::uint32_t(start)));
    // Copied after the entry is written, so that with a count of 0 the image data replaces it.
    std::copy(data.begin(), data.end(), out.begin() + std::ptrdiff_t(start));
    return out;
}

std::optional<kit::Error> decodeIco(const Bytes& bytes, Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createIcoDecoder, bytes, picture, limits);
}

// Each icon's reference is the picture it was made from (see the fixture script).
testsupport::ReferenceCase icoFile(const std::string& name, const std::string& extension = ".ico")
{
    return {name, "ico/" + name + extension, "ico/" + name + ".ppm", "ICO"};
}

const testsupport::ReferenceCase kIcoReferences[] = {
    icoFile("pal1"),
    icoFile("pal4"),
    icoFile("pal8"),
    icoFile("rgb24"),
    icoFile("rgba32"),         // alpha dropped, colours kept
    icoFile("png"),            // an embedded PNG with alpha
    icoFile("cursor", ".cur"), // 8 bits, hotspot 3, 4
    icoFile("two-images"),     // the first of two
};

INSTANTIATE_TEST_SUITE_P(Ico, ReferenceComparison, testing::ValuesIn(kIcoReferences), testsupport::CaseName());

TEST(IcoDecoder, DropsTheMaskAndKeepsTheStoredColours)
{
    for (std::uint16_t type : {1, 2}) {
        SCOPED_TRACE(type);
        Picture picture;
        // The directory claims 1 bit while the DIB has 24, and for type 2 the same fields are a
        // hotspot at 1, 1. If the mask were applied, none of the stored colours would remain.
        ASSERT_FALSE(decodeIco(ico({.planes = 1, .bitCount = 1}, type), &picture));
        EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0xFF0000, 0xFFFFFF, 0x0000FF, 0x00FF00}));
    }
}

TEST(IcoDecoder, TrustsTheImageOverTheDirectory)
{
    // Directory sizes of 0 (256) and a byte count too small: the DIB's own header counts.
    Picture picture;
    // The DIB is 64 bytes long, so 44 covers its header and just 4 bytes of pixels.
    ASSERT_FALSE(decodeIco(ico({.width = 0, .height = 0, .byteCount = 44}), &picture));
    EXPECT_EQ(picture.width, 2u);
    EXPECT_EQ(picture.height, 2u);
}

TEST(IcoDecoder, SniffTakesPlausibleIconsOnly)
{
    // The PNG signature and the length of the first chunk; sniffing must accept an entry without a
    // whole PNG behind it.
    Bytes pngData = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    // A colour-mapped TGA: 00 00 01 00 is the start of an icon header too.
    const Bytes tga = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0, 1, 2, 3, 4, 5, 6, 0, 1, 1, 0};
    // A DIB is recognised by its header size of 40, so 41 makes the data neither a DIB nor a PNG.
    Bytes notAHeader = iconDib();
    notAHeader[0] = 41;
    struct Case {
        const char* what;
        Bytes bytes;
        bool accepted;
    };
    // The cursor's hotspot at 1, 2 is accepted although 2 equals the height, while x = 3 lies
    // beyond the width of 2. As plane and bit counts the same fields are held to stricter values
    // for icons: 2 planes or 3 bits are refused.
    const Case cases[] = {
        {"icon", ico(), true},
        {"cursor", ico({.planes = 1, .bitCount = 2}, 2), true},
        {"PNG entry", ico({}, 1, 1, pngData), true},
        {"colour-mapped TGA", tga, false},
        {"type 3", ico({}, 3), false},
        {"no entries", ico({}, 1, 0), false},
        {"offset inside the directory", ico({.offset = 6}), false},
        {"data past the end", ico({.byteCount = 1000}), false},
        {"data neither DIB nor PNG", ico({}, 1, 1, notAHeader), false},
        {"icon of 3 bits", ico({.bitCount = 3}), false},
        {"icon of 2 planes", ico({.planes = 2}), false},
        {"cursor hotspot outside", ico({.planes = 3, .bitCount = 0}, 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kit::sniffIco(c.bytes), c.accepted);
    }
    for (const char* name : {"ico/pal8.ico", "ico/png.ico", "ico/cursor.cur"})
        EXPECT_TRUE(kit::sniffIco(readFile(fixturePath(name)))) << name;
}

TEST(IcoDecoder, RefusesBadFiles)
{
    using kit::ErrorKind;
    Bytes notAHeader = iconDib();
    notAHeader[0] = 41;
    // Three bytes that agree with the PNG signature as far as they go, so the file counts as cut
    // short and not as bad data.
    Bytes pngStart = ico({}, 1, 1, {0x89, 'P', 'N'});
    kit::Limits small;
    small.maxSide = 1;
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
        kit::Limits limits = {};
    };
    // With one entry the directory ends at byte 22, so offset 21 overlaps it by one byte. Offset
    // 200 lies past the 86 bytes of the file, which is Truncated, not BadData. The 2 x 2 icon
    // exceeds the side limit of 1.
    const Case cases[] = {
        {"short header", {0, 0, 1, 0}, ErrorKind::Truncated},
        {"reserved not 0", {1, 0, 1, 0, 1, 0}, ErrorKind::BadData},
        {"type 3", ico({}, 3), ErrorKind::BadData},
        {"no entries", ico({}, 1, 0), ErrorKind::BadData},
        {"directory cut short", {0, 0, 1, 0, 1, 0, 2, 2, 0}, ErrorKind::Truncated},
        {"image overlaps the directory", ico({.offset = 21}), ErrorKind::BadData},
        {"image past the end", ico({.offset = 200}), ErrorKind::Truncated},
        {"PNG signature cut short", pngStart, ErrorKind::Truncated},
        {"neither DIB nor PNG", ico({}, 1, 1, notAHeader), ErrorKind::BadData},
        {"over the limits", ico(), ErrorKind::TooLarge, small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeIco(c.bytes, nullptr, c.limits);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

} // namespace
