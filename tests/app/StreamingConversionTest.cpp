// Converting row by row gives the bytes of converting through a whole bitmap.
#include "app/TrelvaneImageToolApp.h"

#include "gfx/GfxOwned.h"
#include "kit/PictureFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testsupport::makeTempDir;
using testsupport::readFile;

// Every fixture a decoder takes: the same bytes, or the same failure.
TEST(StreamingConversion, SameBytesAsThroughABitmapForEveryFixture)
{
    const std::string dir = makeTempDir("streaming");
    const CTrelvaneImageToolApp& app = TheApp();
    int converted = 0, failed = 0;
    for (const auto& entry : fs::recursive_directory_iterator(TRELVANE_FIXTURES_DIR)) {
        if (!entry.is_regular_file())
            continue;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        kit::OpenedPicture picture;
        if (kit::openPicture(path, kit::Limits{}, picture))
            continue; // refused before any pixel: both paths share that step

        kit::Expected<GfxBitmapPtr> bitmap = app.LoadImageAsBitmap(path);
        auto streamed = app.StreamToRawImage(picture, dir + "/streamed.img", kit::budgetForRows({}));
        if (!bitmap) {
            ASSERT_FALSE(streamed);
            EXPECT_EQ(streamed.error().file, path);
            EXPECT_EQ(bitmap.error().file, path);
            EXPECT_EQ(kit::toString(streamed.error()), kit::toString(bitmap.error()));
            ++failed;
            continue;
        }
        ASSERT_TRUE(streamed) << testing::PrintToString(streamed.error());
        EXPECT_EQ((*streamed)->Commit(), std::nullopt);
        app.SaveRawImage(dir + "/whole.img", bitmap->get());
        EXPECT_EQ(readFile(dir + "/streamed.img"), readFile(dir + "/whole.img"));
        ++converted;
    }
    EXPECT_GT(converted, 100);
    EXPECT_GT(failed, 0);
}
