#include "kit/FileBytes.h"
#include "kit/PictureFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A file of size bytes that holds head at its start and holes (zeros) after it.
void writeSparseFile(const std::string& path, const Bytes& head, off_t size)
{
    writeFile(path, head);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

} // namespace

TEST(FileBytes, SmallAndLargeFilesGiveTheirBytes)
{
    const std::string dir = makeTempDir("bytes");
    const Bytes head{'a', 'b', 'c', 0, 'd'};
    // Either side of the size from which files are mapped instead of read.
    for (off_t size : {off_t(5), (off_t(4) << 20) - 1, off_t(4) << 20, off_t(64) << 20}) {
        SCOPED_TRACE(size);
        writeSparseFile(dir + "/f", head, size);
        kit::FileBytes file;
        const auto error = kit::loadFileBytes(dir + "/f", file);
        ASSERT_FALSE(error) << error->message;
        const auto bytes = file.bytes();
        ASSERT_EQ(bytes.size(), std::size_t(size));
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), head);
        EXPECT_EQ(bytes[bytes.size() - 1], size > 5 ? 0 : 'd');
        EXPECT_FALSE(file.wasCutShort());
    }
}

TEST(FileBytes, RefusesWhatIsNotARegularFileWithoutWaiting)
{
    const std::string dir = makeTempDir("bytes");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    writeFile(dir + "/empty", {});
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir + "/fifo", "not a regular file"}, // opening it must not wait for a writer
        {"/dev/null", "not a regular file"},
        {dir, "is a folder"},
        {dir + "/empty", "the file is empty"},
        {dir + "/missing", "cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        kit::FileBytes file;
        const auto error = kit::loadFileBytes(c.path, file);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message, c.reason);
    }
}

// Another process may cut a mapped file short: the bytes past its new end read
// as zeros instead of ending the program with SIGBUS, and the cut is noticed.
TEST(FileBytes, AFileCutShortWhileMappedIsNoticed)
{
    const std::string dir = makeTempDir("bytes");
    const std::string path = dir + "/cut";
    writeFile(path, Bytes(std::size_t(8) << 20, 0xAB));
    kit::FileBytes file;
    const auto error = kit::loadFileBytes(path, file);
    ASSERT_FALSE(error) << error->message;
    const auto bytes = file.bytes();
    EXPECT_EQ(bytes[5 << 20], 0xAB);
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    EXPECT_EQ(bytes[100], 0xAB);
    EXPECT_FALSE(file.wasCutShort());
    EXPECT_EQ(bytes[5 << 20], 0);
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
    EXPECT_TRUE(file.wasCutShort());
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVANE_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TRELVANE_UNDER_ASAN)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

// A bus error in memory that is not one of our maps still ends the program.
TEST(FileBytesDeathTest, OtherBusErrorsStillEndTheProgram)
{
    const std::string dir = makeTempDir("bytes");
    const std::string path = dir + "/other";
    writeFile(path, Bytes(std::size_t(8) << 20, 0));
    kit::FileBytes file;
    ASSERT_FALSE(kit::loadFileBytes(path, file)); // installs the handler
    EXPECT_EXIT(
        {
            const int fd = open(path.c_str(), O_RDONLY);
            auto* other = static_cast<volatile const std::uint8_t*>(mmap(nullptr, 2 << 20, PROT_READ, MAP_PRIVATE, fd, 0));
            if (ftruncate(open(path.c_str(), O_WRONLY), 0) != 0)
                std::_Exit(3);
            std::_Exit(40 + other[1 << 20]); // 40: the fault was wrongly taken for ours
        },
        [](int status) {
            // A sanitizer's own handler ends the program instead, with an exit
            // code or, when told to abort on errors, with SIGABRT.
            if (WIFSIGNALED(status))
                return WTERMSIG(status) == SIGBUS || (kUnderSanitizer && WTERMSIG(status) == SIGABRT);
            return WEXITSTATUS(status) != 40 && WEXITSTATUS(status) != 3;
        },
        "");
}

TEST(PictureFile, PaddingAfterAPictureIsNeverRead)
{
    const std::string dir = makeTempDir("picture");
    // A PNG followed by a gigabyte of holes: mapped, and only its first page read.
    writeSparseFile(dir + "/padded.png", readFile(testsupport::fixturePath("app/three-by-two.png")), off_t(1) << 30);
    kit::OpenedPicture picture;
    const auto error = kit::openPicture(dir + "/padded.png", {}, picture);
    ASSERT_FALSE(error) << error->message;
    std::vector<std::uint32_t> pixels(6);
    EXPECT_FALSE(kit::decodePicture(picture, kit::PixelTarget{pixels.data(), 3, 2, 3}, kit::budgetBeside({3, 2}, {})));
    EXPECT_EQ(pixels[0], 0xFF0000u);
    EXPECT_EQ(pixels[3], 0x123456u);
}

TEST(PictureFile, APictureCutShortWhileDecodedIsRefused)
{
    const std::string dir = makeTempDir("picture");
    const std::string path = dir + "/cut.pgm";
    // Large enough to be mapped.
    Bytes pgm{'P', '5', ' ', '4', '0', '9', '6', ' ', '2', '0', '4', '8', ' ', '2', '5', '5', '\n'};
    pgm.resize(pgm.size() + 4096 * 2048, 7);
    writeFile(path, pgm);
    kit::OpenedPicture picture;
    const auto error = kit::openPicture(path, {}, picture);
    ASSERT_FALSE(error) << error->message;
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    std::vector<std::uint32_t> pixels(4096 * 2048);
    auto failure = kit::decodePicture(picture, kit::PixelTarget{pixels.data(), 4096, 2048, 4096}, kit::budgetBeside({4096, 2048}, {}));
    ASSERT_TRUE(failure);
    EXPECT_EQ(kit::toString(*failure), "cannot read: the file was cut short while it was being read");
}
