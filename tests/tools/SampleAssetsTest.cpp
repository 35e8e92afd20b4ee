// The preview's sample assets: the glyph strip tool on a real font, and the
// shipped sources converted by the program as the main command does.
#include "preview/PreviewAssets.h"
#include "base/Utf8.h"

#include "app/TrelvaneImageToolApp.h"
#include "base/Version.h"
#include "gfx/GfxOwned.h"
#include "support/CaseName.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::makeTempDir;

namespace {

using testsupport::PrintTo;

// A character's place in the font's tables.
constexpr int idx(char ch)
{
    return static_cast<unsigned char>(ch);
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    const auto bytes = testsupport::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs program in dir; its output streams go to files beside dir.
RunResult run(const std::string& program, const std::string& dir, const std::vector<std::string>& args)
{
    const std::string outPath = dir + ".stdout", errPath = dir + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    RunResult result;
    pid_t pid;
    const int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

std::vector<int> widthsFrom(const std::string& text)
{
    std::vector<int> widths;
    std::istringstream lines(text);
    for (int width; lines >> width;)
        widths.push_back(width);
    return widths;
}

// Renders characters (UTF-8; empty: the tool's own default) from the test
// font into dir/name.png, converts the strip with the program's font flag and
// loads it for set (the same characters as bytes). Returns the widths the tool
// printed.
std::vector<int> makeFont(const std::string& dir, const std::string& characters, const std::string& set,
                          GfxFontPtr& font)
{
    std::vector<std::string> args = {"--font", TRELVANE_TEST_FONT, "--size", "24", "--output", "strip.png",
                                     "--print-widths"};
    if (!characters.empty())
        args.insert(args.end(), {"--charset", characters});
    const RunResult tool = run(TRELVANE_GLYPHSTRIP, dir, args);
    EXPECT_EQ(tool.exitCode, 0) << tool.err;
    const RunResult convert = run(TRELVANE_PROGRAM, dir, {"-font", "strip.png"});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    font.reset(TheApp().GfxLoadFont((dir + "/strip.fnt").c_str(), set.c_str()));
    return widthsFrom(tool.out);
}

} // namespace

TEST(GlyphStripTool, PreviewSetCutsIntoOneGlyphPerCharacter)
{
    const std::string dir = makeTempDir("glyphstrip-preview");
    GfxFontPtr font;
    // The tool's default set; its degree sign is U+00B0 for the tool and the
    // byte 0xB0 for the program.
    const std::vector<int> widths = makeFont(dir, "", kPreviewCharacterSet, font);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(widths.size(), 79u);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(kPreviewCharacterSet[i]);
        ASSERT_NE(font->glyphs[ch], nullptr) << "'" << ch << "'";
        EXPECT_EQ(font->advances[ch], widths[i]) << "'" << ch << "'";
        EXPECT_GT(widths[i], 3) << "'" << ch << "'";
    }
    // A wide letter is wider than a narrow one: cells follow the font's advances.
    EXPECT_GT(font->advances[idx('W')], font->advances[idx('i')]);
    EXPECT_GE(font->height, 24); // the whole line of a 24-pixel font
}

TEST(GlyphStripTool, GlyphsWithGapsAndBlanksStayWhole)
{
    // '"' and '%' have blank columns between their parts, '|' is one thin
    // stroke, and the space has no ink at all: each is still one run.
    const std::string dir = makeTempDir("glyphstrip-gaps");
    GfxFontPtr font;
    const std::vector<int> widths = makeFont(dir, "\"%| |", "\"%| |", font);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(widths.size(), 5u);
    EXPECT_EQ(font->advances[idx('"')], widths[0]);
    EXPECT_EQ(font->advances[idx('%')], widths[1]);
    // '|' comes twice: its second run, after the space's, replaced the first.
    EXPECT_EQ(font->advances[idx('|')], widths[4]);
    EXPECT_EQ(font->glyphStarts[idx('|')], 1 + widths[0] + 1 + widths[1] + 1 + widths[2] + 1 + widths[3] + 1);
    // The ink is there, on the cell colour one step from the background.
    int inked = 0;
    for (int y = 0; y < font->height; ++y)
        for (int x = 0; x < widths[0]; ++x)
            inked += GfxGetPixel(font->glyphs[idx('"')], x, y) == GfxRgb(255, 255, 255);
    EXPECT_GT(inked, 10);
    EXPECT_EQ(GfxGetPixel(font->glyphs[idx('"')], 0, font->height - 1), GfxRgb(0, 0, 1));
}

namespace {

struct ToolFailure {
    const char* name;
    std::vector<std::string> args;
    const char* message;
    int exitCode = 1; // 2: a fault in the arguments
};

} // namespace

class GlyphStripToolRefuses : public testing::TestWithParam<ToolFailure> {};

TEST_P(GlyphStripToolRefuses, WithAReasonAndNoOutput)
{
    const std::string dir = makeTempDir(std::string("glyphstrip-refuses-") + GetParam().name);
    const RunResult result = run(TRELVANE_GLYPHSTRIP, dir, GetParam().args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(fs::is_empty(dir));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlyphStripToolRefuses,
    testing::Values(
        ToolFailure{"NoFont", {"--size", "12", "--output", "x.png"}, "--font, --size and --output are needed"},
        ToolFailure{"NotAFont", {"--font", TRELVANE_PROGRAM, "--size", "12", "-o", "x.png"}, "not a font file"},
        ToolFailure{"BadSize", {"--font", TRELVANE_TEST_FONT, "--size", "12px", "-o", "x.png"}, "--size"},
        // The device's text is code page 1252: a character beyond it could never be drawn.
        ToolFailure{"NotInTheCodePage",
                    {"--font", TRELVANE_TEST_FONT, "-s", "12", "-c", "A\u4E00", "-o", "x.png"},
                    "--charset: '\u4E00' (U+4E00) is not in code page 1252", 2},
        ToolFailure{"BadUtf8", {"--font", TRELVANE_TEST_FONT, "-s", "12", "-c", "A\xC0\x80", "-o", "x.png"},
                    "not valid UTF-8", 2},
        ToolFailure{"SameColours",
                    {"--font", TRELVANE_TEST_FONT, "-s", "12", "--ink", "102030", "--background", "102030", "-o",
                     "x.png"},
                    "same colour"}),
    testsupport::CaseName());

// The strip holds the glyph of each code page 1252 character, in the order
// given: "€" is one character (byte 0x80), as the program's --charset maps it.
TEST(GlyphStripTool, CharactersAreThoseOfTheCodePage)
{
    const std::string dir = makeTempDir("glyphstrip-code-page");
    GfxFontPtr font;
    const std::vector<int> widths = makeFont(dir, "H\u00e9\u20ac\u2122", "H\xe9\x80\x99", font);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(widths.size(), 4u);
    for (unsigned char byte : {0x48, 0xE9, 0x80, 0x99}) {
        ASSERT_NE(font->glyphs[byte], nullptr) << int(byte);
        EXPECT_GT(font->advances[byte], 3) << int(byte);
    }
    EXPECT_EQ(font->advances[0x80], widths[2]);

    const RunResult version = run(TRELVANE_GLYPHSTRIP, dir, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("trelvane-glyphstrip ") + base::kVersion + "\n");
}

TEST(Utf8, DecodesOrRefuses)
{
    EXPECT_EQ(base::decodeUtf8("A\u00B0\u4E00\U0001F600"), (std::vector<char32_t>{U'A', 0xB0, 0x4E00, 0x1F600}));
    EXPECT_EQ(base::latin1ToUtf8("A\xB0\xFF"), "A\u00B0\u00FF");
    for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_FALSE(base::decodeUtf8(bad)) << bad;
}

TEST(SampleAssets, ShippedSourcesBecomeThePreviewsAssets)
{
    // As the main command does: convert the sources into a working folder.
    const std::string dir = makeTempDir("sample-assets");
    for (const char* name : {"font.png", "dunmerrow.png", "tavro.png"})
        fs::copy_file(fs::path(TRELVANE_PREVIEW_SOURCES) / name, fs::path(dir) / name);
    ASSERT_EQ(run(TRELVANE_PROGRAM, dir, {"-font", "font.png"}).exitCode, 0);
    ASSERT_EQ(run(TRELVANE_PROGRAM, dir, {"dunmerrow.png", "tavro.png"}).exitCode, 0);

    const PreviewAssets assets = LoadPreviewAssets(TheApp(), dir);
    ASSERT_NE(assets.font, nullptr);
    ASSERT_NE(assets.backdrop, nullptr);
    ASSERT_NE(assets.movingPicture, nullptr);
    // Every character of the set has its own glyph: the strip's runs go
    // one to one to the characters, none left over.
    for (const char* p = kPreviewCharacterSet; *p; ++p) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        EXPECT_NE(assets.font->glyphs[ch], nullptr) << "'" << ch << "'";
    }
    const int last = assets.font->glyphStarts[idx('@')] + assets.font->advances[idx('@')];
    GfxBitmap* strip = TheApp().LoadRawImage((dir + "/font.fnt").c_str());
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->width, last + 1); // one background column after the last run
    GfxFreeBitmap(strip);
    EXPECT_EQ(assets.backdrop->width, 520);
    EXPECT_EQ(assets.backdrop->height, 240);
    EXPECT_EQ(assets.movingPicture->width, 100);
    EXPECT_EQ(assets.movingPicture->height, 72);
    GfxFreeFont(assets.font);
    GfxFreeBitmap(assets.backdrop);
    GfxFreeBitmap(assets.movingPicture);
}
