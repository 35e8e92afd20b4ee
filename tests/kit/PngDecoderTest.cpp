// The PNG decoder against pngtopnm, and on damaged files.
#include "kit/PngDecoder.h"
#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::maxChannelDifference;
using testsupport::readFile;
using testsupport::readPnm;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes pngFixture(const std::string& name)
{
    return readFile(fixturePath("png/" + name));
}

// Reads the four big-endian bytes at the given offset, which must all lie inside the file: 00 00
// 01 02 gives 258. The first byte is widened before its shift, since 0x80 or more moved up by 24
// would not fit an int.
std::size_t chunkLength(const Bytes& bytes, std::size_t at)
{
    return (std::size_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
}

// Offset of the length field of the first chunk of the type.
std::size_t findChunk(const Bytes& bytes, const char* type)
{
    // Chunks start after the 8-byte signature. Each takes 12 bytes beside its data, for length,
    // type and CRC, so an IHDR with 13 bytes of data at 8 is followed by a chunk at 33. The loop
    // condition keeps the length and type fields readable.
    for (std::size_t pos = 8; pos + 8 <= bytes.size(); pos += 12 + chunkLength(bytes, pos)) {
        if (std::memcmp(&bytes[pos + 4], type, 4) == 0)
            return pos;
    }
    // Throwing makes the test fail when a fixture lacks the chunk, where a returned offset would
    // let the caller damage the wrong bytes.
    throw std::runtime_error(std::string("no chunk ") + type);
}

// The CRC-32 that PNG uses, worked out a bit at a time without a table. The register starts as all
// ones and is inverted at the end, so empty data gives 0.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Overwrites four bytes in place and never grows the vector, so at + 4 must not pass its end.
// 60000 is written as 00 00 EA 60.
void putU32be(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = std::uint8_t(value >> (24 - 8 * i));
}

// A chunk with a correct CRC.
Bytes chunk(const char* type, const Bytes& data)
{
    Bytes out(12 + data.size());
    putU32be(out, 0, std::uint32_t(data.size()));
    std::memcpy(&out[4], type, 4);
    std::copy(data.begin(), data.end(), out.begin() + 8);
    // The CRC covers the type and the data but not the length field, which is why it starts at
    // offset 4.
    putU32be(out, 8 + data.size(), crc32(&out[4], 4 + data.size()));
    return out;
}

// The case takes its name from the file up to the last dot, so grey1.png becomes grey1. The
// reference is passed separately because its extension varies and gamma.png shares the picture of
// rgb8.
testsupport::ReferenceCase pngFile(const std::string& file, const std::string& reference)
{
    return {file.substr(0, file.rfind('.')), "png/" + file, "png/" + reference, "PNG"};
}

// pngtopnm writes the stored colours and leaves alpha out; its 16-bit output
// went through pamdepth, which rounds as the kit does. The pictures with alpha
// are transparent on the left, so blending with any background would show.
const testsupport::ReferenceCase kPngReferences[] = {
    pngFile("grey1.png", "grey1.pgm"),
    pngFile("grey2.png", "grey2.pgm"),
    pngFile("grey4.png", "grey4.pgm"),
    pngFile("grey8.png", "grey8.pgm"),
    pngFile("grey16.png", "grey16.pgm"),
    pngFile("greyalpha8.png", "greyalpha8.pgm"),
    pngFile("greyalpha16.png", "greyalpha16.pgm"),
    pngFile("rgb8.png", "rgb8.ppm"),
    pngFile("rgb16.png", "rgb16.ppm"),
    pngFile("rgba8.png", "rgba8.ppm"),
    pngFile("rgba16.png", "rgba16.ppm"),
    pngFile("palette1.png", "palette1.ppm"),
    pngFile("palette2.png", "palette2.ppm"),
    pngFile("palette4.png", "palette4.ppm"),
    pngFile("palette8.png", "palette8.ppm"),
    pngFile("palette-trns.png", "palette-trns.ppm"),
    pngFile("grey-trns.png", "grey-trns.pgm"),
    pngFile("rgb-trns.png", "rgb-trns.ppm"),
    pngFile("adam7-rgb8.png", "adam7-rgb8.ppm"),
    pngFile("adam7-grey2.png", "adam7-grey2.pgm"),
    pngFile("adam7-rgba16.png", "adam7-rgba16.ppm"),
    // gAMA 0.4 and a zTXt chunk over the samples of rgb8.
    pngFile("gamma.png", "rgb8.ppm"),
};

INSTANTIATE_TEST_SUITE_P(Png, ReferenceComparison, testing::ValuesIn(kPngReferences), testsupport::CaseName());

// A 256 x 256 grey picture of 16 bits holds each value once: y * 256 + x.
TEST(PngDecoderTest, SixteenBitSamplesAreRoundedToNearest)
{
    testsupport::DecodeResult result = decodeBytes(pngFixture("grey16-every-value.png"));
    ASSERT_TRUE(result.picture) << kit::toString(result.error);
    ASSERT_EQ(result.picture->width, 256u);
    ASSERT_EQ(result.picture->height, 256u);
    int wrong = 0;
    for (std::uint32_t v = 0; v < 65536; ++v) {
        // Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0 and 129 gives
        // 65662 / 65535 = 1, where keeping just the high byte would give 0 for both. The largest
        // sum, 16744192, fits in 32 bits.
        std::uint32_t expected = (v * 255 + 32767) / 65535;
        std::uint32_t got = result.picture->at(v % 256, v / 256);
        // The increment runs for each mismatch, but only the first five are printed; the check
        // after the loop gives the full count.
        if (got != kit::packRgb(expected, expected, expected) && wrong++ < 5)
            ADD_FAILURE() << "value " << v << " became " << std::hex << got;
    }
    EXPECT_EQ(wrong, 0);
}

// Damage to the picture's data is an error in libpng's words; damage to a chunk
// that is skipped anyway is not. Nothing is printed either way.
TEST(PngDecoderTest, DamageIsReportedQuietly)
{
    struct Case {
        const char* what;
        const char* file;
        void (*damage)(Bytes&);
        const char* words; // null: the picture still decodes
    };
    // In these offsets 8 skips the length and type fields, and adding the data's length reaches
    // the first CRC byte: 13 for IHDR, 4 for gAMA. Flipping one bit there leaves the data itself
    // intact.
    const Case cases[] = {
        {"IHDR checksum", "rgb8.png", [](Bytes& b) { b[findChunk(b, "IHDR") + 8 + 13] ^= 1; }, "IHDR: CRC error"},
        {"IDAT checksum", "rgb8.png",
         [](Bytes& b) {
             std::size_t at = findChunk(b, "IDAT");
             b[at + 8 + chunkLength(b, at)] ^= 1;
         },
         "IDAT: CRC error"},
        // zlib's own checksum finds this before the chunk's CRC is read.
        {"IDAT byte", "rgb8.png", [](Bytes& b) { b[findChunk(b, "IDAT") + 8 + 100] ^= 0x10; }, "incorrect data check"},
        {"deflate stream, checksum fixed", "rgb8.png",
         [](Bytes& b) {
             std::size_t at = findChunk(b, "IDAT");
             std::size_t length = chunkLength(b, at);
             Bytes data(b.begin() + std::ptrdiff_t(at + 8), b.begin() + std::ptrdiff_t(at + 8 + length));
             // A zlib header read as a big-endian number must be a multiple of 31. 0x7801 is one
             // (31 × 991), so 0x7800 fails the check.
             data[0] = 0x78;
             data[1] = 0x00; // a header whose check bits are wrong
             // The new chunk has the same data length as the old one, so it can be copied over it
             // without moving what follows. Its CRC is right, which leaves zlib to find the
             // damage.
             Bytes fixed = chunk("IDAT", data);
             std::copy(fixed.begin(), fixed.end(), b.begin() + std::ptrdiff_t(at));
         },
         "incorrect header check"},
        {"unknown critical chunk", "rgb8.png",
         [](Bytes& b) {
             // An upper-case first letter marks a chunk as critical, so a decoder that does not
             // know it may not skip it. The CRC is correct, so the type alone causes the refusal.
             Bytes extra = chunk("ZZZZ", Bytes{1, 2, 3});
             b.insert(b.begin() + std::ptrdiff_t(findChunk(b, "IDAT")), extra.begin(), extra.end());
         },
         "ZZZZ"},
        {"gAMA checksum", "gamma.png", [](Bytes& b) { b[findChunk(b, "gAMA") + 8 + 4] ^= 1; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = pngFixture(c.file);
        c.damage(bytes);
        // The capture spans the decode alone and is collected before any assertion can leave the
        // test, so the next case can start its own.
        testing::internal::CaptureStderr();
        testsupport::DecodeResult result = decodeBytes(bytes);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (!c.words) {
            EXPECT_TRUE(result.picture) << kit::toString(result.error);
            continue;
        }
        // Stops here if a picture came back, since the error fields below would then mean nothing.
        ASSERT_FALSE(result.picture);
        EXPECT_EQ(result.error.kind, kit::ErrorKind::BadData) << result.error.message;
        EXPECT_NE(result.error.message.find(c.words), std::string::npos) << result.error.message;
        EXPECT_EQ(result.format, "PNG");
    }
}

TEST(PngDecoderTest, SizeBeyondTheLimitsIsRefusedByCreate)
{
    kit::Limits narrow;
    // Below a side of rgb8.png, so the refusal has to come from the caller's limit and before any
    // call to decode.
    narrow.maxSide = 36;
    Bytes bytes = pngFixture("rgb8.png");
    auto refused = kit::createPngDecoder(kit::Source{bytes, "memory"}, narrow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, kit::ErrorKind::TooLarge);

    // 60000 x 60000 in a 2 KB file.
    Bytes header{0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60, 8, 2, 0, 0, 0};
    Bytes ihdr = chunk("IHDR", header);
    // Both IHDR chunks take 25 bytes, so the new one replaces the old exactly and the rest of the
    // file stays in place. With its CRC correct, only the size is left to object to: 3.6 billion
    // pixels.
    std::copy(ihdr.begin(), ihdr.end(), bytes.begin() + 8);
    auto refusedHuge = kit::createPngDecoder(kit::Source{bytes, "memory"}, kit::Limits{});
    ASSERT_FALSE(refusedHuge);
    EXPECT_EQ(refusedHuge.error().kind, kit::ErrorKind::TooLarge);
}

TEST(PngDecoderTest, WritesRowsAtTheCallersStride)
{
    // One picture is stored row by row and the other in Adam7 passes, which visit the rows several
    // times, so both ways of placing pixels meet the wider stride.
    for (const auto& [file, referenceFile] :
         {std::pair{"rgba8.png", "rgba8.ppm"}, std::pair{"adam7-rgb8.png", "adam7-rgb8.ppm"}}) {
        SCOPED_TRACE(file);
        Bytes bytes = pngFixture(file);
        auto created = kit::createPngDecoder(kit::Source{bytes, "memory"}, kit::Limits{});
        ASSERT_TRUE(created) << created.error().message;
        auto& decoder = *created;
        kit::ImageInfo info = decoder->info();
        // The stride counts pixels, not bytes; three more than the width leave a gap after each
        // row, the last included.
        const std::size_t stride = info.width + 3;
        // The fill value makes stray writes visible: whatever decode leaves alone still holds it
        // afterwards.
        std::vector<std::uint32_t> store(stride * info.height, 0xDEADBEEF);
        ASSERT_FALSE(decoder->decode(kit::PixelTarget{store.data(), info.width, info.height, stride}, kit::budgetBeside(info, {})));
        testsupport::Picture reference = readPnm(fixturePath(std::string("png/") + referenceFile));
        for (std::uint32_t y = 0; y < info.height; ++y) {
            for (std::uint32_t x = 0; x < info.width; ++x)
                ASSERT_EQ(store[y * stride + x], reference.at(x, y)) << x << ", " << y;
            for (std::size_t x = info.width; x < stride; ++x)
                ASSERT_EQ(store[y * stride + x], 0xDEADBEEF) << "the gap after row " << y;
        }
    }
}

TEST(PngDecoderTest, SniffWantsTheWholeSignature)
{
    Bytes png = pngFixture("grey1.png");
    EXPECT_TRUE(kit::sniffPng(png));
    // The eight signature bytes are enough with no chunk behind them, while seven are not.
    EXPECT_TRUE(kit::sniffPng(Bytes(png.begin(), png.begin() + 8)));
    EXPECT_FALSE(kit::sniffPng(Bytes(png.begin(), png.begin() + 7)));
    png[7] = 0; // a signature mangled by a text-mode transfer
    EXPECT_FALSE(kit::sniffPng(png));
    EXPECT_FALSE(kit::sniffPng(readFile(fixturePath("jpeg/grey.jpg"))));
}

} // namespace
