/*
 * Checks the PCX decoder against small images built in memory and against reference pictures from
 * the fixtures. A header description with valid defaults is turned into 128 bytes plus raw data,
 * so each test states only the fields it changes. Those bytes go through a wrapper that returns
 * the decoder's error, if there is one, and fills a picture for comparison as 0xRRGGBB words.
 * Creation and sniffing are also called directly, because both have to judge a file before any
 * pixels are decoded.
 */
#include "kit/PcxDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::ReferenceComparison;

namespace {

// The defaults describe a valid run-length coded picture of one pixel: the window's maxima are
// inclusive, so 0 to 0 is one column and one line, and three planes of one byte need three bytes
// of data. Designated initialisers must name fields in the order declared here, so moving a field
// breaks the calls below.
struct Header {
    std::uint8_t manufacturer = 0x0A;
    std::uint8_t version = 5;
    std::uint8_t encoding = 1;
    std::uint8_t bitsPerPixel = 8;
    std::uint16_t xMin = 0;
    std::uint16_t yMin = 0;
    std::uint16_t xMax = 0;
    std::uint16_t yMax = 0;
    std::uint8_t planes = 3;
    // Counted for one plane, not for the whole line: a line takes planes * bytesPerLine bytes once
    // unpacked.
    std::uint16_t bytesPerLine = 1;
    std::vector<std::uint8_t> palette = {}; // the header's 16 colours; zeros when empty
};

// The bytes in rest follow the header as they stand. Nothing is compressed here, so a caller using
// encoding 1 writes the run codes itself.
std::vector<std::uint8_t> pcx(const Header& h, std::initializer_list<std::uint8_t> rest = {})
{
    std::vector<std::uint8_t> bytes(128, 0);
    bytes[0] = h.manufacturer;
    bytes[1] = h.version;
    bytes[2] = h.encoding;
    bytes[3] = h.bitsPerPixel;
    const std::uint16_t window[] = {h.xMin, h.yMin, h.xMax, h.yMax};
    for (int i = 0; i < 4; ++i) {
        // 16-bit fields are stored low byte first: an xMax of 999 (0x03E7) becomes E7 03 at
        // offsets 8 and 9.
        bytes[4 + 2 * i] = std::uint8_t(window[i]);
        bytes[5 + 2 * i] = std::uint8_t(window[i] >> 8);
    }
    // The 16 colours of three bytes fill offsets 16 to 63. A palette longer than 48 bytes would
    // spill into the fields after it.
    std::copy(h.palette.begin(), h.palette.end(), bytes.begin() + 16);
    bytes[65] = h.planes;
    bytes[66] = std::uint8_t(h.bytesPerLine);
    bytes[67] = std::uint8_t(h.bytesPerLine >> 8);
    for (std::uint8_t b : rest)
        bytes.push_back(b);
    return bytes;
}

// An empty result means success. Tests that only look at the error leave picture null.
std::optional<kit::Error> decodePcx(const std::vector<std::uint8_t>& bytes, testsupport::Picture* picture = nullptr,
                                    const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createPcxDecoder, bytes, picture, limits);
}

// References are pcxtoppm's, but where netpbm cannot read a variant (see the fixture script).
testsupport::ReferenceCase pcxFile(const std::string& name)
{
    return {name, "pcx/" + name + ".pcx", "pcx/" + name + ".ppm", "PCX"};
}

const testsupport::ReferenceCase kPcxReferences[] = {
    pcxFile("rgb24"),         // 23 pixels in lines of 24 bytes
    pcxFile("rgb24-raw"),     // no compression
    pcxFile("rgba32"),        // fourth plane dropped; runs cross planes and lines
    pcxFile("index8"),        // palette at the end
    pcxFile("planes4"),
    pcxFile("planes3"),
    pcxFile("planes2"),
    pcxFile("packed4"),
    pcxFile("packed2"),
    pcxFile("mono-offset"),   // window not at 0, 0
    pcxFile("mono-nopalette"), // all-black header palette
};

INSTANTIATE_TEST_SUITE_P(Pcx, ReferenceComparison, testing::ValuesIn(kPcxReferences), testsupport::CaseName());

TEST(PcxDecoder, RunsCrossPlanesAndLines)
{
    // 2 x 2 in three planes of 2 bytes: one run of 12 fills every plane of both lines.
    testsupport::Picture picture;
    // 0xCC is a run code with the count in its low six bits: 0xCC - 0xC0 = 12, which is 2 lines *
    // 3 planes * 2 bytes.
    ASSERT_FALSE(decodePcx(pcx({.xMax = 1, .yMax = 1, .bytesPerLine = 2}, {0xCC, 7}), &picture));
    EXPECT_EQ(picture.pixels, std::vector<std::uint32_t>(4, 0x070707));
    // Runs of 4: red and green of line 0; blue of line 0 and red of line 1;
    // green and blue of line 1. A run of 0 writes nothing.
    ASSERT_FALSE(decodePcx(pcx({.xMax = 1, .yMax = 1, .bytesPerLine = 2}, {0xC4, 1, 0xC0, 9, 0xC4, 2, 0xC4, 3}),
                           &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x010102, 0x010102, 0x020303, 0x020303}));
}

TEST(PcxDecoder, UsesTheStandardPaletteWhenTheHeaderPaletteIsBlack)
{
    // Indexes 0 to 15 at 4 bits a pixel: the colours pcxtoppm gives.
    testsupport::Picture picture;
    ASSERT_FALSE(decodePcx(pcx({.encoding = 0, .bitsPerPixel = 4, .xMax = 15, .planes = 1, .bytesPerLine = 8},
                               {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}),
                           &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x000000, 0xFFFFFF, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                          0xAAAA00, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                                          0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF}));
    // One non-black entry makes the header's palette count.
    std::vector<std::uint8_t> palette(48, 0);
    // This is the blue of entry 15, which a 1-bit picture cannot index, yet it is enough to keep
    // the header's palette in use. The data 0x0F selects entry 0 four times and then entry 1 four
    // times. Both are black in this palette, whereas entry 1 of the standard one is white, so all
    // zeros shows which was used.
    palette[47] = 1;
    ASSERT_FALSE(decodePcx(pcx({.bitsPerPixel = 1, .xMax = 7, .planes = 1, .palette = palette}, {0x0F}), &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PcxDecoder, RefusesBadHeaders)
{
    using kit::ErrorKind;
    kit::Limits small;
    small.maxSide = 100;
    std::vector<std::uint8_t> noMarker = pcx({.planes = 1}, {0});
    // 769 bytes are the size of a marker byte and 256 colours of three bytes. The length is
    // therefore sufficient, and it is the zero in the marker's place that gets the file refused.
    noMarker.resize(noMarker.size() + 769, 0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ErrorKind kind;
        kit::Limits limits = {};
    };
    // Cases that spoil one field mostly carry enough data for the picture, so that a shortage
    // cannot hide the intended error. "over the limits" does the opposite: it is 101 pixels wide
    // against a limit of 100 and has no data at all, so the limit has to be checked before the
    // length. In "run cut short", 0xC1 announces a run whose value byte is not there.
    const Case cases[] = {
        {"short header", std::vector<std::uint8_t>(127, 0x0A), ErrorKind::Truncated},
        {"manufacturer", pcx({.manufacturer = 0x0B}, {0, 0, 0}), ErrorKind::BadData},
        {"version 1", pcx({.version = 1}, {0, 0, 0}), ErrorKind::BadData},
        {"version 6", pcx({.version = 6}, {0, 0, 0}), ErrorKind::BadData},
        {"encoding 2", pcx({.encoding = 2}, {0, 0, 0}), ErrorKind::BadData},
        {"3 bits a pixel", pcx({.bitsPerPixel = 3}, {0, 0, 0}), ErrorKind::BadData},
        {"no planes", pcx({.planes = 0}, {0, 0, 0}), ErrorKind::BadData},
        {"5 planes", pcx({.planes = 5}, {0, 0, 0}), ErrorKind::BadData},
        {"4 bits in 2 planes", pcx({.bitsPerPixel = 4, .planes = 2}, {0, 0}), ErrorKind::Unsupported},
        {"8 bits in 2 planes", pcx({.planes = 2}, {0, 0}), ErrorKind::Unsupported},
        {"window backwards", pcx({.xMin = 2, .xMax = 1}, {0, 0, 0}), ErrorKind::BadData},
        {"lines too short", pcx({.xMax = 1}, {0, 0, 0}), ErrorKind::BadData},
        {"over the limits", pcx({.xMax = 100, .bytesPerLine = 101}), ErrorKind::TooLarge, small},
        {"8-bit without its palette", noMarker, ErrorKind::Truncated},
        {"lines cut short", pcx({.yMax = 1}, {1, 2, 3, 4}), ErrorKind::Truncated},
        {"run cut short", pcx({}, {1, 2, 0xC1}), ErrorKind::Truncated},
        {"raw lines cut short", pcx({.encoding = 0}, {1, 2}), ErrorKind::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodePcx(c.bytes, nullptr, c.limits);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

TEST(PcxDecoder, CreateRefusesDataTooShortForThePicture)
{
    // Two runs of 63 cannot fill 1000 x 1000 pixels: refused before the caller allocates them.
    const auto bytes = pcx({.xMax = 999, .yMax = 999, .bytesPerLine = 1000}, {0xFF, 1, 0xFF, 1});
    // Creation is called by itself to show that the refusal comes from there and not from
    // decoding. The runs unpack to 2 * 63 = 126 bytes, while the picture needs 1000 * 3 * 1000 =
    // 3,000,000.
    auto refused = kit::createPcxDecoder(kit::Source{bytes, "memory"}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, kit::ErrorKind::Truncated);
    EXPECT_FALSE(kit::sniffPcx(bytes));
}

TEST(PcxDecoder, SniffAcceptsOnlyPlausibleHeaders)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // Sniffing does not demand complete data: the 4-plane case needs four bytes, has one and is
    // still accepted, but a header with nothing after it is not. "lines too short" declares 9
    // pixels of 8 bits in lines of one byte.
    const Case cases[] = {
        {"24-bit", pcx({}, {1, 2, 3}), true},
        {"version 0, no compression", pcx({.version = 0, .encoding = 0}, {1, 2, 3}), true},
        {"1 bit in 4 planes", pcx({.bitsPerPixel = 1, .planes = 4}, {0}), true},
        {"header alone", pcx({}), false},
        {"version 1", pcx({.version = 1}, {1, 2, 3}), false},
        {"encoding 2", pcx({.encoding = 2}, {1, 2, 3}), false},
        {"16 bits a pixel", pcx({.bitsPerPixel = 16, .planes = 1, .bytesPerLine = 2}, {1, 2}), false},
        {"window backwards", pcx({.yMin = 1}, {1, 2, 3}), false},
        {"lines too short", pcx({.xMax = 8}, {1, 2, 3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kit::sniffPcx(c.bytes), c.accepted);
    }
}

} // namespace
