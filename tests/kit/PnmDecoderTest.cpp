/*
 * Feeds the PNM decoder small headers and rasters written out in the tests, and fixture files,
 * then checks the pixels or the kind of error that comes back. Most tests build their input with
 * bytesOf() and run it through decodePnm(), which gives an error or fills a picture. The creation,
 * sniffing and end-finding tests call the kit functions directly, because what they check happens
 * before or apart from a decode. The fixture table feeds the shared ReferenceComparison test,
 * whose body is in ReferenceComparisonTest.cpp.
 */
#include "kit/PnmDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A string literal passed as text stops at its first zero byte, so zero raster bytes are asked for
// with the count and appended after the text.
Bytes bytesOf(std::string_view text, std::size_t zeros = 0)
{
    Bytes bytes(text.begin(), text.end());
    bytes.resize(bytes.size() + zeros, 0);
    return bytes;
}

// Gives no value when the decode succeeds, so tests assert false for success. The picture may be
// left out when only the error matters.
std::optional<kit::Error> decodePnm(const Bytes& bytes, testsupport::Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createPnmDecoder, bytes, picture, limits);
}

// The name is cut at the first dot: "p5-raw-100.pgm" gives "p5-raw-100" and the reference
// "pnm/ref-p5-raw-100.ppm". Two files that differ only in extension would therefore share one
// reference.
testsupport::ReferenceCase pnmFile(const std::string& file)
{
    const std::string name = file.substr(0, file.find('.'));
    return {name, "pnm/" + file, "pnm/ref-" + name + ".ppm", "PNM"};
}

// Plain and raw, every type, maxvals from 1 to 65535, comments; references scaled by netpbm's pamdepth.
const testsupport::ReferenceCase kPnmReferences[] = {
    pnmFile("p1-plain.pbm"),      pnmFile("p4-raw.pbm"),       pnmFile("p2-plain.pgm"),
    pnmFile("p2-plain-1000.pgm"), pnmFile("p3-plain-7.ppm"),   pnmFile("p3-plain-65535.ppm"),
    pnmFile("p5-raw.pgm"),        pnmFile("p5-raw-100.pgm"),   pnmFile("p5-raw-65535.pgm"),
    pnmFile("p5-raw-1.pgm"),      pnmFile("p6-raw.ppm"),       pnmFile("p6-raw-31.ppm"),
    pnmFile("p6-raw-4095.ppm"),   pnmFile("p6-raw-65535.ppm"), pnmFile("p2-comments.pgm"),
    pnmFile("p6-comments.ppm"),
};

INSTANTIATE_TEST_SUITE_P(Pnm, ReferenceComparison, testing::ValuesIn(kPnmReferences), testsupport::CaseName());

TEST(PnmDecoder, ScalesSamplesToTheNearestEightBitValue)
{
    struct Case {
        const char* text;
        // Pixels as 0xRRGGBB, row by row; a grey sample appears in all three channels.
        std::vector<std::uint32_t> expected;
    };
    // With maxval 1000, sample 2 is 0.51 and becomes 1, while 998 is 254.49 and becomes 254. The
    // sample 99999999999 does not fit in 32 bits and must still count as above maxval.
    const Case cases[] = {
        // 16 bits: (v × 255 + 32767) / 65535.
        {"P2 4 1 65535 0 128 32896 65535", {0, 0, 0x808080, 0xFFFFFF}},
        {"P2 2 1 65535 32767 32768", {0x7F7F7F, 0x808080}},
        // Halves round up: 1 × 255 / 2 = 127.5.
        {"P2 3 1 2 0 1 2", {0, 0x808080, 0xFFFFFF}},
        {"P2 2 1 1000 2 998", {0x010101, 0xFEFEFE}},
        {"P2 2 1 255 0 77", {0, 0x4D4D4D}},
        // Above maxval: the brightest value.
        {"P2 2 1 10 11 99999999999", {0xFFFFFF, 0xFFFFFF}},
        {"P3 1 1 1 1 0 1", {0xFF00FF}},
        // Plain PBM: 1 is black; samples need no space between them.
        {"P1\n3 2\n101 0\n10", {0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testsupport::Picture picture;
        auto error = decodePnm(bytesOf(c.text), &picture);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(picture.pixels, c.expected);
    }
}

TEST(PnmDecoder, ReadsRawSamplesOfOneAndTwoBytes)
{
    testsupport::Picture picture;
    // Two bytes, most significant first, above maxval 255.
    ASSERT_FALSE(decodePnm(bytesOf("P5 2 1 65535\n\x80\x80\xFF\xFF"), &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x808080, 0xFFFFFF}));
    // 256 is the smallest maxval that needs two bytes a sample. Here 0x0100 is the full 255, and
    // 0x0080 is 127.5, which rounds up to 0x80.
    Bytes rgb = bytesOf("P6 1 1 256\n");
    // Inserted as numbers because the zero bytes would end a string literal early.
    rgb.insert(rgb.end(), {0x01, 0x00, 0x00, 0x80, 0x00, 0x00});
    ASSERT_FALSE(decodePnm(rgb, &picture));
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0xFF8000}));
    // Raw PBM rows are padded to bytes; a comment may end the header.
    ASSERT_FALSE(decodePnm(bytesOf("P4 3 2#x\n\xA0\x5F"), &picture));
    // 0xA0 starts with bits 101 and 0x5F with 010. The low five bits of 0x5F are set, so padding
    // read as pixels would show up.
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF}));
}

TEST(PnmDecoder, RefusesBadFiles)
{
    using kit::ErrorKind;
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
    };
    // Each raster is sized so that the named fault decides the result. The 65536-wide picture has
    // all its bytes, so only its side is wrong; the 65535 x 65535 one has none, so its size must
    // be refused before its missing data.
    const Case cases[] = {
        {"empty", {}, ErrorKind::Truncated},
        {"no header numbers", bytesOf("P5\n"), ErrorKind::Truncated},
        {"not a number", bytesOf("P5 x 1 255\n"), ErrorKind::BadData},
        {"maxval 0", bytesOf("P5 1 1 0\n", 1), ErrorKind::BadData},
        {"maxval 65536", bytesOf("P5 1 1 65536\n", 2), ErrorKind::BadData},
        {"no width", bytesOf("P5 0 1 255\n", 1), ErrorKind::BadData},
        {"over 65535 a side", bytesOf("P5 65536 1 255\n", 65536), ErrorKind::TooLarge},
        {"over 1 GiB of pixels", bytesOf("P4 65535 65535\n"), ErrorKind::TooLarge},
        {"raw raster short", bytesOf("P6 2 1 255\n", 5), ErrorKind::Truncated},
        {"16-bit raster short", bytesOf("P5 2 1 1000\n", 3), ErrorKind::Truncated},
        {"plain samples short", bytesOf("P2 3 1 255 1 2"), ErrorKind::Truncated},
        {"plain PBM sample 2", bytesOf("P1 2 1 12"), ErrorKind::BadData},
        {"plain sample not a number", bytesOf("P3 1 1 255 1 x 3"), ErrorKind::BadData},
        {"raw header ends without space", bytesOf("P5 1 1 255"), ErrorKind::Truncated},
        {"something after maxval", bytesOf("P5 1 1 255x1"), ErrorKind::BadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodePnm(c.bytes);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

TEST(PnmDecoder, CreateRefusesARasterTooShortForThePicture)
{
    // A few bytes cannot make the caller allocate a large picture.
    for (const char* text : {"P5 4000 4000 255\n", "P2 4000 4000 255 1 2 3", "P1 4000 4000 0101"}) {
        SCOPED_TRACE(text);
        const Bytes bytes = bytesOf(text, 100);
        // Calls the create function itself, to show that the refusal comes before any decode: 4000
        // x 4000 needs 16,000,000 samples and the input has little over 100 bytes.
        auto refused = kit::createPnmDecoder(kit::Source{bytes, "memory"}, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, kit::ErrorKind::Truncated);
    }
}

TEST(PnmDecoder, SniffWantsATypeDigitAndWhiteSpace)
{
    for (const char* text : {"P1\n", "P2 ", "P3\t", "P4\r", "P5\n", "P6\n"})
        EXPECT_TRUE(kit::sniffPnm(bytesOf(text))) << text;
    // Near misses: digits outside 1 to 6, no white space after the digit, a small p, and the
    // openings of PGX and MIF files.
    for (const char* text : {"P0\n", "P7\n", "P6", "P61", "P6x", "p6\n", "PG ML +8 1 1\n", "MIF\n"})
        EXPECT_FALSE(kit::sniffPnm(bytesOf(text))) << text;
}

TEST(PnmDecoder, FindsTheEndOfAPicture)
{
    // An 11-byte header and two samples end at 13, leaving "cd" outside the picture.
    EXPECT_EQ(kit::pnmPictureEnd(bytesOf("P5 2 1 255\nabcd")), 13u);
    // Nine one-bit pixels take two bytes after the 7-byte header.
    EXPECT_EQ(kit::pnmPictureEnd(bytesOf("P4 9 1\nabcd")), 9u);
    // A plain picture ends right after its last digit, before the newline.
    EXPECT_EQ(kit::pnmPictureEnd(bytesOf("P2 2 1 255 10 200\nP2")), 17u);
    EXPECT_EQ(kit::pnmPictureEnd(bytesOf("P1 2 1 01P1")), 9u);
    EXPECT_EQ(kit::pnmPictureEnd(bytesOf("P5 2 1 255\na")), std::nullopt);
    EXPECT_EQ(kit::pnmPictureEnd(bytesOf("P2 2 1 255 10")), std::nullopt);
    EXPECT_EQ(kit::pnmPictureEnd(bytesOf("P5 0 1 255\n")), std::nullopt);
    EXPECT_EQ(kit::pnmPictureEnd(bytesOf("P6 1 0 255\n")), std::nullopt);
}

} // namespace

// A MIF picture may use the top-left part of a larger one: only that part is decoded.
TEST(PnmDecoder, DecodesATopLeftPartAlone)
{
    for (const char* name : {"p1-plain.pbm", "p4-raw.pbm", "p2-plain-1000.pgm", "p3-plain-7.ppm", "p5-raw-100.pgm",
                             "p6-raw.ppm", "p6-raw-65535.ppm"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = readFile(fixturePath(std::string("pnm/") + name));
        testsupport::Picture whole;
        ASSERT_FALSE(decodePnm(bytes, &whole));
        // Keeps the unsigned subtractions below from reaching zero or wrapping round.
        ASSERT_GE(whole.width, 3u);
        ASSERT_GE(whole.height, 2u);
        testsupport::Picture part;
        // Leaves out two columns and one row, so the decoder must skip the end of each row to find
        // the next.
        auto error = testsupport::decodeTopLeft(kit::createPnmDecoder, bytes, whole.width - 2, whole.height - 1, part);
        ASSERT_FALSE(error) << error->message;
        for (std::uint32_t y = 0; y < part.height; ++y)
            for (std::uint32_t x = 0; x < part.width; ++x)
                ASSERT_EQ(part.at(x, y), whole.at(x, y)) << x << "," << y;
    }
    // A raw raster must still be whole, even where the part does not reach.
    testsupport::Picture part;
    // The raster needs 16 bytes and has 15, though the single pixel asked for is there.
    auto error = testsupport::decodeTopLeft(kit::createPnmDecoder, bytesOf("P5 4 4 255\n", 15), 1, 1, part);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, kit::ErrorKind::Truncated);
}
