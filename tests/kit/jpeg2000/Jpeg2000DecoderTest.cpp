#include "kit/DecoderTable.h"
#include "kit/jpeg2000/Jpeg2000Decoder.h"

#include "base/PixelWord.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

#include <openjpeg.h>

using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::optional<kit::Error> decodeJpeg2000(const Bytes& bytes, Picture* picture = nullptr, const kit::Limits& limits = {})
{
    return testsupport::decodeAlone(kit::createJpeg2000Decoder, bytes, picture, limits);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(v >> (24 - 8 * i));
}

void appendU16(Bytes& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

void appendU32(Bytes& out, std::uint32_t v)
{
    appendU16(out, v >> 16);
    appendU16(out, v);
}

// COD: one layer, five levels of the 5/3 wavelet, code blocks of 2^(xcb + 2)
// by 2^(ycb + 2).
void appendCod(Bytes& out, std::uint8_t xcb, std::uint8_t ycb)
{
    out.insert(out.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 5, xcb, ycb, 0, 1});
}

// A grey code stream of side x side in one tile whose packets are all empty:
// the main header's COD has code blocks of mainCb (exponent offsets), and a
// tile-part COD, when given, replaces them with tileCb.
Bytes emptyTile(std::uint32_t side, std::uint8_t mainCb, std::optional<std::uint8_t> tileCb = std::nullopt)
{
    Bytes out = {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0};
    for (std::uint32_t v : {side, side, 0u, 0u, side, side, 0u, 0u})
        appendU32(out, v);
    out.insert(out.end(), {0, 1, 7, 1, 1});
    appendCod(out, mainCb, mainCb);
    out.insert(out.end(), {0xFF, 0x5C, 0, 19, 0x40}); // QCD: no quantisation, 16 subbands
    out.insert(out.end(), 16, 0x40);
    const std::size_t sot = out.size();
    out.insert(out.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1});
    if (tileCb)
        appendCod(out, *tileCb, *tileCb);
    out.insert(out.end(), {0xFF, 0x93});
    out.insert(out.end(), 6, 0); // an empty packet for each resolution
    put32(out, sot + 6, std::uint32_t(out.size() - sot));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

// Offsets in a bare code stream: SOC, then the SIZ marker segment.
constexpr std::size_t kSizWidth = 8, kSizHeight = 12, kSizTileWidth = 24, kSizTileHeight = 28, kSizFirstComponent = 42;

// References are opj_decompress's, compared with the decoder alone and, for
// one file of each form, through the table, which hands both forms to the
// module the build puts beside the tests.
testsupport::ReferenceCase alone(const std::string& file, const std::string& reference, const char* format)
{
    return {file, "jp2/" + file, "jp2/" + reference, format, 0, kit::createJpeg2000Decoder};
}

const testsupport::ReferenceCase kJpeg2000References[] = {
    alone("rgb.jp2", "rgb-jp2.ppm", "JP2"),         // lossless 5/3
    alone("rgb.j2k", "rgb-j2k.ppm", "J2K"),         // the same as a bare code stream
    alone("grey.jp2", "grey-jp2.pgm", "JP2"),
    alone("lossy.jp2", "lossy-jp2.ppm", "JP2"),     // irreversible 9/7
    alone("tiled.jp2", "tiled-jp2.ppm", "JP2"),     // 16 x 16 tiles, partial at the edges
    alone("tiny.j2k", "tiny-j2k.ppm", "J2K"),
    alone("rgba.jp2", "rgba-jp2.ppm", "JP2"),       // alpha dropped
    alone("rgb16.jp2", "rgb16-jp2.ppm", "JP2"),     // (v x 255 + 32767) / 65535
    alone("grey12.j2k", "grey12-j2k.pgm", "J2K"),   // rounded v x 255 / 4095
    alone("grey4.j2k", "grey4-j2k.pgm", "J2K"),     // v x 17
    alone("signed8.j2k", "signed8-j2k.pgm", "J2K"), // offset by 128
    alone("signed12.j2k", "signed12-j2k.pgm", "J2K"),
    alone("ycc420.j2k", "ycc420-j2k.ppm", "J2K"),   // halved chroma is sYCC
    alone("ycc422.j2k", "ycc422-j2k.ppm", "J2K"),   // odd width
    alone("ycc420-offset.j2k", "ycc420-offset-j2k.ppm", "J2K"),
    alone("offset.jp2", "offset-jp2.ppm", "JP2"),                         // the image area at (127, 62)
    alone("ycc420-odd-offset.j2k", "ycc420-odd-offset-j2k.ppm", "J2K"), // at (1, 1)
    alone("ycc422-odd-offset.j2k", "ycc422-odd-offset-j2k.ppm", "J2K"),
    alone("subsampled-offset.j2k", "subsampled-offset-j2k.ppm", "J2K"), // all on a 2 x 2 grid
    alone("sycc.jp2", "sycc-jp2.ppm", "JP2"),       // declared sYCC, 4:4:4
    alone("esycc.jp2", "esycc-jp2.ppm", "JP2"),     // declared e-sYCC
    alone("cmyk.jp2", "cmyk-jp2.ppm", "JP2"),       // declared CMYK
    alone("palette.jp2", "palette-jp2.ppm", "JP2"), // a JP2 palette
    {"rgb.jp2 through the module", "jp2/rgb.jp2", "jp2/rgb-jp2.ppm", "JP2"},
    {"rgb.j2k through the module", "jp2/rgb.j2k", "jp2/rgb-jp2.ppm", "J2K"},
};

INSTANTIATE_TEST_SUITE_P(Jpeg2000, ReferenceComparison, testing::ValuesIn(kJpeg2000References),
                         testsupport::CaseName());

TEST(Jpeg2000Decoder, RefusesWhatItCannotShow)
{
    using kit::ErrorKind;
    const Bytes j2k = readFile(fixturePath("jp2/rgb.j2k"));
    // A code stream whose SIZ claims 50000 x 50000 pixels in one tile: refused
    // from the header, before OpenJPEG allocates anything for the samples.
    Bytes enormous = j2k;
    for (std::size_t at : {kSizWidth, kSizHeight, kSizTileWidth, kSizTileHeight})
        put32(enormous, at, 50000);
    // 720 x 576 pixels in tiles of 2 x 2.
    Bytes smallTiles = j2k;
    put32(smallTiles, kSizWidth, 720);
    put32(smallTiles, kSizHeight, 576);
    put32(smallTiles, kSizTileWidth, 2);
    put32(smallTiles, kSizTileHeight, 2);
    // The same in a JP2 file, whose header box says nothing of it.
    Bytes enormousJp2 = readFile(fixturePath("jp2/rgb.jp2"));
    const std::size_t codeStream = std::size_t(std::search(enormousJp2.begin(), enormousJp2.end(), j2k.begin(), j2k.begin() + 4) -
                                               enormousJp2.begin());
    ASSERT_LT(codeStream, enormousJp2.size());
    for (std::size_t at : {kSizWidth, kSizHeight, kSizTileWidth, kSizTileHeight})
        put32(enormousJp2, codeStream + at, 50000);
    Bytes wide = j2k;
    put32(wide, kSizWidth, 70000);
    put32(wide, kSizTileWidth, 70000);
    // 16384 x 16384 RGB in one tile: 3 GiB of samples in OpenJPEG beside the
    // 1 GiB picture; four components in tiles of 1024 (in a JP2), 4 GiB. Both
    // are decoded in bands within the usual budget; with 64 MiB beside the
    // picture not even one band fits.
    Bytes bigRgb = j2k;
    for (std::size_t at : {kSizWidth, kSizHeight, kSizTileWidth, kSizTileHeight})
        put32(bigRgb, at, 16384);
    Bytes bigTiled = readFile(fixturePath("jp2/rgba.jp2"));
    const std::size_t rgbaStream =
        std::size_t(std::search(bigTiled.begin(), bigTiled.end(), j2k.begin(), j2k.begin() + 4) - bigTiled.begin());
    ASSERT_LT(rgbaStream, bigTiled.size());
    for (std::size_t at : {kSizWidth, kSizHeight})
        put32(bigTiled, rgbaStream + at, 16384);
    for (std::size_t at : {kSizTileWidth, kSizTileHeight})
        put32(bigTiled, rgbaStream + at, 1024);
    const Bytes ihdr = {'i', 'h', 'd', 'r'};
    const std::size_t header = std::size_t(std::search(bigTiled.begin(), bigTiled.end(), ihdr.begin(), ihdr.end()) - bigTiled.begin());
    ASSERT_LT(header, bigTiled.size());
    put32(bigTiled, header + 4, 16384); // height, then width
    put32(bigTiled, header + 8, 16384);
    // Samples of 20 bits.
    Bytes deep = j2k;
    deep[kSizFirstComponent] = 19;
    // Chroma at a third of the luma's width.
    Bytes thirds = readFile(fixturePath("jp2/ycc420.j2k"));
    thirds[kSizFirstComponent + 4] = 3;
    thirds[kSizFirstComponent + 7] = 3;
    // The code stream's data damaged.
    Bytes damaged = j2k;
    for (std::size_t i = 200; i < 260; ++i)
        damaged[i] = 0xFF;
    kit::Limits small;
    small.maxSide = 40;
    kit::Limits tight;
    tight.maxWorkingBytes = 64 << 20;
    std::mt19937 random(7);
    Bytes noise(3000);
    for (auto& b : noise)
        b = std::uint8_t(random());
    Bytes jp2Noise = readFile(fixturePath("jp2/rgb.jp2"));
    jp2Noise.resize(12);
    jp2Noise.insert(jp2Noise.end(), noise.begin(), noise.end());

    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<ErrorKind> kinds;
        kit::Limits limits = {};
    };
    const Case cases[] = {
        {"empty", {}, {ErrorKind::Truncated}},
        {"random bytes", noise, {ErrorKind::BadData, ErrorKind::Truncated}},
        {"random boxes after the signature", jp2Noise, {ErrorKind::BadData, ErrorKind::Truncated}},
        {"enormous", enormous, {ErrorKind::TooLarge}},
        {"enormous in a JP2", enormousJp2, {ErrorKind::TooLarge}},
        {"wider than 65535", wide, {ErrorKind::TooLarge}},
        {"16384 x 16384 RGB in one tile", bigRgb, {ErrorKind::TooLarge}, tight},
        {"16384 x 16384 of four components in tiles", bigTiled, {ErrorKind::TooLarge}, tight},
        {"103680 tiles", smallTiles, {ErrorKind::TooLarge}},
        {"over the caller's limits", j2k, {ErrorKind::TooLarge}, small},
        {"20-bit samples", deep, {ErrorKind::Unsupported}},
        {"chroma at a third", thirds, {ErrorKind::Unsupported}},
        {"damaged data", damaged, {ErrorKind::BadData, ErrorKind::Truncated}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeJpeg2000(c.bytes, nullptr, c.limits);
        ASSERT_TRUE(error);
        EXPECT_NE(std::find(c.kinds.begin(), c.kinds.end(), error->kind), c.kinds.end()) << kit::toString(*error);
        EXPECT_FALSE(error->message.empty());
    }
}

// OpenJPEG keeps a record of some 450 bytes for each code block of the tile
// it decodes: 4 x 4 blocks in an 8192 x 8192 tile are 2 GiB of them, for a
// file of 100 bytes. Counted from every coding style, the main header's or a
// tile-part's, and refused; the same tile in the usual blocks decodes.
TEST(Jpeg2000Decoder, CodeBlocksOfTheTileAreCounted)
{
    const struct {
        const char* what;
        Bytes bytes;
    } refused[] = {
        {"4 x 4 blocks", emptyTile(8192, 0)},
        {"4 x 4 blocks in the tile-part", emptyTile(8192, 4, 0)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        auto created = kit::createJpeg2000Decoder(kit::Source{c.bytes, "memory"}, kit::Limits{});
        std::optional<kit::Error> error = created ? testsupport::streamAlone(kit::createJpeg2000Decoder, c.bytes)
                                                  : created.error();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, kit::ErrorKind::TooLarge) << error->message;
        EXPECT_NE(error->message.find("code blocks"), std::string::npos) << error->message;
    }
    for (const Bytes& bytes : {emptyTile(2048, 4), emptyTile(256, 0), emptyTile(256, 4, 0)}) {
        Picture picture;
        ASSERT_FALSE(testsupport::streamAlone(kit::createJpeg2000Decoder, bytes, &picture));
        EXPECT_EQ(picture.at(picture.width - 1, picture.height - 1), 0x808080u);
    }
}

// Bands of a few rows must give the whole decode's pixels: in one tile and
// across tiles (the tiled fixture's tiles are 16 rows high), with chroma on
// every other row from an odd or even first row, through a palette, and
// handed to a row sink (as 3-byte RGB or as pixel words, by colour space).
TEST(Jpeg2000Decoder, BandsGiveTheWholePicture)
{
    struct Sink final : kit::RowSink {
        std::vector<std::uint32_t> pixels;
        std::uint32_t width = 0;
        void rgbRows(const std::uint8_t* rows, std::uint32_t count) override
        {
            for (std::size_t i = 0; i < std::size_t(width) * count; ++i, rows += 3)
                pixels.push_back(base::packRgb(rows[0], rows[1], rows[2]));
        }
        void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
        {
            for (std::uint32_t y = 0; y < count; ++y)
                pixels.insert(pixels.end(), rows + y * stride, rows + y * stride + stride);
        }
    };
    for (const char* name : {"rgb.j2k", "lossy.jp2", "tiled.jp2", "ycc420.j2k", "ycc420-odd-offset.j2k", "ycc422-odd-offset.j2k",
                             "subsampled-offset.j2k", "palette.jp2", "cmyk.jp2", "grey12.j2k"}) {
        const Bytes bytes = readFile(fixturePath(std::string("jp2/") + name));
        Picture whole;
        ASSERT_FALSE(decodeJpeg2000(bytes, &whole)) << name;
        for (std::uint32_t rows : {1u, 2u, 5u, 16u, 32u}) {
            SCOPED_TRACE(std::string(name) + " in bands of " + std::to_string(rows));
            auto decoder = kit::createJpeg2000DecoderInBands(kit::Source{bytes, "memory"}, {}, rows);
            ASSERT_TRUE(decoder);
            std::vector<std::uint32_t> banded(whole.pixels.size());
            ASSERT_FALSE((*decoder)->decode(kit::PixelTarget{banded.data(), whole.width, whole.height, whole.width},
                                            kit::budgetBeside((*decoder)->info(), {})));
            EXPECT_TRUE(banded == whole.pixels);
            decoder = kit::createJpeg2000DecoderInBands(kit::Source{bytes, "memory"}, {}, rows);
            ASSERT_TRUE(decoder);
            Sink sink;
            sink.width = whole.width;
            ASSERT_FALSE((*decoder)->decodeRows(sink, kit::budgetForRows({})));
            EXPECT_TRUE(sink.pixels == whole.pixels);
        }
    }
}

// A side x side grey code stream (lossless, in tiles of tileSide) made by
// OpenJPEG's encoder: pictures large enough to use threads need no fixture.
Bytes encodeGrey(std::uint32_t side, std::uint32_t tileSide)
{
    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    if (tileSide) {
        parameters.tile_size_on = OPJ_TRUE;
        parameters.cp_tdx = int(tileSide);
        parameters.cp_tdy = int(tileSide);
    }
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = component.h = side;
    component.prec = 8;
    opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    image->x1 = image->y1 = side;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            image->comps[0].data[std::size_t(y) * side + x] = OPJ_INT32((x ^ y) + y / 7) & 0xFF;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    Bytes out;
    struct Output {
        Bytes* bytes;
        std::size_t position = 0;
    } output{&out};
    opj_stream_t* stream = opj_stream_create(1 << 20, OPJ_FALSE);
    opj_stream_set_user_data(stream, &output, nullptr);
    opj_stream_set_write_function(stream, [](void* buffer, OPJ_SIZE_T size, void* data) -> OPJ_SIZE_T {
        auto* o = static_cast<Output*>(data);
        if (o->bytes->size() < o->position + size)
            o->bytes->resize(o->position + size);
        std::memcpy(o->bytes->data() + o->position, buffer, size);
        o->position += size;
        return size;
    });
    opj_stream_set_skip_function(stream, [](OPJ_OFF_T count, void* data) -> OPJ_OFF_T {
        static_cast<Output*>(data)->position += std::size_t(count);
        return count;
    });
    opj_stream_set_seek_function(stream, [](OPJ_OFF_T at, void* data) -> OPJ_BOOL {
        static_cast<Output*>(data)->position = std::size_t(at);
        return OPJ_TRUE;
    });
    const bool done = opj_setup_encoder(codec, &parameters, image) && opj_start_compress(codec, image, stream) &&
                      opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    EXPECT_TRUE(done);
    return out;
}

// A picture converted alone may decode on several threads: the same pixels,
// whole or in bands.
TEST(Jpeg2000Decoder, ThreadsGiveTheSamePixels)
{
    const std::uint32_t side = 2048; // the least picture that uses threads
    for (std::uint32_t tileSide : {0u, 512u}) {
        const Bytes bytes = encodeGrey(side, tileSide);
        std::vector<std::uint32_t> alone;
        for (std::uint32_t rows : {0u, 0u, 300u}) {
            SCOPED_TRACE("tiles " + std::to_string(tileSide) + ", bands of " + std::to_string(rows));
            auto decoder = kit::createJpeg2000DecoderInBands(kit::Source{bytes, "memory"}, {}, rows);
            ASSERT_TRUE(decoder);
            kit::DecodeBudget budget = kit::budgetBeside((*decoder)->info(), {});
            budget.threads = alone.empty() ? 1 : 4;
            std::vector<std::uint32_t> pixels(std::size_t(side) * side);
            ASSERT_FALSE((*decoder)->decode(kit::PixelTarget{pixels.data(), side, side, side}, budget));
            if (alone.empty())
                alone = pixels;
            else
                EXPECT_TRUE(pixels == alone);
        }
    }
}

TEST(Jpeg2000Decoder, SniffsTakeOnlyTheirSignatures)
{
    const Bytes jp2 = readFile(fixturePath("jp2/rgb.jp2"));
    const Bytes j2k = readFile(fixturePath("jp2/rgb.j2k"));
    EXPECT_TRUE(kit::sniffJp2(jp2));
    EXPECT_FALSE(kit::sniffJ2k(jp2));
    EXPECT_TRUE(kit::sniffJ2k(j2k));
    EXPECT_FALSE(kit::sniffJp2(j2k));
    EXPECT_FALSE(kit::sniffJp2(Bytes(jp2.begin(), jp2.begin() + 11)));
    Bytes otherBox = jp2;
    otherBox[7] = 'Q';
    EXPECT_FALSE(kit::sniffJp2(otherBox));
    EXPECT_FALSE(kit::sniffJ2k(Bytes{0xFF, 0x4F, 0xFF}));
    EXPECT_FALSE(kit::sniffJ2k(Bytes{0xFF, 0x4F, 0xFF, 0x52})); // SOC, then another marker
}

// Streamed bands keep to the budget they are given: at the least working
// memory that opens the picture, bands whose rows also cost their pixel
// words fit in the whole budget, not in what is left beside a picture.
TEST(Jpeg2000Decoder, StreamsOnlyWithinTheBudget)
{
    const Bytes bytes = readFile(fixturePath("jp2/rgb.jp2"));
    auto open = [&](std::uint64_t working) {
        kit::Limits limits;
        limits.maxPixelBytes = 35 * 45 * 4; // the picture's own size
        limits.maxWorkingBytes = working;
        return kit::createJpeg2000DecoderInBands(kit::Source{bytes, "memory"}, limits, 8);
    };
    std::uint64_t least = 1, most = std::uint64_t(1) << 30;
    ASSERT_TRUE(open(most));
    while (least < most) {
        const std::uint64_t middle = (least + most) / 2;
        if (open(middle))
            most = middle;
        else
            least = middle + 1;
    }
    auto decoder = open(least);
    ASSERT_TRUE(decoder);
    kit::Limits limits;
    limits.maxPixelBytes = 35 * 45 * 4;
    limits.maxWorkingBytes = least;
    EXPECT_TRUE((*decoder)->streamsRows(kit::budgetForRows(limits)));
    EXPECT_FALSE((*decoder)->streamsRows(kit::budgetBeside((*decoder)->info(), limits)));
}

} // namespace
