#include "kit/MifDecoder.h"

#include "kit/PictureFile.h"

#include "support/DecoderCases.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using testsupport::decodeBytes;
using testsupport::decodeFile;
using testsupport::fixturePath;
using testsupport::Picture;
using testsupport::readFile;
using testsupport::ReferenceComparison;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::optional<kit::Error> decodeMif(const Bytes& bytes, Picture* picture = nullptr)
{
    return testsupport::decodeAlone(kit::createMifDecoder, bytes, picture);
}

// A grey PGM of width × 1 pixels with the given levels.
Bytes pgm(std::initializer_list<std::uint8_t> levels)
{
    Bytes bytes = bytesOf("P5 " + std::to_string(levels.size()) + " 1 255\n");
    bytes.insert(bytes.end(), levels);
    return bytes;
}

// No tool here writes MIF files: the fixture script writes them around
// pictures the tools made, and those pictures are the references.
testsupport::ReferenceCase mifFile(const std::string& name)
{
    return {name, "mif/" + name + ".mif", "mif/" + name + ".ppm", "MIF"};
}

const testsupport::ReferenceCase kMifReferences[] = {
    // Inline: one grey PGM; a raw PGM, a plain PGM and a PGX one after the other.
    mifFile("inline-grey"),
    mifFile("inline-rgb"),
    // Data files beside the MIF file and in a sub-folder (PGM, Sun raster, PGX); a file
    // and inline data together, each cut to the declared size.
    mifFile("files-rgb"),
    mifFile("mixed-crop"),
};

INSTANTIATE_TEST_SUITE_P(Mif, ReferenceComparison, testing::ValuesIn(kMifReferences), testsupport::CaseName());

TEST(MifDecoder, ReadsHeaderLinesAndTakesTheFirstComponentOfEachPicture)
{
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"comments, blank lines, no fields", bytesOf("MIF\n# a comment\n\n component   # grey\nend # done\n") + pgm({1, 2}),
         {0x010101, 0x020202}},
        // A colour picture as a grey component gives its red.
        {"red of a colour picture", bytesOf("MIF\ncomponent prec=8 sgnd=0\nend\nP6 1 1 255\n\x10\x20\x30"), {0x101010}},
        {"three components, white space between", bytesOf("MIF\ncomponent\ncomponent\ncomponent\nend\n") + pgm({1, 2}) +
                                                       bytesOf("\n\n") + pgm({3, 4}) + pgm({5, 6}),
         {0x010305, 0x020406}},
        {"declared size cuts", bytesOf("MIF\ncomponent width=1 height=1\nend\n") + pgm({7, 8}), {0x070707}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture picture;
        auto error = decodeMif(c.bytes, &picture);
        ASSERT_FALSE(error) << error->message;
        EXPECT_EQ(picture.pixels, c.expected);
    }
}

TEST(MifDecoder, RefusesBadHeadersAndData)
{
    using kit::ErrorKind;
    std::vector<std::uint8_t> sun(32, 0);
    sun[0] = 0x59, sun[1] = 0xA6, sun[2] = 0x6A, sun[3] = 0x95, sun[7] = 1, sun[11] = 1, sun[15] = 8, sun[23] = 1;
    sun.insert(sun.end(), {9, 0});
    Bytes noise(100);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::uint8_t(i * 37 + 11);
    struct Case {
        const char* what;
        Bytes bytes;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"empty", {}, ErrorKind::Truncated},
        {"no end line", bytesOf("MIF\ncomponent\n"), ErrorKind::Truncated},
        {"no component", bytesOf("MIF\nend\n"), ErrorKind::BadData},
        {"unknown line", bytesOf("MIF\npicture\nend\n"), ErrorKind::BadData},
        {"words after end", bytesOf("MIF\ncomponent\nend now\n") + pgm({1}), ErrorKind::BadData},
        {"unknown field", bytesOf("MIF\ncomponent colour=1\nend\n") + pgm({1}), ErrorKind::BadData},
        {"not a number", bytesOf("MIF\ncomponent width=x\nend\n") + pgm({1}), ErrorKind::BadData},
        {"empty data name", bytesOf("MIF\ncomponent data=\nend\n"), ErrorKind::BadData},
        {"two components", bytesOf("MIF\ncomponent\ncomponent\nend\n") + pgm({1}) + pgm({1}), ErrorKind::Unsupported},
        {"four components", bytesOf("MIF\ncomponent\ncomponent\ncomponent\ncomponent\nend\n"), ErrorKind::Unsupported},
        {"subsampled", bytesOf("MIF\ncomponent sampperx=2\nend\n") + pgm({1}), ErrorKind::Unsupported},
        {"off the origin", bytesOf("MIF\ncomponent tly=3\nend\n") + pgm({1}), ErrorKind::Unsupported},
        {"precision 0", bytesOf("MIF\ncomponent prec=0\nend\n") + pgm({1}), ErrorKind::BadData},
        {"precision 20", bytesOf("MIF\ncomponent prec=20\nend\n") + pgm({1}), ErrorKind::Unsupported},
        {"sgnd 2", bytesOf("MIF\ncomponent sgnd=2\nend\n") + pgm({1}), ErrorKind::BadData},
        {"larger than its data", bytesOf("MIF\ncomponent width=3\nend\n") + pgm({1, 2}), ErrorKind::BadData},
        {"sizes differ", bytesOf("MIF\ncomponent\ncomponent\ncomponent\nend\n") + pgm({1, 2}) + pgm({1, 2}) + pgm({1}),
         ErrorKind::Unsupported},
        {"inline data missing", bytesOf("MIF\ncomponent\nend\n\n"), ErrorKind::Truncated},
        {"inline data cut", bytesOf("MIF\ncomponent\nend\nP5 2 1 255\n\x01"), ErrorKind::Truncated},
        {"second picture missing", bytesOf("MIF\ncomponent\ncomponent\ncomponent\nend\n") + pgm({1}), ErrorKind::Truncated},
        {"inline data of no format", bytesOf("MIF\ncomponent\nend\n") + noise, ErrorKind::UnknownFormat},
        {"a MIF inside", bytesOf("MIF\ncomponent\nend\nMIF\ncomponent\nend\n") + pgm({1}), ErrorKind::BadData},
        // Where a Sun raster ends is not known, so nothing can follow it inline.
        {"inline Sun raster first", bytesOf("MIF\ncomponent\ncomponent\ncomponent\nend\n") + sun + pgm({1}) + pgm({1}),
         ErrorKind::Unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto error = decodeMif(c.bytes);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, c.kind) << error->message;
    }
}

// Components whose data pictures stream go straight into their channel, and
// the first component may use the picture itself: only a later one whose
// decoder hands its rows over at once needs a store of pixel words, counted in
// the working budget and refused past it before anything is decoded.
TEST(MifDecoder, CountsOnlyTheStoresItNeedsInTheBudget)
{
    auto wide = [](std::uint8_t level) { return bytesOf("P5 1000 1 255\n") + Bytes(1000, level); };
    // Grey, run-length coded, stored bottom row first: its rows cannot stream.
    auto runLengthTga = [](std::uint8_t level) {
        Bytes tga = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 1, 0, 8, 0};
        for (int run = 0; run < 1000; run += 125)
            tga.insert(tga.end(), {std::uint8_t(0x80 | 124), level});
        return tga;
    };
    const Bytes header3 = bytesOf("MIF\ncomponent\ncomponent\ncomponent\nend\n");
    kit::Limits limits;
    limits.maxPixelBytes = 1000 * 4;
    limits.maxWorkingBytes = 1500; // less than a store of 1000 pixel words
    struct Case {
        const char* name;
        Bytes mif;
        std::uint32_t pixel; // 0: refused as too large
    };
    const Case cases[] = {
        {"three streamed", header3 + wide(1) + wide(2) + wide(3), 0x010203},
        {"first into the picture", bytesOf("MIF\ncomponent\nend\n") + runLengthTga(9), 0x090909},
        {"a later one in a store", header3 + wide(1) + wide(2) + runLengthTga(3), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture;
        auto error = testsupport::decodeAlone(kit::createMifDecoder, c.mif, &picture, limits);
        if (c.pixel == 0) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, kit::ErrorKind::TooLarge) << error->message;
            continue;
        }
        ASSERT_FALSE(error) << kit::toString(*error);
        EXPECT_EQ(picture.pixels, std::vector<std::uint32_t>(1000, c.pixel));
    }
    limits.maxWorkingBytes = 8000;
    Picture picture;
    ASSERT_FALSE(testsupport::decodeAlone(kit::createMifDecoder, cases[2].mif, &picture, limits));
    EXPECT_EQ(picture.pixels, std::vector<std::uint32_t>(1000, 0x010203));
}

class MifDataFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = testsupport::makeTempDir("mif");
        m_pictures = m_root + "/pictures";
        std::filesystem::create_directories(m_pictures + "/sub");
        testsupport::writeFile(m_root + "/secret.pgm", pgm({66}));
        testsupport::writeFile(m_pictures + "/grey.pgm", pgm({77}));
        testsupport::writeFile(m_pictures + "/sub/grey.pgm", pgm({88}));
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // A one-component MIF file in the pictures folder whose data file is name.
    testsupport::DecodeResult decodeWithData(const std::string& name)
    {
        const std::string path = m_pictures + "/test.mif";
        testsupport::writeFile(path, bytesOf("MIF\ncomponent data=" + name + "\nend\n"));
        return testsupport::decodeFile(path);
    }

    std::string m_root;
    std::string m_pictures;
};

TEST_F(MifDataFiles, ReadsFilesInsideTheFolderOfTheMifFile)
{
    for (const auto& [name, level] : {std::pair<std::string, std::uint32_t>{"grey.pgm", 77}, {"./sub/grey.pgm", 88},
                                      {"sub//grey.pgm", 88}}) {
        SCOPED_TRACE(name);
        auto result = decodeWithData(name);
        ASSERT_TRUE(result.picture) << kit::toString(result.error);
        EXPECT_EQ(result.picture->pixels, (std::vector<std::uint32_t>{level * 0x010101u}));
    }
}

// A build that converts the picture must know every file it was read from.
TEST_F(MifDataFiles, OpenedPictureListsTheFilesItWasReadFrom)
{
    const std::string path = m_pictures + "/rgb.mif";
    testsupport::writeFile(path, bytesOf("MIF\ncomponent data=sub/grey.pgm\ncomponent\ncomponent data=grey.pgm\nend\n") +
                                     pgm({1}));
    kit::OpenedPicture opened;
    auto error = kit::openPicture(path, {}, opened);
    ASSERT_FALSE(error) << kit::toString(*error);
    EXPECT_EQ(opened.filesRead(), (std::vector<std::string>{path, m_pictures + "/sub/grey.pgm", m_pictures + "/grey.pgm"}));

    // One file named by several components is listed once; a picture naming none lists only itself.
    testsupport::writeFile(path, bytesOf("MIF\ncomponent data=grey.pgm\ncomponent data=grey.pgm\ncomponent data=grey.pgm\nend\n"));
    kit::OpenedPicture again;
    error = kit::openPicture(path, {}, again);
    ASSERT_FALSE(error) << kit::toString(*error);
    EXPECT_EQ(again.filesRead(), (std::vector<std::string>{path, m_pictures + "/grey.pgm"}));
    kit::OpenedPicture plain;
    error = kit::openPicture(m_pictures + "/grey.pgm", {}, plain);
    ASSERT_FALSE(error) << kit::toString(*error);
    EXPECT_EQ(plain.filesRead(), (std::vector<std::string>{m_pictures + "/grey.pgm"}));
}

TEST_F(MifDataFiles, RefusesNamesThatLeaveTheFolder)
{
    std::filesystem::create_symlink("../secret.pgm", m_pictures + "/escape.pgm");
    std::filesystem::create_symlink("grey.pgm", m_pictures + "/inner.pgm");
    std::filesystem::create_directory_symlink("..", m_pictures + "/up");
    for (const std::string& name : {m_root + "/secret.pgm", std::string("/etc/passwd"), std::string("../secret.pgm"),
                                   std::string("sub/../../secret.pgm"), std::string("sub/../grey.pgm"),
                                   std::string("escape.pgm"), std::string("up/secret.pgm"),
                                   // Links are refused even when they stay inside: where they lead is not checked.
                                   std::string("inner.pgm")}) {
        SCOPED_TRACE(name);
        auto result = decodeWithData(name);
        ASSERT_FALSE(result.picture);
        EXPECT_EQ(result.error.kind, kit::ErrorKind::BadData) << result.error.message;
        EXPECT_EQ(result.error.format, "MIF");
    }
}

TEST_F(MifDataFiles, ReportsFilesThatCannotBeRead)
{
    ASSERT_EQ(mkfifo((m_pictures + "/fifo").c_str(), 0600), 0);
    // A FIFO must not make the decoder wait for a writer.
    for (const char* name : {"missing.pgm", "sub", "fifo", "sub/grey.pgm/x"}) {
        SCOPED_TRACE(name);
        auto result = decodeWithData(name);
        ASSERT_FALSE(result.picture);
        EXPECT_EQ(result.error.kind, kit::ErrorKind::Io) << result.error.message;
        // The path that was read, from where the program started, not as the MIF file writes it.
        EXPECT_NE(result.error.message.find('"' + m_pictures + "/" + name + '"'), std::string::npos)
            << result.error.message;
    }
}

// Three data pictures of 16384 x 16384 (zeros past their first sample, made
// sparse) of which the picture takes one pixel: only that much is read or stored.
TEST_F(MifDataFiles, UsesOnlyThePartOfLargeDataFilesItNeeds)
{
    std::string components;
    for (const auto& [name, level] : {std::pair<std::string, std::uint8_t>{"r.pgm", 0x10}, {"g.pgm", 0x20}, {"b.pgm", 0x30}}) {
        Bytes header = bytesOf("P5 16384 16384 255\n");
        const off_t size = off_t(header.size()) + off_t(16384) * 16384;
        header.push_back(level);
        testsupport::writeFile(m_pictures + "/" + name, header);
        ASSERT_EQ(truncate((m_pictures + "/" + name).c_str(), size), 0);
        components += "component width=1 height=1 data=" + name + "\n";
    }
    testsupport::writeFile(m_pictures + "/cropped.mif", bytesOf("MIF\n" + components + "end\n"));
    auto result = decodeFile(m_pictures + "/cropped.mif");
    ASSERT_TRUE(result.picture) << kit::toString(result.error);
    EXPECT_EQ(result.picture->pixels, (std::vector<std::uint32_t>{0x102030}));
}

// Words of the file in messages are escaped: none of its bytes reaches a terminal raw.
TEST(MifDecoder, MessagesQuoteFileBytesEscaped)
{
    for (const Bytes& bytes : {bytesOf("MIF\ncomponent \x1b[2J=1\nend\n") + pgm({1}),
                               bytesOf("MIF\ncomponent width=\x1b[2J\xff\nend\n") + pgm({1}),
                               bytesOf("MIF\ncomponent data=\x1b[2J\x01.pgm\nend\n")}) {
        auto error = decodeMif(bytes);
        ASSERT_TRUE(error);
        SCOPED_TRACE(error->message);
        EXPECT_NE(error->message.find("\\x1b[2J"), std::string::npos);
        for (char c : error->message)
            EXPECT_TRUE(std::uint8_t(c) >= 0x20 && std::uint8_t(c) < 0x7F);
    }
}

TEST(MifDecoder, SniffWantsTheFirstLine)
{
    EXPECT_TRUE(kit::sniffMif(bytesOf("MIF\n")));
    for (const char* text : {"MIF", "MIF \n", "MIFF\n", "mif\n", "P5 1 1 255\n"})
        EXPECT_FALSE(kit::sniffMif(bytesOf(text))) << text;
}

} // namespace
