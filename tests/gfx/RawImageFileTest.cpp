/*
 * Tests a raw picture format, a four-byte header of big-endian 16-bit width and height followed by
 * three bytes a pixel, through its reader, its whole-bitmap writer and its row-by-row writer. Each
 * test works in a folder of its own and often checks the folder's listing as well as the file,
 * because output is built in a temporary file that must not stay behind. The row writer is used in
 * the order Create, rows, optionally Finish, then Commit, and the target changes only at Commit.
 * Tests that depend on how the temporary file is made run twice, with a process-wide hook switched
 * in between.
 */
#include "gfx/RawImageFile.h"

#include "gfx/GfxOwned.h"

#include "base/AtomicFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sorted, since directory_iterator gives entries in no fixed order. A forgotten temporary file
// would show up here as an extra name.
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
    // The top byte is set on purpose: it has no place in the file, and the pixel reads back
    // without it.
    GfxSetPixel(bitmap.get(), 1, 0, 0xFF000000 | GfxRgb(0x12, 0x34, 0x56));
    EXPECT_EQ(GfxWriteRawImage(dir + "/x.img", bitmap.get()), std::nullopt);
    // 00 02 is the width, 00 01 the height, then come FF 00 00 and 12 34 56, red first.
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
        // Unsigned arithmetic, so large products wrap in a defined way. The top byte is set when
        // writing and masked off in the comparison below, as the file keeps 24 bits of each pixel.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                GfxSetPixel(bitmap.get(), x, y, GfxColor(x * 7919u + y * 104729u) | 0xFF000000);
        EXPECT_EQ(GfxWriteRawImage(dir + "/r.img", bitmap.get()), std::nullopt);
        // For 300 x 7 this is 4 + 6300 = 6304 bytes. All sizes go to the same name, so the final 1
        // x 1 picture of 7 bytes also replaces one of 540004.
        EXPECT_EQ(fs::file_size(dir + "/r.img"), 4 + 3ull * w * h);
        GfxBitmapPtr loaded(GfxReadRawImage(dir + "/r.img"));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->width, w);
        ASSERT_EQ(loaded->height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(GfxGetPixel(loaded.get(), x, y), GfxColor(x * 7919u + y * 104729u) & 0xFFFFFF) << x << "," << y;
    }
    // The file left over is the 1 x 1 picture, the last in the list.
    Bytes header = readFile(dir + "/r.img");
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 4), (Bytes{0x00, 0x01, 0x00, 0x01}));
}

TEST(RawImageFile, EmptyBitmapsAreHeaderOnly)
{
    std::string dir = makeTempDir("raw");
    // A picture without pixels still keeps its other dimension: 0 x 5 is written as 0, 0, 0, 5.
    for (auto [w, h, bytes] : {std::tuple{0, 5, Bytes{0, 0, 0, 5}}, {5, 0, Bytes{0, 5, 0, 0}}}) {
        GfxBitmapPtr bitmap(GfxCreateBitmap(w, h, 0));
        EXPECT_EQ(GfxWriteRawImage(dir + "/e.img", bitmap.get()), std::nullopt);
        EXPECT_EQ(readFile(dir + "/e.img"), bytes);
        GfxBitmapPtr loaded(GfxReadRawImage(dir + "/e.img"));
        // An empty picture loads as a bitmap, so null remains the sign of a failed read.
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->width, w);
        EXPECT_EQ(loaded->height, h);
    }
}

TEST(RawImageFile, UnusableFilesGiveNull)
{
    std::string dir = makeTempDir("raw");
    // The reason is a fragment to be found somewhere in the reported text. The 3 x 2 picture needs
    // 4 + 18 = 22 bytes and gets 21, and the huge header asks for 65535 x 65535 pixels, more bytes
    // than 32 bits can count.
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
    // A folder can exist under the given name and still not be a picture; it gives null as well.
    EXPECT_EQ(GfxReadRawImage(dir, &reason), nullptr);
    // A FIFO without a writer is refused at once, not waited on in open().
    ASSERT_EQ(mkfifo((dir + "/fifo.img").c_str(), 0600), 0);
    EXPECT_EQ(GfxReadRawImage(dir + "/fifo.img", &reason), nullptr);
    // Compared whole, which also shows that the reason is replaced and not appended to the text of
    // the earlier failures.
    EXPECT_EQ(reason, "not a regular file");
}

TEST(RawImageFile, TrailingBytesAreIgnored)
{
    std::string dir = makeTempDir("raw");
    // Four header bytes, one pixel of three bytes, then three bytes that belong to nothing.
    writeFile(dir + "/t.img", Bytes{0, 1, 0, 1, 9, 8, 7, 6, 5, 4});
    GfxBitmapPtr loaded(GfxReadRawImage(dir + "/t.img"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(GfxGetPixel(loaded.get(), 0, 0), GfxRgb(9, 8, 7));
}

TEST(RawImageFile, ReplacesALongerFileWhole)
{
    std::string dir = makeTempDir("raw");
    writeFile(dir + "/o.img", Bytes(1000, 0xAA));
    // A mode that differs from the 0644 a new file gets under the common umask 022, so the check
    // below can tell a kept mode from a default one.
    chmod((dir + "/o.img").c_str(), 0640);
    GfxBitmapPtr bitmap(GfxCreateBitmap(2, 2, GfxRgb(1, 2, 3)));
    EXPECT_EQ(GfxWriteRawImage(dir + "/o.img", bitmap.get()), std::nullopt);
    // The header plus four pixels, 4 + 12 bytes; none of the old 1000 remain.
    EXPECT_EQ(fs::file_size(dir + "/o.img"), 16u);
    struct stat info;
    ASSERT_EQ(stat((dir + "/o.img").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u); // the replaced file's permissions stay
    EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"o.img"});
}

namespace {

// Runs body with unnamed temporary files, then with named ones (the writer's
// way on file systems without unnamed files).
template <typename Body>
void inBothTemporaryKinds(Body body)
{
    static const base::AtomicFileTestHooks namedOnly{true, nullptr};
    // The cast gives both list elements one type, which the braced list needs. The null entry
    // selects the normal behaviour.
    for (const base::AtomicFileTestHooks* hooks : {static_cast<const base::AtomicFileTestHooks*>(nullptr), &namedOnly}) {
        SCOPED_TRACE(hooks ? "named" : "unnamed");
        base::setAtomicFileTestHooks(hooks);
        body();
        // Reached even when an ASSERT in the body fails, since that returns from the body alone.
        // Left set, the hook would carry over into later tests.
        base::setAtomicFileTestHooks(nullptr);
    }
}

// Uses lstat so that a symbolic link reports itself and not the file it points to; a link left in
// place would therefore lack S_IFREG. The check is an EXPECT because GoogleTest's ASSERT macros
// cannot be used in a function that returns a value.
mode_t modeOf(const std::string& path)
{
    struct stat info;
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

} // namespace

TEST(RawImageFile, ReplacedFilesKeepOnlyTheirOwnPermissionBits)
{
    // The umask belongs to the whole process. It is fixed so that new files come out as 0666 less
    // 022, which is 0644, and is put back at the end.
    const mode_t mask = umask(022);
    inBothTemporaryKinds([] {
        std::string dir = makeTempDir("raw");
        GfxBitmapPtr bitmap(GfxCreateBitmap(1, 1, 0));
        // Set-user-ID, set-group-ID and sticky are dropped; the rest stays, even when looser than the umask.
        for (auto [before, after] : {std::pair<mode_t, mode_t>{04755, 0755}, {02770, 0770}, {01777, 0777}, {06640, 0640},
                                     {0604, 0604}}) {
            // The pair 02770 to 0770 shows that the umask is not applied to a kept mode: with 022
            // taken off, it would be 0750.
            SCOPED_TRACE(before);
            writeFile(dir + "/o.img", Bytes{1});
            // Set after the content, because writing to a file can clear its set-user-ID and
            // set-group-ID bits.
            ASSERT_EQ(chmod((dir + "/o.img").c_str(), before), 0);
            EXPECT_EQ(GfxWriteRawImage(dir + "/o.img", bitmap.get()), std::nullopt);
            // The whole mode is compared, file type included, so a surviving special bit fails the
            // test.
            EXPECT_EQ(modeOf(dir + "/o.img"), S_IFREG | after);
        }
        // A symbolic link is replaced, not followed: what it pointed to stays as it
        // was, and the new file has the mode of any new file.
        writeFile(dir + "/target", Bytes{1, 2});
        ASSERT_EQ(chmod((dir + "/target").c_str(), 04777), 0);
        // The name must be free, or create_symlink would fail.
        fs::remove(dir + "/o.img");
        fs::create_symlink("target", dir + "/o.img");
        EXPECT_EQ(GfxWriteRawImage(dir + "/o.img", bitmap.get()), std::nullopt);
        // Neither the link's mode nor the 04777 of its target is carried over.
        EXPECT_EQ(modeOf(dir + "/o.img"), S_IFREG | 0644);
        EXPECT_EQ(modeOf(dir + "/target"), S_IFREG | 04777);
        EXPECT_EQ(readFile(dir + "/target"), (Bytes{1, 2}));
        // A new file: 0666 less the umask.
        EXPECT_EQ(GfxWriteRawImage(dir + "/new.img", bitmap.get()), std::nullopt);
        EXPECT_EQ(modeOf(dir + "/new.img"), S_IFREG | 0644);
        EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"new.img", "o.img", "target"}));
    });
    umask(mask);
}

// Temporary names are longer than the output's: they are shortened to fit.
TEST(RawImageFile, NamesUpToTheLongestTheSystemTakes)
{
    inBothTemporaryKinds([] {
        std::string dir = makeTempDir("raw");
        GfxBitmapPtr bitmap(GfxCreateBitmap(2, 1, GfxRgb(9, 8, 7)));
        std::string accented;
        for (int i = 0; i < 125; ++i)
            accented += "\xc3\xa9"; // two bytes a character: shortening must not split one
        // In bytes these names are 251 + 4 = 255, the longest allowed, and 2 * 125 + 4 = 254.
        for (const std::string& name : {std::string(251, 'n') + ".img", accented + ".img"}) {
            ASSERT_LE(name.size(), 255u);
            for (int pass = 0; pass < 2; ++pass) // a new file, then one replaced
                EXPECT_EQ(GfxWriteRawImage(dir + "/" + name, bitmap.get()), std::nullopt);
            EXPECT_EQ(readFile(dir + "/" + name), (Bytes{0, 2, 0, 1, 9, 8, 7, 9, 8, 7}));
            EXPECT_EQ(folderEntries(dir), std::vector<std::string>{name});
            fs::remove(dir + "/" + name);
        }
        // One byte over the limit, in the output's own name: shortening applies to temporary
        // names, so this must come back as an error.
        EXPECT_NE(GfxWriteRawImage(dir + "/" + std::string(256, 'n'), bitmap.get()), std::nullopt);
    });
}

// Each failure is returned naming the output, with the step that failed, and
// leaves the folder as it was.
TEST(RawImageFile, FailedWritesReturnTheirErrorAndLeaveExistingFilesAlone)
{
    inBothTemporaryKinds([] {
        const std::string dir = makeTempDir("raw");
        writeFile(dir + "/keep.img", Bytes{1, 2, 3});
        writeFile(dir + "/plain", Bytes{4});
        fs::create_directory(dir + "/sub.img");
        fs::create_directory(dir + "/locked");
        // Mode 0500 still lets the owner list the folder, which the check at the end needs, but
        // not create files in it.
        ASSERT_EQ(chmod((dir + "/locked").c_str(), 0500), 0);
        const bool asRoot = geteuid() == 0; // a folder without write permission does not stop root
        GfxBitmapPtr bitmap(GfxCreateBitmap(2, 2, 0));
        // One more than the 65535 a 16-bit field can hold.
        GfxBitmapPtr wide(GfxCreateBitmap(65536, 1, 0));
        ASSERT_TRUE(wide);
        struct Case {
            const char* what;
            std::string file;
            // Not owned: the bitmaps belong to the unique pointers above, which outlive the table.
            GfxBitmap* bitmap;
            base::ErrorKind kind;
            std::string reason; // the start of the message
        } cases[] = {
            // A size the header cannot hold: refused before anything is created.
            {"too wide", dir + "/keep.img", wide.get(), base::ErrorKind::Write, "65536 x 1 pixels do not fit"},
            {"no such folder", dir + "/no/such/folder/x.img", bitmap.get(), base::ErrorKind::Write,
             "cannot create: No such file or directory"},
            {"a file in place of the folder", dir + "/plain/x.img", bitmap.get(), base::ErrorKind::Write,
             "cannot create: Not a directory"},
            // A target that is a folder cannot be replaced.
            {"a folder in place of the file", dir + "/sub.img", bitmap.get(), base::ErrorKind::Write,
             "cannot replace: Is a directory"},
            {"unwritable folder", dir + "/locked/x.img", bitmap.get(), base::ErrorKind::Write,
             "cannot create: Permission denied"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Root would succeed in writing there, so the expected error cannot occur.
            if (asRoot && c.file.find("/locked/") != std::string::npos)
                continue;
            const std::optional<base::Error> error = GfxWriteRawImage(c.file, c.bitmap);
            ASSERT_NE(error, std::nullopt);
            EXPECT_EQ(error->kind, c.kind);
            // The error carries the path the caller gave, not that of a temporary file.
            EXPECT_EQ(error->file, c.file);
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix.
            EXPECT_EQ(error->message.rfind(c.reason, 0), 0u) << error->message;
        }
        // The refused 65536-pixel bitmap was aimed at this file, which must still hold its old
        // bytes.
        EXPECT_EQ(readFile(dir + "/keep.img"), (Bytes{1, 2, 3}));
        EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"keep.img", "locked", "plain", "sub.img"}));
        EXPECT_TRUE(folderEntries(dir + "/locked").empty());
        chmod((dir + "/locked").c_str(), 0700);
    });
}

TEST(RawImageWriter, RowsInStripsEqualTheWholeBitmapAndAppearOnlyOnCommit)
{
    std::string dir = makeTempDir("raw");
    constexpr int kWidth = 5, kHeight = 7;
    GfxBitmapPtr bitmap(GfxCreateBitmap(kWidth, kHeight, 0));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            GfxSetPixel(bitmap.get(), x, y, GfxRgb(x * 40, y * 30, (x ^ y) * 17));
    EXPECT_EQ(GfxWriteRawImage(dir + "/whole.img", bitmap.get()), std::nullopt);
    const Bytes whole = readFile(dir + "/whole.img");

    // The stride counts pixel words, not bytes, as the pointer arithmetic below shows.
    GfxPixelRows rows = GfxGetBitmapRows(bitmap.get());
    auto writer = GfxRawImageWriter::Create(dir + "/strips.img", kWidth, kHeight);
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ((*writer)->WriteWordRows(rows.pixels, rows.stride, 3), std::nullopt);
    // The same rows as 3-byte pixels, taken from the whole file.
    EXPECT_EQ((*writer)->WriteRgbRows(whole.data() + 4 + 3 * kWidth * 3, 2), std::nullopt);
    // Rows 5 and 6 complete the picture: 3 + 2 + 2 = 7.
    EXPECT_EQ((*writer)->WriteWordRows(rows.pixels + 5 * rows.stride, rows.stride, 2), std::nullopt);
    // An eighth row is refused, but the refusal does not spoil the file: Finish and Commit still
    // succeed with the seven rows given.
    const std::optional<base::Error> extra = (*writer)->WriteWordRows(rows.pixels, rows.stride, 1);
    ASSERT_NE(extra, std::nullopt);
    EXPECT_EQ(extra->message, "more rows than the picture's 7");
    // Finish alone leaves the output name untouched; only Commit puts the file there.
    EXPECT_EQ((*writer)->Finish(), std::nullopt);
    EXPECT_FALSE(fs::exists(dir + "/strips.img")) << "nothing in place before the commit";
    EXPECT_EQ((*writer)->Commit(), std::nullopt);
    EXPECT_EQ(readFile(dir + "/strips.img"), whole);
}

// Rows a filter byte apart, as a decoder keeps them: a few gathered with
// the rest, and runs large enough to go to the file straight from there
// (more rows than one writev() takes, after bytes already buffered).
TEST(RawImageWriter, RowsApartEqualTheRowsBackToBack)
{
    std::string dir = makeTempDir("raw");
    constexpr int kWidth = 11, kHeight = 3000;
    // A row takes 33 bytes and starts 34 after the one before it.
    constexpr std::size_t kRowBytes = kWidth * 3, kStride = kRowBytes + 1;
    Bytes packed(kRowBytes * kHeight), apart(kStride * kHeight, 0xEE);
    // Both buffers get the same pixel bytes, with each row in the second starting one byte in. The
    // skipped byte stays 0xEE, and writing it would shift everything behind it.
    for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t i = 0; i < kRowBytes; ++i)
            packed[y * kRowBytes + i] = apart[y * kStride + 1 + i] = std::uint8_t(y * 7 + i * 13);
    // Writes one file in four portions. The callback receives the writer, the first row of the
    // portion and its row count, so both layouts go through the same sequence.
    auto write = [&](const std::string& name, auto rows) {
        auto writer = GfxRawImageWriter::Create(dir + "/" + name, kWidth, kHeight);
        ASSERT_TRUE(writer) << writer.error().message;
        int y = 0;
        // The counts add up to 3000. The first two portions are just 66 and 165 bytes, while 1500
        // and 1493 rows each exceed the 1024 pieces Linux accepts in one writev().
        for (int count : {2, 5, 1500, 1493}) {
            EXPECT_EQ(rows(**writer, y, count), std::nullopt);
            y += count;
        }
        // Commit works without a Finish before it.
        EXPECT_EQ((*writer)->Commit(), std::nullopt);
    };
    write("packed.img", [&](GfxRawImageWriter& w, int y, int count) {
        return w.WriteRgbRows(packed.data() + std::size_t(y) * kRowBytes, count);
    });
    write("apart.img", [&](GfxRawImageWriter& w, int y, int count) {
        // The added 1 steps over the extra byte, so the pointer is at the first pixel byte of row
        // y.
        return w.WriteRgbRowsApart(apart.data() + std::size_t(y) * kStride + 1, kStride, count);
    });
    const Bytes expected = readFile(dir + "/packed.img");
    // 4 + 33 * 3000 = 99004 bytes. Checking the size first rules out two equally truncated files
    // passing as equal.
    ASSERT_EQ(expected.size(), 4 + kRowBytes * kHeight);
    EXPECT_TRUE(readFile(dir + "/apart.img") == expected);
}

TEST(RawImageWriter, AbandonedOrIncompleteFilesLeaveTheOldFileAlone)
{
    std::string dir = makeTempDir("raw");
    writeFile(dir + "/old.img", Bytes{1, 2, 3});
    const std::uint32_t row[2] = {0x112233, 0x445566};
    {
        // Each block ends the life of its writer, so the checks after the blocks also cover what
        // the destructor leaves behind.
        auto writer = GfxRawImageWriter::Create(dir + "/old.img", 2, 2);
        ASSERT_TRUE(writer);
        EXPECT_EQ((*writer)->WriteWordRows(row, 2, 1), std::nullopt);
        // A Commit with rows missing must fail and name the output file, not replace it with a
        // partial picture.
        const std::optional<base::Error> error = (*writer)->Commit();
        ASSERT_NE(error, std::nullopt) << "one row of two";
        EXPECT_EQ(error->message, "cannot write: 1 of 2 rows were given");
        EXPECT_EQ(error->file, dir + "/old.img");
    }
    {
        // Height 1 makes this picture complete after a single row, so the errors below can come
        // only from the Abandon.
        auto writer = GfxRawImageWriter::Create(dir + "/old.img", 2, 1);
        ASSERT_TRUE(writer);
        EXPECT_EQ((*writer)->WriteWordRows(row, 2, 1), std::nullopt);
        EXPECT_EQ((*writer)->Finish(), std::nullopt);
        (*writer)->Abandon();
        // After Abandon even a write of no rows reports the error, and the earlier successful
        // Finish does not let Commit through.
        for (const std::optional<base::Error>& error : {(*writer)->WriteWordRows(row, 2, 0), (*writer)->Commit()}) {
            ASSERT_NE(error, std::nullopt);
            EXPECT_EQ(error->message, "cannot write: the file was abandoned");
        }
    }
    { // destroyed finished but not committed
        auto writer = GfxRawImageWriter::Create(dir + "/old.img", 2, 1);
        ASSERT_TRUE(writer);
        EXPECT_EQ((*writer)->WriteWordRows(row, 2, 1), std::nullopt);
        // Finish without Commit counts as given up: the destructor must drop the temporary file
        // and keep the old one.
        EXPECT_EQ((*writer)->Finish(), std::nullopt);
    }
    // Three attempts on the same name, and the original three bytes are still there.
    EXPECT_EQ(readFile(dir + "/old.img"), (Bytes{1, 2, 3}));
    EXPECT_EQ(folderEntries(dir), (std::vector<std::string>{"old.img"}));
}
