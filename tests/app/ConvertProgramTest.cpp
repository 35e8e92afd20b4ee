// End-to-end runs of the built program on small fixtures.
#include "support/TestSupport.h"

#include "base/Version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::fixturePath;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the program in dir with args; its output streams go to files there.
// The environment is the test's own less the variables named in unset.
RunResult runProgram(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& unset = {}, const std::string& program = TRELVANE_PROGRAM)
{
    std::string outPath = dir + "/../stdout.txt", errPath = dir + "/../stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** variable = environ; *variable; ++variable) {
        std::string_view entry(*variable);
        bool drop = false;
        for (const std::string& name : unset)
            drop |= entry.substr(0, entry.find('=')) == name;
        if (!drop)
            env.push_back(*variable);
    }
    env.push_back(nullptr);
    pid_t pid;
    RunResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return result;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

// A work folder holding copies of the named fixtures.
std::string workFolder(const std::vector<std::string>& fixtures)
{
    std::string dir = makeTempDir("work") + "/work";
    fs::create_directories(dir);
    for (const std::string& name : fixtures)
        fs::copy_file(fixturePath("app/" + name), dir + "/" + name);
    return dir;
}

// The raw file of the 3 x 2 fixture: red, green, blue / 0x123456, white, black.
const Bytes kThreeByTwo{0, 3, 0, 2, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0x12, 0x34, 0x56, 255, 255, 255, 0, 0, 0};

} // namespace

TEST(ConvertProgram, ConvertsEachFileBesideItInOrder)
{
    std::string dir = workFolder({"three-by-two.png", "three-by-two.bmp", "rgba.png"});
    fs::create_directory(dir + "/pics.old");
    fs::copy_file(dir + "/three-by-two.png", dir + "/pics.old/photo");
    RunResult run = runProgram(dir, {"three-by-two.png", "pics.old/photo", "rgba.png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir + "/three-by-two.img"), kThreeByTwo);
    EXPECT_EQ(readFile(dir + "/pics.old/photo.img"), kThreeByTwo);
    // Alpha is dropped, not blended: the stored colours stay.
    EXPECT_EQ(readFile(dir + "/rgba.img"), kThreeByTwo);

    // The font flag anywhere, in any case, applies to every file.
    run = runProgram(dir, {"three-by-two.bmp", "/FoNt"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(dir + "/three-by-two.fnt"), kThreeByTwo);

    // An absolute path is a file name, not a flag.
    run = runProgram(dir, {dir + "/three-by-two.bmp"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(ConvertProgram, JpegIsCloseToItsSource)
{
    std::string dir = workFolder({"three-by-two.jpg"});
    RunResult run = runProgram(dir, {"three-by-two.jpg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Bytes out = readFile(dir + "/three-by-two.img");
    ASSERT_EQ(out.size(), kThreeByTwo.size());
    for (std::size_t i = 4; i < out.size(); ++i)
        EXPECT_NEAR(out[i], kThreeByTwo[i], 48) << i; // chroma subsampling of a tiny picture
}

// TIFF is decoded by a module the program loads on the first TIFF file.
TEST(ConvertProgram, TiffGoesThroughItsModule)
{
    std::string dir = workFolder({"three-by-two.tif"});
    Bytes tiff = readFile(dir + "/three-by-two.tif");
    writeFile(dir + "/cut.tif", Bytes(tiff.begin(), tiff.begin() + long(tiff.size() - 20)));
    RunResult run = runProgram(dir, {"three-by-two.tif", "cut.tif"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(readFile(dir + "/three-by-two.img"), kThreeByTwo);
    EXPECT_FALSE(fs::exists(dir + "/cut.img"));
    // One line about the damaged file, and nothing from the library itself.
    EXPECT_NE(run.err.find("cut.tif"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(ConvertProgram, FailuresAreReportedAndWriteNothing)
{
    std::string dir = workFolder({"three-by-two.png"});
    writeFile(dir + "/x.img", Bytes{1, 2, 3, 4, 5});       // no decoder takes a raw file
    writeFile(dir + "/garbage.png", Bytes(100, 0x42));     // nor random bytes
    Bytes png = readFile(dir + "/three-by-two.png");
    writeFile(dir + "/cut.png", Bytes(png.begin(), png.begin() + long(png.size() / 2)));
    writeFile(dir + "/cut.img", Bytes{9, 9});
    fs::create_directory(dir + "/folder.png");

    RunResult run = runProgram(dir, {"missing.png", "x.img", "garbage.png", "cut.png", "folder.png", "three-by-two.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("TrelvaneImageTool: missing.png: cannot read: cannot open: No such file or directory\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("TrelvaneImageTool: x.img: unknown format"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("TrelvaneImageTool: garbage.png: unknown format"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("TrelvaneImageTool: cut.png: PNG "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("TrelvaneImageTool: folder.png: cannot read: is a folder"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir + "/missing.img"));
    EXPECT_FALSE(fs::exists(dir + "/garbage.img"));
    EXPECT_EQ(readFile(dir + "/x.img"), (Bytes{1, 2, 3, 4, 5})); // the input survives
    EXPECT_EQ(readFile(dir + "/cut.img"), (Bytes{9, 9}));         // an older output survives
    // Files after a failure are still converted.
    EXPECT_EQ(readFile(dir + "/three-by-two.img"), kThreeByTwo);
}

TEST(ConvertProgram, UnwritableFolderIsReported)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    std::string dir = workFolder({"three-by-two.png"});
    chmod(dir.c_str(), 0555);
    RunResult run = runProgram(dir, {"three-by-two.png"});
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("TrelvaneImageTool: three-by-two.img: cannot create: Permission denied"), std::string::npos) << run.err;
}

TEST(ConvertProgram, OutputThatCannotBeReplacedIsReported)
{
    // Works for root too: a folder stands where the output would go.
    std::string dir = workFolder({"three-by-two.png"});
    fs::create_directory(dir + "/three-by-two.img");
    RunResult run = runProgram(dir, {"three-by-two.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("TrelvaneImageTool: three-by-two.img: cannot replace: Is a directory"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_directory(dir + "/three-by-two.img"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2); // no temporary file left
}

TEST(ConvertProgram, HelpVersionAndWindowMode)
{
    std::string dir = workFolder({});
    RunResult run = runProgram(dir, {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("Usage: TrelvaneImageTool"), std::string::npos);
    run = runProgram(dir, {"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("TrelvaneImageTool ") + base::kVersion + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);

    // Without files the window opens; with no display to open it on, the
    // program says so and fails instead of aborting.
    const std::vector<std::string> noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"/font"}, {"-pic.png"}}) {
        run = runProgram(dir, args, noDisplay);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "TrelvaneImageTool: cannot open the window: no display to connect to "
                           "(neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    }
}

TEST(ConvertProgram, WindowModuleThatCannotBeLoadedIsReported)
{
    // A copy of the program with no module folder beside it.
    std::string dir = workFolder({});
    std::string program = dir + "/../bin/TrelvaneImageTool";
    fs::create_directories(dir + "/../bin");
    fs::copy_file(TRELVANE_PROGRAM, program);
    RunResult run = runProgram(dir, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, program);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("TrelvaneImageTool: cannot open the window: cannot load ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("trelvane_window.so"), std::string::npos) << run.err;
}

// JPEG-2000 goes through its module, which the program loads only for such a file.
TEST(ConvertProgram, Jpeg2000ThroughItsModule)
{
    std::string dir = workFolder({});
    for (const char* name : {"rgb.jp2", "rgb.j2k"})
        fs::copy_file(fixturePath(std::string("jp2/") + name), dir + "/" + name);
    const testsupport::Picture reference = testsupport::readPnm(fixturePath("jp2/rgb-jp2.ppm"));
    Bytes expected = {std::uint8_t(reference.width >> 8), std::uint8_t(reference.width),
                      std::uint8_t(reference.height >> 8), std::uint8_t(reference.height)};
    for (std::uint32_t pixel : reference.pixels)
        expected.insert(expected.end(), {std::uint8_t(pixel >> 16), std::uint8_t(pixel >> 8), std::uint8_t(pixel)});
    for (const char* name : {"rgb.jp2", "rgb.j2k"}) {
        SCOPED_TRACE(name);
        fs::remove(dir + "/rgb.img");
        RunResult run = runProgram(dir, {name});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(readFile(dir + "/rgb.img"), expected);
    }

    // A code stream cut short is reported and writes nothing.
    Bytes cut = readFile(dir + "/rgb.j2k");
    cut.resize(cut.size() / 2);
    writeFile(dir + "/cut.j2k", cut);
    RunResult run = runProgram(dir, {"cut.j2k"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("TrelvaneImageTool: cut.j2k: J2K truncated"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir + "/cut.img"));
}

namespace {

// The colour of one pixel of a raw file: width and height, then red, green and blue a pixel.
std::uint32_t rawPixel(const Bytes& raw, std::uint32_t x, std::uint32_t y)
{
    const std::size_t width = std::size_t(raw.at(0) << 8 | raw.at(1));
    const std::size_t at = 4 + (y * width + x) * 3;
    return std::uint32_t(raw.at(at)) << 16 | std::uint32_t(raw.at(at + 1)) << 8 | raw.at(at + 2);
}

TEST(ConvertProgram, MetafilesAreDrawnThroughTheirModuleWithoutAWindowSystem)
{
    std::string dir = makeTempDir("metafiles") + "/work";
    fs::create_directories(dir);
    fs::copy_file(fixturePath("wmf/shapes.wmf"), dir + "/shapes.wmf");
    fs::copy_file(fixturePath("emf/shapes.emf"), dir + "/drawing.emf");
    // A window system asked for and none there: the metafile module draws offscreen all the same.
    const char* display = std::getenv("DISPLAY");
    const std::string savedDisplay = display ? display : "";
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string savedPlatform = platform ? platform : "";
    unsetenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    RunResult run = runProgram(dir, {"shapes.wmf", "drawing.emf"});
    display ? setenv("DISPLAY", savedDisplay.c_str(), 1) : unsetenv("DISPLAY");
    platform ? setenv("QT_QPA_PLATFORM", savedPlatform.c_str(), 1) : unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const Bytes wmf = readFile(dir + "/shapes.img");
    ASSERT_EQ(wmf.size(), 4u + 100 * 80 * 3);
    EXPECT_EQ(Bytes(wmf.begin(), wmf.begin() + 4), (Bytes{0, 100, 0, 80}));
    EXPECT_EQ(rawPixel(wmf, 25, 25), 0xFF0000u);
    EXPECT_EQ(rawPixel(wmf, 70, 25), 0x00FF00u);
    EXPECT_EQ(rawPixel(wmf, 2, 2), 0xFFFFFFu);
    const Bytes emf = readFile(dir + "/drawing.img");
    ASSERT_EQ(emf.size(), 4u + 96 * 72 * 3);
    EXPECT_EQ(rawPixel(emf, 25, 58), 0x0000FFu);
    EXPECT_EQ(rawPixel(emf, 2, 2), 0xFFFFFFu);
}

} // namespace
