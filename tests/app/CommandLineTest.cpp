#include "app/ImageToolCommandLineInfo.h"
#include "app/OutputName.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    std::vector<const char*> args; // after the program's name
    std::vector<std::string> files;
    int font;
    bool help = false;
    bool version = false;
};

CImageToolCommandLineInfo parse(const std::vector<const char*>& args)
{
    std::vector<const char*> argv{"TrelvaneImageTool"};
    argv.insert(argv.end(), args.begin(), args.end());
    CImageToolCommandLineInfo info;
    ParseCommandLine(info, int(argv.size()), argv.data());
    return info;
}

} // namespace

TEST(CommandLine, ArgumentsToFilesAndFlags)
{
    const ParseCase cases[] = {
        {{}, {}, 0},
        {{"/font"}, {}, 1},
        {{"a.png", "b.jpg"}, {"a.png", "b.jpg"}, 0},
        {{"/font", "x.bmp"}, {"x.bmp"}, 1},
        {{"x.bmp", "-FONT"}, {"x.bmp"}, 1},
        {{"x.bmp", "/Font"}, {"x.bmp"}, 1},
        {{"/font", "a.bmp", "b.bmp"}, {"a.bmp", "b.bmp"}, 1},
        // Other flags do nothing.
        {{"/fonts", "x.bmp"}, {"/fonts", "x.bmp"}, 0}, // a path on POSIX
        {{"-fonts", "-font=1", "-p", "-dde", "-", "x.bmp"}, {"x.bmp"}, 0},
        // On POSIX a leading '/' is an absolute path; only the word /font is the flag.
        {{"/pics/a.png", "/FONT"}, {"/pics/a.png"}, 1},
        {{"/p", "/dde"}, {"/p", "/dde"}, 0},
        // A name beginning with '-' is a flag unless "--" came first.
        {{"-pic.png"}, {}, 0},
        {{"--", "-pic.png", "-font", "--"}, {"-pic.png", "-font", "--"}, 0},
        {{"-font", "--", "/font"}, {"/font"}, 1},
        {{"--help", "a.png"}, {"a.png"}, 0, true},
        {{"-h"}, {}, 0, true},
        {{"--version"}, {}, 0, false, true},
        {{"--", "--help"}, {"--help"}, 0},
    };
    for (const ParseCase& c : cases) {
        CImageToolCommandLineInfo info = parse(c.args);
        std::string label = testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end()));
        EXPECT_EQ(info.m_fileNames, c.files) << label;
        EXPECT_EQ(info.m_bFont, c.font) << label;
        EXPECT_EQ(info.m_bShowHelp, c.help) << label;
        EXPECT_EQ(info.m_bShowVersion, c.version) << label;
    }
}

TEST(CommandLine, OutputNames)
{
    const struct {
        const char* input;
        bool font;
        const char* output;
    } cases[] = {
        {"picture", false, "picture.img"},
        {"photo.old.png", false, "photo.old.img"},
        {"a.png", true, "a.fnt"},
        {"pics.old/photo", false, "pics.old/photo.img"},
        {"pics.old/photo.jpg", false, "pics.old/photo.img"},
        {".hidden", false, ".hidden.img"},
        {"dir/.hidden", false, "dir/.hidden.img"},
        {"dir/.hidden.png", true, "dir/.hidden.fnt"},
        {"/abs/x.img", false, "/abs/x.img"},
        {"name.", false, "name.img"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputFileName(c.input, c.font), c.output) << c.input;
}
