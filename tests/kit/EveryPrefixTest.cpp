// Every prefix of a valid file fails cleanly, as a file cut short: the
// decoder alone reports it truncated, and the converter's way through the
// table makes no picture of it. That includes cuts after the last row, for
// which libjpeg, for one, would make up data. A few formats may lose some
// bytes at their end and still hold the whole picture.
#include "kit/BmpDecoder.h"
#include "kit/GifDecoder.h"
#include "kit/IcoDecoder.h"
#include "kit/JpegDecoder.h"
#include "kit/MifDecoder.h"
#include "kit/PcxDecoder.h"
#include "kit/PgxDecoder.h"
#include "kit/PngDecoder.h"
#include "kit/PnmDecoder.h"
#include "kit/SunRasterDecoder.h"
#include "kit/TgaDecoder.h"
#include "kit/WbmpDecoder.h"
#include "kit/jpeg2000/Jpeg2000Decoder.h"

#include "support/CaseName.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::fixturePath;
using testsupport::readFile;

struct PrefixCase {
    std::string name;
    std::string file; // under the fixtures folder
    kit::CreateFunction decoder;
    // The last bytes a prefix may lack and still decode to the same picture:
    // a BMP's last row padding, a GIF's trailer, an ICO entry's AND mask (17
    // rows of 4 bytes, not read) and its last colour row's padding.
    std::size_t wholeTail = 0;
    // The last bytes whose prefixes are not checked: a plain PNM cut inside
    // its last number still holds a (smaller) number.
    std::size_t uncheckedTail = 0;
};

class EveryPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(EveryPrefix, FailsAsCutShort)
{
    const PrefixCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = readFile(fixturePath(c.file));
    testsupport::Picture whole;
    ASSERT_FALSE(testsupport::decodeAlone(c.decoder, bytes, &whole));
    ASSERT_GE(bytes.size(), c.wholeTail + c.uncheckedTail);
    for (std::size_t size = 0; size < bytes.size() - c.uncheckedTail; ++size) {
        const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + std::ptrdiff_t(size));
        testsupport::Picture picture;
        const std::optional<kit::Error> error = testsupport::decodeAlone(c.decoder, prefix, &picture);
        if (size >= bytes.size() - c.wholeTail) {
            ASSERT_FALSE(error) << size << ": " << kit::toString(*error);
            EXPECT_EQ(picture.pixels, whole.pixels) << size;
            continue;
        }
        ASSERT_TRUE(error) << size;
        ASSERT_EQ(error->kind, kit::ErrorKind::Truncated) << size << ": " << kit::toString(*error);
        EXPECT_FALSE(testsupport::decodeBytes(prefix).picture) << size;
    }
}

const PrefixCase kPrefixCases[] = {
    {"bmp_rgb24", "bmp/rgb24.bmp", kit::createBmpDecoder, 3},
    {"bmp_rle8", "bmp/rle8.bmp", kit::createBmpDecoder},
    {"bmp_os2_pal4", "bmp/os2-pal4.bmp", kit::createBmpDecoder},
    {"bmp_rgb565", "bmp/rgb565.bmp", kit::createBmpDecoder, 2},
    {"jpeg_baseline_420", "jpeg/baseline-420.jpg", kit::createJpegDecoder},
    {"jpeg_progressive_420", "jpeg/progressive-420.jpg", kit::createJpegDecoder},
    {"jpeg_arithmetic", "jpeg/arithmetic.jpg", kit::createJpegDecoder},
    {"jpeg_restarts", "jpeg/restarts.jpg", kit::createJpegDecoder},
    {"jpeg_cmyk", "jpeg/cmyk.jpg", kit::createJpegDecoder},
    {"ico_pal8", "ico/pal8.ico", kit::createIcoDecoder, 68 + 1},
    {"ico_rgba32", "ico/rgba32.ico", kit::createIcoDecoder, 68},
    {"ico_cursor", "ico/cursor.cur", kit::createIcoDecoder, 68 + 1},
    {"ico_png", "ico/png.ico", kit::createIcoDecoder},
    {"gif_plain", "gif/plain.gif", kit::createGifDecoder, 1},
    {"gif_interlaced", "gif/interlaced.gif", kit::createGifDecoder, 1},
    {"gif_offset_frame", "gif/offset-frame.gif", kit::createGifDecoder, 1},
    {"gif_local_map", "gif/local-map.gif", kit::createGifDecoder, 1},
    {"png_rgb8", "png/rgb8.png", kit::createPngDecoder},
    {"png_adam7_rgba16", "png/adam7-rgba16.png", kit::createPngDecoder},
    {"png_palette_trns", "png/palette-trns.png", kit::createPngDecoder},
    {"png_gamma", "png/gamma.png", kit::createPngDecoder},
    {"tga_rgb24_id", "tga/rgb24-id.tga", kit::createTgaDecoder},
    {"tga_cmap24_rle", "tga/cmap24-rle.tga", kit::createTgaDecoder},
    {"tga_rgb15_rle", "tga/rgb15-rle.tga", kit::createTgaDecoder},
    {"pcx_rgb24", "pcx/rgb24.pcx", kit::createPcxDecoder},
    {"pcx_index8", "pcx/index8.pcx", kit::createPcxDecoder},
    {"pcx_planes4", "pcx/planes4.pcx", kit::createPcxDecoder},
    {"pcx_rgb24_raw", "pcx/rgb24-raw.pcx", kit::createPcxDecoder},
    {"wbmp_wide", "wbmp/wide.wbmp", kit::createWbmpDecoder},
    {"mif_inline_rgb", "mif/inline-rgb.mif", kit::createMifDecoder},
    {"mif_inline_grey", "mif/inline-grey.mif", kit::createMifDecoder},
    {"pnm_p4_raw", "pnm/p4-raw.pbm", kit::createPnmDecoder},
    {"pnm_p5_raw_65535", "pnm/p5-raw-65535.pgm", kit::createPnmDecoder},
    {"pnm_p6_comments", "pnm/p6-comments.ppm", kit::createPnmDecoder},
    {"pnm_p1_plain", "pnm/p1-plain.pbm", kit::createPnmDecoder, 0, 2},
    {"pnm_p3_plain_7", "pnm/p3-plain-7.ppm", kit::createPnmDecoder, 0, 3},
    {"sun_rgb24", "sun/rgb24.ras", kit::createSunRasterDecoder},
    {"sun_index8_rle", "sun/index8-rle.ras", kit::createSunRasterDecoder},
    {"sun_mono_rle", "sun/mono-rle.ras", kit::createSunRasterDecoder},
    {"sun_escape_rle", "sun/escape-rle.ras", kit::createSunRasterDecoder},
    {"jp2_tiny", "jp2/tiny.jp2", kit::createJpeg2000Decoder},
    {"j2k_tiny", "jp2/tiny.j2k", kit::createJpeg2000Decoder},
    {"pgx_u12_lm", "pgx/u12-lm.pgx", kit::createPgxDecoder},
    {"pgx_s8_ml", "pgx/s8-ml.pgx", kit::createPgxDecoder},
};

INSTANTIATE_TEST_SUITE_P(Kit, EveryPrefix, testing::ValuesIn(kPrefixCases), testsupport::CaseName());

} // namespace
