/*
 * Runs the WBMP decoder and its sniffing function over byte arrays spelled out in the tests, and
 * compares two fixture files with reference pictures. Sniff and decoder face much the same broken
 * headers, but the sniff only answers yes or no while the decoder must name the kind of error.
 * Decoding goes through one helper whose empty result means success.
 */
#include "kit/WbmpDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::ReferenceComparison;

namespace {

std::optional<kit::Error> decodeWbmp(const std::vector<std::uint8_t>& bytes, testsupport::Picture* picture = nullptr,
                                     const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createWbmpDecoder, bytes, picture, limits);
}

// References are wbmptopbm's.
testsupport::ReferenceCase wbmpFile(const std::string& name)
{
    return {name, "wbmp/" + name + ".wbmp", "wbmp/" + name + ".ppm", "WBMP"};
}

const testsupport::ReferenceCase kWbmpReferences[] = {
    wbmpFile("odd-width"), // rows padded to bytes
    wbmpFile("wide"),      // a width of two header bytes
};

INSTANTIATE_TEST_SUITE_P(Wbmp, ReferenceComparison, testing::ValuesIn(kWbmpReferences), testsupport::CaseName());

TEST(WbmpDecoder, OneBitsAreWhite)
{
    // 3 x 2, each row padded to a byte; the padding bits are set and ignored.
    testsupport::Picture picture;
    // The top bit is the leftmost pixel: 10111111 starts with 1, 0, 1 for white, black, white, and
    // 01011111 with 0, 1, 0 for the reverse. The low five bits of each byte are the padding.
    ASSERT_FALSE(decodeWbmp({0, 0, 3, 2, 0b10111111, 0b01011111}, &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0}));
}

std::vector<std::uint8_t> withRows(std::vector<std::uint8_t> header, std::size_t rowBytes)
{
    header.resize(header.size() + rowBytes, 0);
    return header;
}

TEST(WbmpDecoder, SniffWantsTheExactLength)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // A side is stored seven bits to a byte, highest group first, the top bit saying that another
    // byte follows: 0x81 0x02 is 1 x 128 + 2 = 130, and a row of 130 bits takes 17 bytes. The side
    // over 32 bits is 0x10 x 2^28 = 2^32. The JP2 signature would read as type 0 with a width of
    // 0.
    const Case cases[] = {
        {"3 x 2", {0, 0, 3, 2, 0, 0}, true},
        {"width 130 in two bytes", withRows({0, 0, 0x81, 0x02, 1}, 17), true},
        {"a byte short", {0, 0, 3, 2, 0}, false},
        {"a byte over", {0, 0, 3, 2, 0, 0, 0}, false},
        {"type 1", {1, 0, 3, 2, 0, 0}, false},
        {"extension headers", {0, 0x80, 3, 2, 0, 0}, false},
        {"no width", {0, 0, 0, 2}, false},
        {"width with a leading empty byte", {0, 0, 0x80, 3, 2, 0, 0}, false},
        {"header cut short", {0, 0, 0x81}, false},
        {"side over 32 bits", {0, 0, 0x90, 0x80, 0x80, 0x80, 0x00, 1}, false},
        // The first bytes of a JP2 file and of a JPEG-2000 code stream.
        {"JP2", {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, false},
        {"JPEG-2000 code stream", {0xFF, 0x4F, 0xFF, 0x51, 0, 0x2F}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kit::sniffWbmp(c.bytes), c.accepted);
    }
}

TEST(WbmpDecoder, RefusesBadHeaders)
{
    using kit::ErrorKind;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ErrorKind kind;
    };
    // The 2^31 case has no row bytes at all and still expects TooLarge, so the size has to be
    // judged before missing rows are reported as Truncated.
    const Case cases[] = {
        {"empty", {}, ErrorKind::Truncated},
        {"height missing", {0, 0, 3}, ErrorKind::Truncated},
        {"height unfinished", {0, 0, 3, 0x82}, ErrorKind::Truncated},
        {"type 2", {2, 0, 3, 2, 0, 0}, ErrorKind::Unsupported},
        {"extension headers", {0, 0x80, 3, 2, 0, 0}, ErrorKind::Unsupported},
        {"no height", {0, 0, 3, 0}, ErrorKind::BadData},
        {"side over 32 bits", {0, 0, 0x90, 0x80, 0x80, 0x80, 0x00, 1, 0}, ErrorKind::TooLarge},
        {"2^31 wide", {0, 0, 0x88, 0x80, 0x80, 0x80, 0x00, 1}, ErrorKind::TooLarge},
        {"rows cut short", {0, 0, 3, 2, 0}, ErrorKind::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeWbmp(c.bytes);
        // Stops the test here if the input was accepted, since the next line dereferences the
        // error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

} // namespace
