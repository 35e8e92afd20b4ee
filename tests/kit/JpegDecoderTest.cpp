// The JPEG decoder against djpeg and ImageMagick, and on damaged files.
#include "kit/JpegDecoder.h"
#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <stdexcept>

using testsupport::decodeBytes;
using testsupport::fixturePath;
using testsupport::maxChannelDifference;
using testsupport::readFile;
using testsupport::readPnm;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes jpegFixture(const std::string& name)
{
    return readFile(fixturePath("jpeg/" + name));
}

// Entropy-coded bits, with a 0 stuffed after every 0xFF byte.
class BitWriter {
public:
    void put(std::uint32_t value, int length)
    {
        m_bits = (m_bits << length) | value;
        m_count += length;
        while (m_count >= 8) {
            m_count -= 8;
            const std::uint8_t byte = std::uint8_t(m_bits >> m_count);
            m_out.push_back(byte);
            if (byte == 0xFF)
                m_out.push_back(0);
        }
        m_bits &= (std::uint64_t(1) << m_count) - 1;
    }
    Bytes finish()
    {
        if (m_count > 0)
            put((1u << (8 - m_count)) - 1, 8 - m_count); // padded with ones
        return m_out;
    }

private:
    Bytes m_out;
    std::uint64_t m_bits = 0;
    int m_count = 0;
};

void appendSegment(Bytes& out, std::uint8_t marker, const Bytes& payload)
{
    out.insert(out.end(), {0xFF, marker, std::uint8_t((payload.size() + 2) >> 8), std::uint8_t(payload.size() + 2)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// A legal progressive grey JPEG of side x side (a multiple of 8): one DC scan,
// then acScans AC scans of one coefficient each (first at Al = 7, then refined
// bit by bit) made only of end-of-band runs. Each scan is a few bytes and
// visits every block.
Bytes emptyBandScans(std::uint32_t side, int acScans)
{
    const std::uint32_t blocks = (side / 8) * (side / 8);
    Bytes out = {0xFF, 0xD8};
    Bytes table(65, 1);
    table[0] = 0;
    appendSegment(out, 0xDB, table);
    appendSegment(out, 0xC2, {8, std::uint8_t(side >> 8), std::uint8_t(side), std::uint8_t(side >> 8), std::uint8_t(side), 1, 1,
                              0x11, 0});
    Bytes dcTable(17, 0);
    dcTable[1] = 1; // one code of one bit: category 0
    dcTable.push_back(0);
    appendSegment(out, 0xC4, dcTable);
    Bytes acTable(17, 0);
    acTable[0] = 0x10;
    acTable[4] = 15; // fifteen codes of four bits: EOBRUN 0 to 14
    for (int r = 0; r < 15; ++r)
        acTable.push_back(std::uint8_t(r << 4));
    appendSegment(out, 0xC4, acTable);

    BitWriter dc;
    for (std::uint32_t i = 0; i < blocks; ++i)
        dc.put(0, 1);
    appendSegment(out, 0xDA, {1, 1, 0x00, 0, 0, 0});
    Bytes data = dc.finish();
    out.insert(out.end(), data.begin(), data.end());
    for (int scan = 0; scan < acScans; ++scan) {
        const int k = 1 + scan / 8, step = scan % 8;
        const int ah = step == 0 ? 0 : 8 - step, al = step == 0 ? 7 : 7 - step;
        BitWriter ac;
        for (std::uint32_t left = blocks; left > 0;) {
            const std::uint32_t run = std::min<std::uint32_t>(left, 32767);
            const int r = std::bit_width(run) - 1;
            ac.put(std::uint32_t(r), 4);
            ac.put(run - (1u << r), r);
            left -= run;
        }
        appendSegment(out, 0xDA, {1, 1, 0x00, std::uint8_t(k), std::uint8_t(k), std::uint8_t(ah << 4 | al)});
        data = ac.finish();
        out.insert(out.end(), data.begin(), data.end());
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Decodes with the JPEG decoder alone, whatever the first bytes are.
std::optional<kit::Error> decodeDirectly(const Bytes& bytes, const kit::Limits& limits = {})
{
    auto created = kit::createJpegDecoder(kit::Source{bytes, "memory"}, limits);
    if (!created)
        return created.error();
    kit::Decoder& decoder = **created;
    kit::ImageInfo info = decoder.info();
    std::vector<std::uint32_t> pixels(std::size_t(info.width) * info.height);
    return decoder.decode(kit::PixelTarget{pixels.data(), info.width, info.height, info.width},
                          kit::budgetBeside(info, limits));
}

struct Segment {
    std::size_t offset; // of the FF before the marker
    std::uint8_t marker;
    std::size_t size;   // marker, length field and payload; for SOS also its entropy-coded data
};

// The segments of a JPEG file up to EOI.
std::vector<Segment> segments(const Bytes& bytes)
{
    std::vector<Segment> result;
    std::size_t pos = 2;
    while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF && bytes[pos + 1] != 0xD9) {
        std::uint8_t marker = bytes[pos + 1];
        std::size_t end = pos + 2 + ((bytes[pos + 2] << 8) | bytes[pos + 3]);
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next marker that is neither a stuffed 0 nor a restart.
            while (end + 1 < bytes.size() &&
                   !(bytes[end] == 0xFF && bytes[end + 1] != 0 && (bytes[end + 1] < 0xD0 || bytes[end + 1] > 0xD7)))
                ++end;
        }
        result.push_back(Segment{pos, marker, end - pos});
        pos = end;
    }
    return result;
}

Segment firstSegment(const std::vector<Segment>& all, std::uint8_t marker)
{
    auto found = std::find_if(all.begin(), all.end(), [&](const Segment& s) { return s.marker == marker; });
    if (found == all.end())
        throw std::runtime_error("no such marker");
    return *found;
}

testsupport::ReferenceCase jpegFile(const std::string& file, const std::string& reference, int tolerance = 0)
{
    return {file.substr(0, file.rfind('.')), "jpeg/" + file, "jpeg/" + reference, "JPEG", tolerance};
}

// djpeg uses the same library with the same defaults, so the pixels must be
// identical; CMYK is converted by our own formula, and ImageMagick's rounds
// through 16-bit values.
const testsupport::ReferenceCase kJpegReferences[] = {
    jpegFile("baseline-420.jpg", "baseline-420.ppm"),
    jpegFile("baseline-422.jpg", "baseline-422.ppm"),
    jpegFile("baseline-440.jpg", "baseline-440.ppm"),
    jpegFile("baseline-444.jpg", "baseline-444.ppm"),
    jpegFile("baseline-411.jpg", "baseline-411.ppm"),
    jpegFile("progressive-420.jpg", "progressive-420.ppm"),
    jpegFile("progressive-444.jpg", "progressive-444.ppm"),
    jpegFile("grey.jpg", "grey.pgm"),
    jpegFile("grey-progressive.jpg", "grey-progressive.pgm"),
    jpegFile("arithmetic.jpg", "arithmetic.ppm"),
    jpegFile("restarts.jpg", "restarts.ppm"),
    jpegFile("rgb.jpg", "rgb.ppm"),
    jpegFile("cmyk.jpg", "cmyk.ppm", 1),
    jpegFile("ycck.jpg", "ycck.ppm", 1),
};

INSTANTIATE_TEST_SUITE_P(Jpeg, ReferenceComparison, testing::ValuesIn(kJpegReferences), testsupport::CaseName());

// Four flat patches of known stored samples, decoded exactly at quality 100:
// with the Adobe marker the samples are inverted ink, without it plain ink.
TEST(JpegDecoderTest, CmykFollowsTheAdobeMarker)
{
    struct Case {
        const char* file;
        std::uint32_t patches[4];
    };
    // Stored C, M, Y, K: (191, 127, 63, 223), (1, 3, 200, 128), (100, 0, 50, 0), (255, 255, 255, 255).
    const Case cases[] = {
        // red = round(C × K / 255): 191 × 223 / 255 = 167.03; 1 × 128 / 255 = 0.502; 3 × 128 / 255 = 1.506.
        {"cmyk-patches-adobe.jpg", {0xA76F37, 0x010264, 0x000000, 0xFFFFFF}},
        // Inverted first: (64, 128, 192, 32) gives 8.03, 16.06, 24.09; (254, 252, 55, 127) gives 126.50, 125.51, 27.39.
        {"cmyk-patches-plain.jpg", {0x081018, 0x7F7E1B, 0x9BFFCD, 0x000000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::DecodeResult result = decodeBytes(jpegFixture(c.file));
        ASSERT_TRUE(result.picture) << kit::toString(result.error);
        ASSERT_EQ(result.picture->width, 32u);
        ASSERT_EQ(result.picture->height, 8u);
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x)
                ASSERT_EQ(result.picture->at(x, y), c.patches[x / 8]) << "at " << x << ", " << y;
        }
    }
}

// Stray bytes between the markers before the first scan, as cameras write
// them: the pixels are whole and must be djpeg's, whole and streamed.
TEST(JpegDecoderTest, StrayBytesBeforeTheFirstScanAreSkipped)
{
    for (const char* name : {"stuffed-header", "junk-header"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = jpegFixture(std::string(name) + ".jpg");
        const testsupport::DecodeResult reference = testsupport::decodeFile(fixturePath("jpeg/" + std::string(name) + "-djpeg.png"));
        ASSERT_TRUE(reference.picture) << kit::toString(reference.error);
        testing::internal::CaptureStderr();
        const testsupport::DecodeResult whole = decodeBytes(bytes);
        testsupport::Picture streamed;
        const std::optional<kit::Error> streamError = testsupport::streamAlone(kit::createJpegDecoder, bytes, &streamed);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(whole.picture) << kit::toString(whole.error);
        ASSERT_FALSE(streamError) << kit::toString(*streamError);
        EXPECT_EQ(whole.picture->width, reference.picture->width);
        EXPECT_EQ(whole.picture->height, reference.picture->height);
        EXPECT_TRUE(whole.picture->pixels == reference.picture->pixels);
        EXPECT_TRUE(streamed.pixels == reference.picture->pixels);
    }
}

// Data libjpeg would have to make up is refused, and nothing is printed:
// damaged codes, a photograph cut short with its end marker put back, scans
// without their data.
TEST(JpegDecoderTest, DamagedOrMissingScanDataIsRefusedWithoutOutput)
{
    struct Case {
        const char* what;
        const char* file;
        Bytes (*damage)(Bytes);
    };
    const Case cases[] = {
        {"damaged codes", "baseline-420.jpg",
         [](Bytes b) {
             Segment scan = firstSegment(segments(b), 0xDA);
             for (std::size_t i = scan.offset + scan.size / 2; i < scan.offset + scan.size / 2 + 40; ++i)
                 b[i] = 0xFF; // markers in the middle of the data
             return b;
         }},
        {"cut at 30 % with an end marker", "baseline-420.jpg",
         [](Bytes b) {
             b.resize(b.size() * 3 / 10);
             b.insert(b.end(), {0xFF, 0xD9});
             return b;
         }},
        {"progressive cut at 30 % with an end marker", "progressive-444.jpg",
         [](Bytes b) {
             b.resize(b.size() * 3 / 10);
             b.insert(b.end(), {0xFF, 0xD9});
             return b;
         }},
        // After the first scan the same bytes may be lost scan data.
        {"stray bytes between two scans", "progressive-420.jpg",
         [](Bytes b) {
             // The segment after the first scan and its data.
             const std::vector<Segment> all = segments(b);
             const auto scan = std::find_if(all.begin(), all.end(), [](const Segment& s) { return s.marker == 0xDA; });
             const Segment second = *std::next(scan);
             b.insert(b.begin() + std::ptrdiff_t(second.offset), 64, 0x55);
             return b;
         }},
        {"scans without data", "progressive-420.jpg",
         [](Bytes b) {
             Bytes empty(b.begin(), b.begin() + std::ptrdiff_t(firstSegment(segments(b), 0xDA).offset));
             for (const Segment& s : segments(b)) {
                 if (s.marker != 0xDA)
                     continue;
                 std::size_t header = 2 + ((b[s.offset + 2] << 8) | b[s.offset + 3]);
                 empty.insert(empty.end(), b.begin() + std::ptrdiff_t(s.offset),
                              b.begin() + std::ptrdiff_t(s.offset + header));
             }
             empty.insert(empty.end(), {0xFF, 0xD9});
             return empty;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.damage(jpegFixture(c.file));
        testing::internal::CaptureStderr();
        testsupport::DecodeResult result = decodeBytes(bytes);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.picture);
        EXPECT_NE(result.error.kind, kit::ErrorKind::UnknownFormat) << result.error.message;
        EXPECT_EQ(printed, "");
    }
}

// A progressive file keeps the coefficients of the whole picture: a 16384 x
// 16384 picture of three full-size components would need 1.5 GiB for them.
// Refused before the store is allocated, whatever its scans hold.
TEST(JpegDecoderTest, CoefficientStoreBeyondTheLimitIsRefused)
{
    Bytes bytes = jpegFixture("progressive-444.jpg");
    Segment frame = firstSegment(segments(bytes), 0xC2);
    for (std::size_t at : {frame.offset + 5, frame.offset + 7}) {
        bytes[at] = 16384 >> 8;
        bytes[at + 1] = 16384 & 0xFF;
    }
    auto created = kit::createJpegDecoder(kit::Source{bytes, "memory"}, kit::Limits{});
    ASSERT_TRUE(created) << created.error().message;
    // Untouched pages of a large allocation cost nothing; the decoder writes none.
    const std::size_t pixels = std::size_t(16384) * 16384;
    auto store = std::make_unique_for_overwrite<std::uint32_t[]>(pixels);
    std::optional<kit::Error> error = (*created)->decode(kit::PixelTarget{store.get(), 16384, 16384, 16384},
                                                         kit::budgetBeside((*created)->info(), {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, kit::ErrorKind::TooLarge);
    EXPECT_EQ(error->message, "its coefficient store needs more than 512 MiB beside the picture");

    // The limits are the caller's: 2048 x 2048 needs 12 MiB of coefficients,
    // and a 16 MiB picture limit leaves nothing beside the 4 MiB.
    Bytes medium = jpegFixture("progressive-444.jpg");
    for (std::size_t at : {frame.offset + 5, frame.offset + 7}) {
        medium[at] = 2048 >> 8;
        medium[at + 1] = 2048 & 0xFF;
    }
    kit::Limits narrow;
    narrow.maxWorkingBytes = std::uint64_t(4) << 20;
    narrow.maxPixelBytes = std::uint64_t(16) << 20;
    std::optional<kit::Error> narrowError = decodeDirectly(medium, narrow);
    ASSERT_TRUE(narrowError);
    EXPECT_EQ(narrowError->kind, kit::ErrorKind::TooLarge);
    EXPECT_EQ(narrowError->message, "its coefficient store needs more than 4 MiB beside the picture");
}

// Streamed, a picture's rows never all stay in memory: the coefficients may
// also use the picture's share of the budget. 16384 x 16384 in 4:2:0 needs 768
// MiB of them: refused beside a picture, taken streamed (the fixture's scans
// then run out: damage, not size) unless streamed beside a picture; 4:4:4
// needs 1.5 GiB, refused either way.
TEST(JpegDecoderTest, StreamedRowsLeaveTheCoefficientsThePicturesShare)
{
    struct DiscardingSink final : kit::RowSink {
        void rgbRows(const std::uint8_t*, std::uint32_t) override {}
        void wordRows(const std::uint32_t*, std::size_t, std::uint32_t) override {}
    };
    auto declared16384 = [](const char* name) {
        Bytes bytes = jpegFixture(name);
        Segment frame = firstSegment(segments(bytes), 0xC2);
        for (std::size_t at : {frame.offset + 5, frame.offset + 7}) {
            bytes[at] = 16384 >> 8;
            bytes[at + 1] = 16384 & 0xFF;
        }
        return bytes;
    };
    const Bytes halved = declared16384("progressive-420.jpg");
    const Bytes full = declared16384("progressive-444.jpg");
    auto whole = kit::createJpegDecoder(kit::Source{halved, "memory"}, kit::Limits{});
    ASSERT_TRUE(whole);
    auto store = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(16384) * 16384);
    std::optional<kit::Error> error =
        (*whole)->decode(kit::PixelTarget{store.get(), 16384, 16384, 16384}, kit::budgetBeside((*whole)->info(), {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, kit::ErrorKind::TooLarge) << error->message;
    store.reset();

    DiscardingSink sink;
    auto streamed = kit::createJpegDecoder(kit::Source{halved, "memory"}, kit::Limits{});
    ASSERT_TRUE(streamed);
    error = (*streamed)->decodeRows(sink, kit::budgetForRows({}));
    ASSERT_TRUE(error);
    EXPECT_NE(error->kind, kit::ErrorKind::TooLarge) << error->message;

    // Streamed beside a picture the caller holds (a component of a larger
    // picture), the rows leave the coefficients what the caller's budget
    // leaves beside it.
    auto beside = kit::createJpegDecoder(kit::Source{halved, "memory"}, kit::Limits{});
    ASSERT_TRUE(beside);
    error = (*beside)->decodeRows(sink, kit::budgetBeside((*beside)->info(), {}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, kit::ErrorKind::TooLarge);
    EXPECT_EQ(error->message, "its coefficient store needs more than 511 MiB");

    auto tooMany = kit::createJpegDecoder(kit::Source{full, "memory"}, kit::Limits{});
    ASSERT_TRUE(tooMany);
    error = (*tooMany)->decodeRows(sink, kit::budgetForRows({}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, kit::ErrorKind::TooLarge);
    EXPECT_EQ(error->message, "its coefficient store needs more than 1535 MiB");
}

TEST(JpegDecoderTest, SizeBeyondTheLimitsIsRefusedByCreate)
{
    kit::Limits narrow;
    narrow.maxSide = 36;
    Bytes bytes = jpegFixture("progressive-420.jpg");
    auto refused = kit::createJpegDecoder(kit::Source{bytes, "memory"}, narrow);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, kit::ErrorKind::TooLarge);

    // 60000 x 60000 declared in a 1 KB file: refused before libjpeg allocates for it.
    Segment frame = firstSegment(segments(bytes), 0xC2);
    for (std::size_t at : {frame.offset + 5, frame.offset + 7}) {
        bytes[at] = 60000 >> 8;
        bytes[at + 1] = 60000 & 0xFF;
    }
    auto refusedHuge = kit::createJpegDecoder(kit::Source{bytes, "memory"}, kit::Limits{});
    ASSERT_FALSE(refusedHuge);
    EXPECT_EQ(refusedHuge.error().kind, kit::ErrorKind::TooLarge);
}

// Scans of nothing but end-of-band runs are legal and a few bytes each, but
// each walks every block: the work stops at 16 passes over the picture's
// blocks, while a picture of few blocks keeps its scans.
TEST(JpegDecoderTest, ScansThatWalkThePictureTooOftenAreRefused)
{
    // 4096 x 4096: 262,144 blocks; 17 passes (the DC scan and 16 AC scans) are too many.
    Bytes many = emptyBandScans(4096, 16);
    std::optional<kit::Error> error = decodeDirectly(many);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, kit::ErrorKind::TooLarge);
    EXPECT_EQ(error->message, "its first 17 scans decode 4456448 blocks, more than the 4194304 allowed for its size");
    EXPECT_TRUE(testsupport::streamAlone(kit::createJpegDecoder, many));

    // 16 passes, and a small picture's 200: each decodes to its flat grey.
    for (const auto& [side, acScans] : {std::pair{4096u, 15}, std::pair{256u, 199}}) {
        SCOPED_TRACE(acScans);
        testsupport::Picture picture;
        ASSERT_FALSE(testsupport::decodeAlone(kit::createJpegDecoder, emptyBandScans(side, acScans), &picture));
        EXPECT_EQ(picture.at(side - 1, side - 1), 0x808080u);
    }
}

// A progressive file that repeats its first scan breaks the order of the
// progression; libjpeg would go on, walking the whole picture with each.
TEST(JpegDecoderTest, RepeatedScansAreAnError)
{
    Bytes source = jpegFixture("progressive-420.jpg");
    Segment scan = firstSegment(segments(source), 0xDA);
    Bytes bytes(source.begin(), source.begin() + std::ptrdiff_t(scan.offset + scan.size));
    for (int i = 0; i < 600; ++i)
        bytes.insert(bytes.end(), source.begin() + std::ptrdiff_t(scan.offset),
                     source.begin() + std::ptrdiff_t(scan.offset + scan.size));
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    std::optional<kit::Error> error = decodeDirectly(bytes);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, kit::ErrorKind::BadData);
    EXPECT_NE(error->message.find("progression"), std::string::npos) << error->message;
}

TEST(JpegDecoderTest, WritesRowsAtTheCallersStride)
{
    Bytes bytes = jpegFixture("baseline-444.jpg");
    auto created = kit::createJpegDecoder(kit::Source{bytes, "memory"}, kit::Limits{});
    ASSERT_TRUE(created) << created.error().message;
    auto& decoder = *created;
    kit::ImageInfo info = decoder->info();
    const std::size_t stride = info.width + 5;
    std::vector<std::uint32_t> store(stride * info.height, 0xDEADBEEF);
    ASSERT_FALSE(decoder->decode(kit::PixelTarget{store.data(), info.width, info.height, stride}, kit::budgetBeside(info, {})));
    testsupport::Picture reference = readPnm(fixturePath("jpeg/baseline-444.ppm"));
    for (std::uint32_t y = 0; y < info.height; ++y) {
        for (std::uint32_t x = 0; x < info.width; ++x)
            ASSERT_EQ(store[y * stride + x], reference.at(x, y)) << x << ", " << y;
        for (std::size_t x = info.width; x < stride; ++x)
            ASSERT_EQ(store[y * stride + x], 0xDEADBEEF) << "the gap after row " << y;
    }
}

TEST(JpegDecoderTest, SniffWantsTheStartOfImageAndAMarker)
{
    EXPECT_TRUE(kit::sniffJpeg(Bytes{0xFF, 0xD8, 0xFF}));
    EXPECT_TRUE(kit::sniffJpeg(jpegFixture("grey.jpg")));
    EXPECT_FALSE(kit::sniffJpeg(Bytes{0xFF, 0xD8}));
    EXPECT_FALSE(kit::sniffJpeg(Bytes{0xFF, 0xD8, 0x00, 0xFF}));
    EXPECT_FALSE(kit::sniffJpeg(readFile(fixturePath("png/rgb8.png"))));
}

} // namespace
