// The inputs the fuzzers once found in the kit's decoders, one row each: each
// must end as it does now, and touch nothing it should not on the way.
#include "kit/GifDecoder.h"
#include "kit/MifDecoder.h"
#include "kit/jpeg2000/Jpeg2000Decoder.h"
#include "kit/tiff/TiffDecoder.h"

#include "support/DecoderCases.h"

#include <gtest/gtest.h>

using kit::ErrorKind;
using testsupport::FuzzerFind;
using testsupport::FuzzerFinds;

TEST_P(FuzzerFinds, EndCleanly)
{
    testsupport::expectCleanEnd(GetParam());
}

namespace {

const FuzzerFind kKitFinds[] = {
    {"gif_empty", "gif/empty-crash.gif", kit::createGifDecoder, ErrorKind::Truncated},
    // 13 x 524297 pixels in 58000 tiles: OpenJPEG took seconds to set up the tiles.
    {"j2k_tall_many_tiles", "jp2/tall-many-tiles-crash.j2k", kit::createJpeg2000Decoder, ErrorKind::TooLarge},
    // A tile-part whose length ends before its data: the walk over the
    // tile-part headers for their code blocks went back to it for ever.
    {"jp2_tile_part_too_short", "jp2/tile-part-too-short-crash.jp2", kit::createJpeg2000Decoder, ErrorKind::BadData},
    // An inline PGM of width 0 before another picture: its end was measured by dividing by its row size.
    {"mif_pnm_no_width", "mif/pnm-no-width-crash.mif", kit::createMifDecoder, ErrorKind::BadData},
    // Separate CMYK planes whose data break off: decoded or not, the store holds colours only.
    {"tiff_cmyk_planes_broken", "tiff/cmyk-planes-broken-crash.tif", kit::createTiffDecoder, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Kit, FuzzerFinds, testing::ValuesIn(kKitFinds), testsupport::CaseName());

} // namespace
