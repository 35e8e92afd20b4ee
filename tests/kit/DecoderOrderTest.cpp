// Which entry of the decoder table takes a sample of each format: an earlier
// entry's sniff must leave the files of every later format alone.
#include "kit/DecoderTable.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::fixturePath;
using testsupport::readFile;

namespace {

std::string takenBy(std::span<const std::uint8_t> bytes)
{
    const kit::DecoderEntry* entry = kit::findDecoder(bytes);
    return entry ? entry->name : "";
}

TEST(DecoderOrder, EachSampleFileGoesToItsDecoder)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"app/three-by-two.bmp", "BMP"},
        {"app/three-by-two.jpg", "JPEG"},
        {"order/sample.ico", "ICO"},
        {"ico/cursor.cur", "ICO"},
        {"order/sample.gif", "GIF"},
        {"app/three-by-two.png", "PNG"},
        {"order/sample.tif", "TIFF"},
        {"tiff/rgb-bigtiff.tif", "TIFF"},
        {"order/sample.tga", "TGA"},
        {"order/sample.pcx", "PCX"},
        {"order/sample.wbmp", "WBMP"},
        {"order/sample.wmf", "WMF"},
        {"order/sample.emf", "EMF"},
        {"order/sample.mif", "MIF"},
        {"order/sample.ppm", "PNM"},
        {"order/sample.ras", "SUN"},
        {"order/sample.jp2", "JP2"},
        {"order/sample.j2k", "J2K"},
        {"order/sample.pgx", "PGX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(takenBy(readFile(fixturePath(c.file))), c.expected);
    }
}

std::vector<std::uint8_t> bytesOf(std::string_view text, std::size_t zeros = 0)
{
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    bytes.resize(bytes.size() + zeros, 0);
    return bytes;
}

TEST(DecoderOrder, FormatsWithoutToolsGoToTheirDecoder)
{
    // An EMF header record: type 1, 88 bytes, " EMF" at offset 40.
    std::vector<std::uint8_t> emf(88, 0);
    emf[0] = 1;
    emf[4] = 88;
    emf[40] = ' ';
    emf[41] = 'E';
    emf[42] = 'M';
    emf[43] = 'F';
    emf[44] = 0;
    emf[46] = 1;
    emf[48] = 88; // the file's size, at least the header's
    // A placeable WMF: its key, box and checksum, then a metafile header and the closing record.
    std::vector<std::uint8_t> wmf = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 0xA0, 0x05, 0, 0, 0, 0,
                                     0xB0, 0x52, 1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0,
                                     3, 0, 0, 0, 0, 0};
    // A WBMP of 2 x 17 pixels whose bytes also read as a 1 x 1 true-colour TGA header with its pixel.
    std::vector<std::uint8_t> wbmpLikeTga = {0, 0, 2, 17, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"WBMP read as TGA", wbmpLikeTga, "WBMP"},
        {"EMF", emf, "EMF"},
        {"placeable WMF", wmf, "WMF"},
        {"PBM", bytesOf("P1\n3 2\n1 0 1\n0 1 0\n"), "PNM"},
        {"PGM", bytesOf("P2\n3 2\n255\n0 1 2\n3 4 5\n"), "PNM"},
        {"PPM", bytesOf("P3\n1 1\n255\n0 1 2\n"), "PNM"},
        {"raw PBM", bytesOf("P4\n3 2\n", 2), "PNM"},
        {"raw PGM", bytesOf("P5\n3 2\n255\n", 6), "PNM"},
        {"PGX", bytesOf("PG ML + 8 3 2\n", 6), "PGX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(takenBy(c.bytes), c.expected);
    }
}

// Each entry decodes either in the kit or in a module, never both or neither.
TEST(DecoderOrder, EachEntryHasOneDecoder)
{
    for (const kit::DecoderEntry& entry : kit::decoderTable()) {
        SCOPED_TRACE(entry.name);
        EXPECT_NE(entry.create == nullptr, entry.moduleFile == nullptr);
    }
}

} // namespace
