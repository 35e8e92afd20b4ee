#include "gfx/RawImageFile.h"

#include "gfx/GfxOwned.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(RawImageFile, WorkedExampleByteForByte)
{
    std::string dir = makeTempDir("raw");
    GfxBitmapPtr bitmap(GfxCreateBitmap(2, 1, 0));
    GfxSetPixel(bitmap.get(), 0, 0, GfxRgb(0xFF, 0, 0));
    GfxSetPixel(bitmap.get(), 1, 0, 0xFF000000 | GfxRgb(0x12, 0x34, 0x56));
    GfxWriteRawImage(dir + "/x.img", bitmap.get());
    EXPECT_EQ(readFile(dir + "/x.img"), (Bytes{0x00, 0x02, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x12, 0x34, 0x56}));

    GfxBitmapPtr loaded(GfxReadRawImage(dir + "/x.img"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->width, 2);
    EXPECT_EQ(loaded->height, 1);
    EXPECT_EQ(loaded->keyEnabled, 0);
    EXPECT_EQ(GfxGetPixel(loaded.get(), 0, 0), GfxRgb(0xFF, 0, 0));
    EXPECT_EQ(GfxGetPixel(loaded.get(), 1, 0), GfxRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"x.img"}); // no temporary file left
}

TEST(RawImageFile, RoundTripKeepsEveryPixel)
{
    std::string dir = makeTempDir("raw");
    // Sizes around the chunking of rows: a single row wider than a chunk, and many short rows.
    for (auto [w, h] : {std::pair{300, 7}, {65535, 2}, {3, 60000}, {1, 1}}) {
        GfxBitmapPtr bitmap(GfxCreateBitmap(w, h, 0));
        ASSERT_TRUE(bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                GfxSetPixel(bitmap.get(), x, y, GfxColor(x * 7919u + y * 104729u) | 0xFF000000);
        GfxWriteRawImage(dir + "/r.img", bitmap.get());
        EXPECT_EQ(fs::file_size(dir + "/r.img"), 4 + 3ull * w * h);
        GfxBitmapPtr loaded(GfxReadRawImage(dir + "/r.img"));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->width, w);
        ASSERT_EQ(loaded->height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(GfxGetPixel(loaded.get(), x, y), GfxColor(x * 7919u + y * 104729u) & 0xFFFFFF) << x << "," << y;
    }
    Bytes header = readFile(dir + "/r.img");
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{0x00, 0x01, 0x00, 0x01}));
}

TEST(RawImageFile, EmptyBitmapsAreHeaderOnly)
{
    std::string dir = makeTempDir("raw");
    for (auto [w, h, bytes] : {std::tuple{0, 5, Bytes{0, 0, 0, 5}}, {5, 0, Bytes{0, 5, 0, 0}}}) {
        GfxBitmapPtr bitmap(GfxCreateBitmap(w, h, 0));
        GfxWriteRawImage(dir + "/e.img", bitmap.get());
        EXPECT_EQ(readFile(dir + "/e.img"), bytes);
        GfxBitmapPtr loaded(GfxReadRawImage(dir + "/e.img"));
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->width, w);
        EXPECT_EQ(loaded->height, h);
    }
}

TEST(RawImageFile, UnusableFilesGiveNull)
{
    std::string dir = makeTempDir("raw");
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"short-pixels", Bytes{0, 3, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, "needs 22"},
        {"three-bytes", Bytes{0, 1, 0}, "header"},
        {"empty", Bytes{}, "header"},
        {"huge-header", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0}, "needs"},
    };
    for (const Case& c : cases) {
        writeFile(dir + "/" + c.name, c.bytes);
        std::string reason;
        EXPECT_EQ(GfxReadRawImage(dir + "/" + c.name, &reason), nullptr) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
    std::string reason;
    EXPECT_EQ(GfxReadRawImage(dir + "/missing.img", &reason), nullptr);
    EXPECT_NE(reason.find("No such file"), std::string::npos) << reason;
    EXPECT_EQ(GfxReadRawImage(dir, &reason), nullptr);
}

TEST(RawImageFile, TrailingBytesAreIgnored)
{
    std::string dir = makeTempDir("raw");
    writeFile(dir + "/t.img", Bytes{0, 1, 0, 1, 9, 8, 7, 6, 5, 4});
    GfxBitmapPtr loaded(GfxReadRawImage(dir + "/t.img"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(GfxGetPixel(loaded.get(), 0, 0), GfxRgb(9, 8, 7));
}

TEST(RawImageFile, ReplacesALongerFileWhole)
{
    std::string dir = makeTempDir("raw");
    writeFile(dir + "/o.img", Bytes(1000, 0xAA));
    chmod((dir + "/o.img").c_str(), 0640);
    GfxBitmapPtr bitmap(GfxCreateBitmap(2, 2, GfxRgb(1, 2, 3)));
    GfxWriteRawImage(dir + "/o.img", bitmap.get());
    EXPECT_EQ(fs::file_size(dir + "/o.img"), 16u);
    struct stat info;
    ASSERT_EQ(stat((dir + "/o.img").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u); // the replaced file's permissions stay
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"o.img"});
}

TEST(RawImageFile, FailedWritesLeaveExistingFilesAlone)
{
    std::string dir = makeTempDir("raw");
    GfxBitmapPtr bitmap(GfxCreateBitmap(2, 2, 0));

    // A size the header cannot hold: refused before anything is created.
    GfxBitmapPtr wide(GfxCreateBitmap(65536, 1, 0));
    ASSERT_TRUE(wide);
    writeFile(dir + "/keep.img", Bytes{1, 2, 3});
    EXPECT_THROW(GfxWriteRawImage(dir + "/keep.img", wide.get()), GfxFileException);
    EXPECT_EQ(readFile(dir + "/keep.img"), (Bytes{1, 2, 3}));

    // A folder that does not exist.
    try {
        GfxWriteRawImage(dir + "/no/such/folder/x.img", bitmap.get());
        ADD_FAILURE() << "no exception";
    } catch (const GfxFileException& error) {
        EXPECT_EQ(error.FileName(), dir + "/no/such/folder/x.img");
        EXPECT_NE(error.Reason().find("No such file"), std::string::npos) << error.Reason();
    }

    // A target that is a folder cannot be replaced; nothing is left behind.
    fs::create_directory(dir + "/sub.img");
    EXPECT_THROW(GfxWriteRawImage(dir + "/sub.img", bitmap.get()), GfxFileException);
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"keep.img", "sub.img"}));
}
