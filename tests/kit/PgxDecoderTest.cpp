/*
 * Checks the PGX decoder against reference pictures on disk and against small files composed in
 * memory. The reference cases feed a parameterised comparison shared with other decoders, while
 * the remaining tests mostly join a header string to a few sample bytes and decode the result on
 * its own. A decode reports through an optional error, so an empty optional means success and the
 * picture is only looked at after that. Recognising a file and finding where its picture ends are
 * tested by direct calls, without decoding.
 */
#include "kit/PgxDecoder.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Samples start right after the last header character: the string_view's length leaves out the
// literal's closing NUL, which would otherwise be read as the first sample.
Bytes pgx(std::string_view header, std::initializer_list<std::uint8_t> samples = {})
{
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), samples);
    return bytes;
}

// Leave picture null when only the error matters, as the refusal cases do.
std::optional<kit::Error> decodePgx(const Bytes& bytes, testsupport::Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createPgxDecoder, bytes, picture, limits);
}

testsupport::ReferenceCase pgxFile(const std::string& name)
{
    return {name, "pgx/" + name + ".pgx", "pgx/" + name + ".ppm", "PGX"};
}

// u*: OpenJPEG's reading of each file (the -ml ones OpenJPEG wrote); s*: the
// signed samples moved up by half their range. All scaled to 8 bits by pamdepth.
// u16-lm-crlf is u16-lm with its header ending in CR LF.
const testsupport::ReferenceCase kPgxReferences[] = {
    pgxFile("u8-ml"), pgxFile("u12-ml"), pgxFile("u16-ml"), pgxFile("u16-lm"), pgxFile("u12-lm"),
    pgxFile("u4-ml"), pgxFile("u1-ml"),  pgxFile("s12-lm"), pgxFile("s8-ml"),  pgxFile("s16-ml"),
    pgxFile("u16-lm-crlf"),
};

INSTANTIATE_TEST_SUITE_P(Pgx, ReferenceComparison, testing::ValuesIn(kPgxReferences), testsupport::CaseName());

TEST(PgxDecoder, ReadsEachSampleType)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::uint8_t> expected; // grey levels
    };
    // Signed samples are moved up by half their range before scaling, so for 8 bits 0x80 (-128)
    // gives 0, 0x00 gives 128 and 0x7F gives 255. The 3-bit case rounds to nearest: (3 × 255 + 3)
    // / 7 = 109.
    const Case cases[] = {
        {"8 bits, no sign, no blank before the precision", pgx("PG ML 8 2 1\n", {0, 200}), {0, 200}},
        {"8 bits signed", pgx("PG ML -8 3 1\n", {0x80, 0x00, 0x7F}), {0, 128, 255}},
        {"16 bits big-endian", pgx("PG ML +16 2 1\n", {0x80, 0x80, 0xFF, 0xFF}), {128, 255}},
        {"16 bits little-endian", pgx("PG LM +16 2 1\n", {0x80, 0x80, 0xFF, 0xFF}), {128, 255}},
        // 12 bits: (v × 255 + 2047) / 4095; bits above the precision are ignored.
        {"12 bits", pgx("PG\tLM + 12 3 1\n", {0xFF, 0x0F, 0x00, 0x08, 0xFF, 0xFF}), {255, 128, 255}},
        // Signed 12 bits, sign-extended or not: -2048 is black, 2047 white.
        {"12 bits signed", pgx("PG ML - 12 3 1\n", {0xF8, 0x00, 0x08, 0x00, 0x07, 0xFF}), {0, 0, 255}},
        {"1 bit, header ending CR", pgx("PG ML +1 2 1\r", {1, 0}), {255, 0}},
        {"8 bits, header ending CR LF", pgx("PG ML +8 2 1\r\n", {128, 200}), {128, 200}},
        {"3 bits", pgx("PG ML +3 2 1\n", {3, 7}), {109, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Picture picture;
        auto error = decodePgx(c.bytes, &picture);
        ASSERT_FALSE(error) << error->message;
        std::vector<std::uint32_t> expected;
        // Multiplying by 0x010101 repeats the grey level in the three colour bytes and leaves the
        // top byte zero: 128 becomes 0x808080.
        for (std::uint8_t v : c.expected)
            expected.push_back(v * 0x010101u);
        EXPECT_EQ(picture.pixels, expected);
    }
}

TEST(PgxDecoder, RefusesBadFiles)
{
    using kit::ErrorKind;
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
    };
    // The kind matters as much as the refusal: precision 17 is Unsupported while 40 is BadData.
    // The oversized pictures carry no samples yet must give TooLarge, so the size has to be judged
    // before the sample count. In the last case two 16-bit samples need four bytes and get three.
    const Case cases[] = {
        {"empty", {}, ErrorKind::Truncated},
        {"no byte order", pgx("PG XY +8 1 1\n", {0}), ErrorKind::BadData},
        {"no blank after PG", pgx("PGML +8 1 1\n", {0}), ErrorKind::BadData},
        {"precision 0", pgx("PG ML +0 1 1\n", {0}), ErrorKind::BadData},
        {"precision 17", pgx("PG ML +17 1 1\n", {0, 0, 0, 0}), ErrorKind::Unsupported},
        {"precision 40", pgx("PG ML +40 1 1\n", {0}), ErrorKind::BadData},
        {"sign twice", pgx("PG ML +-8 1 1\n", {0}), ErrorKind::BadData},
        {"no line end", pgx("PG ML +8 1 1x", {0}), ErrorKind::BadData},
        {"no height", pgx("PG ML +8 1\n", {0}), ErrorKind::BadData},
        {"height 0", pgx("PG ML +8 1 0\n"), ErrorKind::BadData},
        {"over 65535 a side", pgx("PG ML +8 65536 1\n"), ErrorKind::TooLarge},
        {"huge number", pgx("PG ML +8 99999999999999999999 1\n"), ErrorKind::TooLarge},
        {"header cut", pgx("PG ML +8 1 1"), ErrorKind::Truncated},
        {"samples cut", pgx("PG ML +16 2 1\n", {1, 2, 3}), ErrorKind::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodePgx(c.bytes);
        // Must be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

TEST(PgxDecoder, SniffWantsPgAndAByteOrder)
{
    // A header need not be complete to be recognised: the second text stops after the precision.
    // Blanks may be tabs or several in a row.
    for (const char* text : {"PG ML +8 1 1\n", "PG LM -12", "PG\t ML"})
        EXPECT_TRUE(kit::sniffPgx(pgx(text))) << text;
    // A line feed does not count as a blank, hence the last text.
    for (const char* text : {"PGML +8", "PG MM +8", "PG", "PG M", "P5 1 1 255\n", "PG\nML"})
        EXPECT_FALSE(kit::sniffPgx(pgx(text))) << text;
}

TEST(PgxDecoder, FindsTheEndOfAPicture)
{
    // The header takes 14 bytes and two 12-bit samples take two bytes each, so the end is 14 + 4 =
    // 18 and the fifth sample byte lies beyond the picture.
    EXPECT_EQ(kit::pgxPictureEnd(pgx("PG ML +12 2 1\n", {1, 2, 3, 4, 5})), 18u);
    EXPECT_EQ(kit::pgxPictureEnd(pgx("PG ML +12 2 1\n", {1, 2, 3})), std::nullopt);
    // CR LF makes the header one byte longer, which moves the end to 19.
    EXPECT_EQ(kit::pgxPictureEnd(pgx("PG ML +12 2 1\r\n", {1, 2, 3, 4})), 19u);
}

} // namespace

// A MIF picture may use the top-left part of a larger one: only that part is decoded.
TEST(PgxDecoder, DecodesATopLeftPartAlone)
{
    const Bytes bytes = readFile(fixturePath("pgx/s16-ml.pgx"));
    testsupport::Picture whole, part;
    ASSERT_FALSE(decodePgx(bytes, &whole));
    // The sides are unsigned, so these minimums keep the subtractions below from wrapping round
    // and leave at least one column and one row.
    ASSERT_GE(whole.width, 3u);
    ASSERT_GE(whole.height, 2u);
    auto error = testsupport::decodeTopLeft(kit::createPgxDecoder, bytes, whole.width - 2, whole.height - 1, part);
    ASSERT_FALSE(error) << error->message;
    // Rows after the first show whether the two columns left out were skipped in the source:
    // without that, row 1 would start two samples early.
    for (std::uint32_t y = 0; y < part.height; ++y)
        for (std::uint32_t x = 0; x < part.width; ++x)
            ASSERT_EQ(part.at(x, y), whole.at(x, y)) << x << "," << y;
}
