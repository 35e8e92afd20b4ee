// End-to-end runs of the built program on small fixtures.
#include "support/TestSupport.h"

#include "base/Version.h"
#include "base/ViewerKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <string_view>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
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
    long peakKiB = 0; // the program's peak resident memory
};

std::string slurp(const std::string& path)
{
    Bytes bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs the program in dir with args; its output streams go to files there,
// and its standard input comes from input (a path from dir; none: /dev/null).
// The environment is the test's own less the variables named in unset.
RunResult runProgram(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& unset = {}, const std::string& program = TRELVANE_PROGRAM,
                     const std::string& input = "")
{
    std::string outPath = dir + "/../stdout.txt", errPath = dir + "/../stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string inPath = input.empty() ? "/dev/null" : input.front() == '/' ? input : dir + "/" + input;
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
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
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.peakKiB = usage.ru_maxrss;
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
    EXPECT_NE(run.out.find(base::viewerKeysHelp()), std::string::npos);
    run = runProgram(dir, {"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("TrelvaneImageTool ") + base::kVersion + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0);

    // Without files the window opens; with no display to open it on, the
    // program says so and fails instead of aborting.
    const std::vector<std::string> noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    const std::string noWindow = "TrelvaneImageTool: cannot open the window: no display to connect to "
                                 "(neither DISPLAY nor WAYLAND_DISPLAY is set)\n";
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"/font"}}) {
        run = runProgram(dir, args, noDisplay);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, noWindow);
    }
    // The viewer is the window too, and converts nothing.
    run = runProgram(dir, {"--view", "a.png"}, noDisplay);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, noWindow);
    // An unknown flag is no file name: it is warned about, and the window opens.
    run = runProgram(dir, {"-pic.png"}, noDisplay);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "TrelvaneImageTool: unknown option -pic.png ignored\n" + noWindow);
}

// A Qt platform that cannot start on this machine ends the window mode with
// one line of ours and exit code 1, never with Qt's abort and its block of text.
TEST(ConvertProgram, WindowModeWithAPlatformThatCannotStart)
{
    std::string dir = workFolder({});
    const std::vector<std::string> noDisplay{"DISPLAY", "WAYLAND_DISPLAY"};
    const char* saved = std::getenv("QT_QPA_PLATFORM");
    const std::string savedPlatform = saved ? saved : "";
    for (const char* platform : {"bogus", "bogus;xcb", "linuxfb", "eglfs"}) {
        // Where the device is there, these two could open a window for real.
        if ((platform == std::string_view("linuxfb") && fs::exists("/dev/fb0"))
            || (platform == std::string_view("eglfs") && fs::exists("/dev/dri")))
            continue;
        setenv("QT_QPA_PLATFORM", platform, 1);
        RunResult run = runProgram(dir, {}, noDisplay);
        EXPECT_EQ(run.exitCode, 1) << platform;
        EXPECT_EQ(run.err.rfind("TrelvaneImageTool: cannot open the window: ", 0), 0u) << platform << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << platform << ": " << run.err;
    }
    saved ? setenv("QT_QPA_PLATFORM", savedPlatform.c_str(), 1) : unsetenv("QT_QPA_PLATFORM");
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

namespace {

// Starts the program that holds still at the output holdAt ("*": at each one;
// PausingWriterProgram.cpp) in dir, with SIGINT, SIGTERM and SIGHUP at their
// default actions, whatever the test runner set; does not wait for it.
pid_t startHeldProgram(const std::string& dir, const std::string& holdAt, const std::vector<std::string>& args)
{
    std::string outPath = dir + "/../stdout.txt", errPath = dir + "/../stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attributes, &noneBlocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> argv{const_cast<char*>(TRELVANE_PAUSING_PROGRAM), const_cast<char*>(holdAt.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, TRELVANE_PAUSING_PROGRAM, &actions, &attributes, argv.data(), environ) != 0)
        ADD_FAILURE() << "cannot start " << TRELVANE_PAUSING_PROGRAM;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// The names of the entries of a folder, sorted.
std::vector<std::string> entriesOf(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ConvertProgram, OutputFolderGetsTheSameBytesAsBesideTheInput)
{
    std::string dir = workFolder({"three-by-two.png", "three-by-two.jpg", "rgba.png"});
    fs::create_directories(dir + "/pics.old");
    fs::copy_file(dir + "/three-by-two.jpg", dir + "/pics.old/photo.jpg");
    fs::copy_file(dir + "/rgba.png", dir + "/photo");
    const std::vector<std::string> inputs{"three-by-two.png", "pics.old/photo.jpg", "rgba.png"};
    RunResult run = runProgram(dir, inputs);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Bytes pngBeside = readFile(dir + "/three-by-two.img"), jpegBeside = readFile(dir + "/pics.old/photo.img");
    const std::vector<std::string> besideEntries = entriesOf(dir);

    // Each spelling of the option, a trailing slash, an absolute folder.
    const std::vector<std::vector<std::string>> spellings{
        {"-o", "out1"}, {"--output-dir", "out2/"}, {"--output-dir=" + dir + "/out3"}};
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        const std::string out = dir + "/out" + std::to_string(i + 1);
        fs::create_directory(out);
        std::vector<std::string> args = spellings[i];
        args.insert(args.end(), inputs.begin(), inputs.end());
        run = runProgram(dir, args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(entriesOf(out), (std::vector<std::string>{"photo.img", "rgba.img", "three-by-two.img"}));
        EXPECT_EQ(readFile(out + "/three-by-two.img"), pngBeside);
        EXPECT_EQ(readFile(out + "/photo.img"), jpegBeside);
        EXPECT_EQ(readFile(out + "/rgba.img"), kThreeByTwo);
    }
    // Nothing more was written beside the inputs.
    std::vector<std::string> entries = entriesOf(dir);
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const std::string& n) { return n.rfind("out", 0) == 0; }),
                  entries.end());
    EXPECT_EQ(entries, besideEntries);

    // Two inputs with one output name: the later one wins, as beside the inputs.
    run = runProgram(dir, {"-o", "out1", "-font", "photo", "pics.old/photo.jpg"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(dir + "/out1/photo.fnt"), jpegBeside);
    run = runProgram(dir, {"-o", "out1", "-font", "pics.old/photo.jpg", "photo"});
    EXPECT_EQ(readFile(dir + "/out1/photo.fnt"), kThreeByTwo);
}

TEST(ConvertProgram, UsageErrorsConvertNothing)
{
    std::string dir = workFolder({"three-by-two.png"});
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"three-by-two.png", "-o"}, "TrelvaneImageTool: option -o needs a value\n"},
        {{"three-by-two.png", "--output-dir"}, "TrelvaneImageTool: option --output-dir needs a value\n"},
        {{"--output-dir=", "three-by-two.png"}, "TrelvaneImageTool: option --output-dir needs a value\n"},
        {{"three-by-two.png", "--depfile"}, "TrelvaneImageTool: option --depfile needs a value\n"},
        {{"-o", "missing", "three-by-two.png"}, "TrelvaneImageTool: output folder missing: No such file or directory\n"},
        {{"-o", "three-by-two.png", "three-by-two.png"}, "TrelvaneImageTool: output folder three-by-two.png: not a folder\n"},
        {{"--depfile", "no/such/deps.d", "three-by-two.png"},
         "TrelvaneImageTool: dependency file no/such/deps.d: folder no/such: No such file or directory\n"},
        {{"--depfile=three-by-two.png/deps.d", "three-by-two.png"},
         "TrelvaneImageTool: dependency file three-by-two.png/deps.d: folder three-by-two.png: not a folder\n"},
        {{"--depfile=/", "three-by-two.png"}, "TrelvaneImageTool: dependency file /: is a folder\n"},
        {{"-fnot", "three-by-two.png", "-o"},
         "TrelvaneImageTool: unknown option -fnot ignored\nTrelvaneImageTool: option -o needs a value\n"},
        // Without files the options are checked all the same: no window opens.
        {{"-o", "missing"}, "TrelvaneImageTool: output folder missing: No such file or directory\n"},
        // Options only a conversion uses, with no file (an empty glob, xargs
        // with no input): a mistake, never a window that blocks the script.
        {{"-q"}, "TrelvaneImageTool: no files to convert\n"},
        {{"--quiet", "-font"}, "TrelvaneImageTool: no files to convert\n"},
        {{"-q", "-o", "."}, "TrelvaneImageTool: no files to convert\n"},
        {{"--output-dir=."}, "TrelvaneImageTool: no files to convert\n"},
        {{"-j", "2"}, "TrelvaneImageTool: no files to convert\n"},
        {{"--jobs=2"}, "TrelvaneImageTool: no files to convert\n"},
        {{"--depfile", "deps.d"}, "TrelvaneImageTool: no files to convert\n"},
        {{"@/dev/null"}, "TrelvaneImageTool: no files to convert\n"},
        // Standard input once, and its output only to standard output.
        {{"-", "-"}, "TrelvaneImageTool: standard input (\"-\") can be named only once\n"},
        {{"-o", ".", "-"}, "TrelvaneImageTool: standard input (\"-\") does not go with -o\n"},
        {{"--depfile=deps.d", "-"}, "TrelvaneImageTool: standard input (\"-\") does not go with --depfile\n"},
        {{"--view", "-"}, "TrelvaneImageTool: the viewer cannot show standard input (\"-\")\n"},
        {{"--files-from", "-", "-"}, "TrelvaneImageTool: standard input cannot give both a list of names and a picture\n"},
        {{"@missing.txt", "three-by-two.png"}, "TrelvaneImageTool: missing.txt: cannot open: No such file or directory\n"},
        {{"--view", "@list"}, "TrelvaneImageTool: lists of names (@FILE, --files-from) do not go with --view\n"},
        // The device's text is code page 1252: a character it lacks is refused, not drawn blank.
        {{"--view", "--charset", "a\xe2\x86\x92", "three-by-two.png"},
         "TrelvaneImageTool: --charset: '\xe2\x86\x92' (U+2192) is not in code page 1252\n"},
        // The viewer needs files and writes nothing; a character set is the viewer's.
        {{"--view"}, "TrelvaneImageTool: option --view needs at least one file\n"},
        {{"--view", "-o", ".", "three-by-two.png"}, "TrelvaneImageTool: options -o and --depfile do not go with --view\n"},
        {{"--charset", "abc", "three-by-two.png"}, "TrelvaneImageTool: option --charset works only with --view\n"},
        {{"--view", "three-by-two.png", "--charset"}, "TrelvaneImageTool: option --charset needs a value\n"},
    };
    for (const auto& c : cases) {
        RunResult run = runProgram(dir, c.args);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"three-by-two.png"}));
    }
}

TEST(ConvertProgram, UnknownFlagsAreWarnedAboutAndIgnored)
{
    std::string dir = workFolder({"three-by-two.png"});
    RunResult run = runProgram(dir, {"-fnot", "three-by-two.png", "--outputdir", "-/"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "TrelvaneImageTool: unknown option -fnot ignored\n"
                       "TrelvaneImageTool: unknown option --outputdir ignored\n"
                       "TrelvaneImageTool: unknown option -/ ignored\n");
    EXPECT_EQ(readFile(dir + "/three-by-two.img"), kThreeByTwo);
    // The exit code stays that of the conversion.
    run = runProgram(dir, {"-x", "missing.png"});
    EXPECT_EQ(run.exitCode, 1);
}

TEST(ConvertProgram, DependencyFileNamesEveryFileAPictureWasReadFrom)
{
    // A MIF picture whose data files lie in a folder whose name needs escaping.
    std::string dir = workFolder({"three-by-two.png"});
    const std::string pics = dir + "/my #1 pics";
    fs::create_directories(pics + "/planes");
    for (const char* name : {"files-rgb.mif", "blue.pgx", "planes/red.pgm", "planes/green.ras"})
        fs::copy_file(fixturePath(std::string("mif/") + name), pics + "/" + name);
    fs::rename(dir + "/three-by-two.png", dir + "/a $b.png");
    fs::create_directory(dir + "/out");

    RunResult run = runProgram(dir, {"--depfile", "deps.d", "-o", "out", "my #1 pics/files-rgb.mif", "a $b.png", "missing.png"});
    EXPECT_EQ(run.exitCode, 1); // missing.png
    EXPECT_TRUE(fs::exists(dir + "/out/files-rgb.img"));
    const std::string expected = "out/files-rgb.img: my\\ \\#1\\ pics/files-rgb.mif my\\ \\#1\\ pics/planes/red.pgm "
                                 "my\\ \\#1\\ pics/planes/green.ras my\\ \\#1\\ pics/blue.pgx\n"
                                 "out/a\\ $$b.img: a\\ $$b.png\n";
    EXPECT_EQ(slurp(dir + "/deps.d"), expected);

    // Beside the inputs, with names as given on the command line; the same bytes every run.
    run = runProgram(dir, {"--depfile=" + dir + "/beside.d", "-font", "a $b.png", "a $b.png", "my #1 pics/files-rgb.mif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string beside = slurp(dir + "/beside.d");
    EXPECT_EQ(beside, "a\\ $$b.fnt: a\\ $$b.png\n"
                      "my\\ \\#1\\ pics/files-rgb.fnt: my\\ \\#1\\ pics/files-rgb.mif my\\ \\#1\\ pics/planes/red.pgm "
                      "my\\ \\#1\\ pics/planes/green.ras my\\ \\#1\\ pics/blue.pgx\n");
    run = runProgram(dir, {"--depfile=" + dir + "/beside.d", "-font", "a $b.png", "a $b.png", "my #1 pics/files-rgb.mif"});
    EXPECT_EQ(slurp(dir + "/beside.d"), beside);

    // A name that no dependency file can hold fails the run; the picture is converted all the same.
    fs::copy_file(dir + "/a $b.png", dir + "/line\nbreak.png");
    run = runProgram(dir, {"--depfile", "broken.d", "line\nbreak.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "TrelvaneImageTool: broken.d: cannot name \"line\\nbreak.img\" in a dependency file\n");
    EXPECT_TRUE(fs::exists(dir + "/line\nbreak.img"));
    EXPECT_FALSE(fs::exists(dir + "/broken.d"));
}

namespace {

// Runs the program in dir with its standard error on a terminal of 100
// columns (a pseudo-terminal in raw mode, which passes bytes unchanged);
// returns the exit code and what reached the terminal.
std::pair<int, std::string> runOnTerminal(const std::string& dir, const std::vector<std::string>& args)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {-1, ""};
    }
    const std::string slavePath = ptsname(master);
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 24;
    ioctl(slave, TIOCSWINSZ, &size);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const std::string program = TRELVANE_PROGRAM;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    if (spawned != 0) {
        close(master);
        ADD_FAILURE() << "cannot start " << program;
        return {-1, ""};
    }
    // Read while the program runs, so that it never waits on a full terminal.
    std::string terminal;
    int status = 0;
    bool exited = false;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 50) > 0 && (ready.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                terminal.append(buffer, std::size_t(n));
                continue;
            }
        }
        if (exited)
            break; // nothing left to read
        exited = waitpid(pid, &status, WNOHANG) == pid;
    }
    close(master);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, terminal};
}

} // namespace

TEST(ConvertProgram, ProgressLineOnlyOnATerminal)
{
    // A batch of a second or two: the same large picture converted again and again.
    std::string dir = workFolder({});
    const int side = 3000;
    Bytes pgm;
    const std::string header = "P5 " + std::to_string(side) + " " + std::to_string(side) + " 255\n";
    pgm.assign(header.begin(), header.end());
    pgm.resize(header.size() + std::size_t(side) * side, 0x80);
    writeFile(dir + "/big.pgm", pgm);
    // One file at a time, so that the batch lasts past the line's delay
    // however many cores the machine has.
    std::vector<std::string> args(20, "big.pgm");
    args[7] = "missing.png";
    args.insert(args.begin(), {"-j", "1"});
    const std::string erase = "\r\x1b[K";
    const std::string failure = "TrelvaneImageTool: missing.png: cannot read: cannot open: No such file or directory\n";

    auto [exitCode, terminal] = runOnTerminal(dir, args);
    EXPECT_EQ(exitCode, 1);
    // Drawn in place, with the failure on a line of its own, and erased at the end.
    EXPECT_NE(terminal.find("/20] 0:0"), std::string::npos) << terminal;
    EXPECT_EQ(terminal.find(erase), terminal.find(erase + "[")) << terminal;
    const std::size_t failureAt = terminal.find(failure);
    ASSERT_NE(failureAt, std::string::npos) << terminal;
    EXPECT_TRUE(failureAt == 0 || terminal.substr(0, failureAt).ends_with(erase)) << terminal;
    ASSERT_GE(terminal.size(), erase.size());
    EXPECT_TRUE(terminal.ends_with(erase)) << terminal;

    // Quiet: only the failure.
    args.insert(args.begin(), "-q");
    std::tie(exitCode, terminal) = runOnTerminal(dir, args);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(terminal, failure);

    // The names of a list count as the command line's would, on several
    // threads: three times the files, so that two jobs still outlast the delay.
    std::string list;
    for (int round = 0; round < 3; ++round)
        for (std::size_t i = 3; i < args.size(); ++i)
            list += args[i] + "\n";
    writeFile(dir + "/names.txt", Bytes(list.begin(), list.end()));
    std::tie(exitCode, terminal) = runOnTerminal(dir, {"-j", "2", "@names.txt"});
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(terminal.find("/60] 0:0"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(failure), std::string::npos) << terminal;
    EXPECT_TRUE(terminal.ends_with(erase)) << terminal;
}

// Where a file system has no unnamed files, the output is written under a
// hidden name first: SIGINT, SIGTERM and SIGHUP remove it before the program
// ends with 128 + the signal. The program started here holds still once
// that file exists.
TEST(ConvertProgram, TemporaryFileIsRemovedWhenTheProgramIsEnded)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::string dir = workFolder({"three-by-two.png"});
        fs::copy_file(dir + "/three-by-two.png", dir + "/second.png");
        pid_t pid = startHeldProgram(dir, "*", {"three-by-two.png", "second.png"});
        ASSERT_GT(pid, 0);
        std::string temporary;
        for (int tick = 0; tick < 3000 && temporary.empty(); ++tick) {
            for (const std::string& name : entriesOf(dir)) {
                if (name.rfind(".three-by-two.img.trelvane-tmp-", 0) == 0)
                    temporary = name;
            }
            if (temporary.empty())
                usleep(10000);
        }
        EXPECT_EQ(temporary.size(), std::string(".three-by-two.img.trelvane-tmp-XXXXXX").size()) << temporary;
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(128 + WTERMSIG(status), 128 + signal); // 143 for SIGTERM
        EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"second.png", "three-by-two.png"}));
    }
}

TEST(ConvertProgram, FifosAndDevicesAreRefusedWithoutWaiting)
{
    std::string dir = workFolder({"three-by-two.png"});
    ASSERT_EQ(mkfifo((dir + "/pipe.png").c_str(), 0600), 0);
    RunResult run = runProgram(dir, {"pipe.png", "/dev/null", "three-by-two.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "TrelvaneImageTool: pipe.png: cannot read: not a regular file\n"
                       "TrelvaneImageTool: /dev/null: cannot read: not a regular file\n");
    EXPECT_EQ(readFile(dir + "/three-by-two.img"), kThreeByTwo);
}

// Every failure is one line, and nothing from a name reaches the terminal raw.
TEST(ConvertProgram, ControlCharactersInNamesAreEscaped)
{
    std::string dir = workFolder({});
    const std::string name = "bad\nname\x1b[31m\x7f\xc2\x9b\xff caf\xc3\xa9.png";
    writeFile(dir + "/" + name, Bytes(100, 0x42));
    RunResult run = runProgram(dir, {name});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "TrelvaneImageTool: bad\\nname\\x1b[31m\\x7f\\xc2\\x9b\\xff caf\xc3\xa9.png: unknown format: "
                       "not a picture in any format this program reads\n");
}

// libuemf prints a warning for records it has no check for; such records are
// left out, and a good conversion prints nothing.
TEST(ConvertProgram, NoLibraryPrintsAnything)
{
    std::string dir = makeTempDir("metafiles") + "/work";
    fs::create_directories(dir);
    Bytes emf = readFile(fixturePath("emf/shapes.emf"));
    const std::size_t eof = emf.size() - 20; // the end-of-file record, 20 bytes
    // POLYTEXTOUTW (97) and a reserved number (200), 12 bytes each.
    emf.insert(emf.begin() + long(eof), {97, 0, 0, 0, 12, 0, 0, 0, 1, 2, 3, 4, 200, 0, 0, 0, 12, 0, 0, 0, 5, 6, 7, 8});
    const auto add = [&](std::size_t at, std::uint32_t amount) {
        std::uint32_t value = std::uint32_t(emf[at]) | std::uint32_t(emf[at + 1]) << 8 | std::uint32_t(emf[at + 2]) << 16 |
                              std::uint32_t(emf[at + 3]) << 24;
        value += amount;
        for (int i = 0; i < 4; ++i)
            emf[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    add(48, 24); // the header's byte count
    add(52, 2);  // and record count
    writeFile(dir + "/extra.emf", emf);
    fs::copy_file(fixturePath("emf/shapes.emf"), dir + "/plain.emf");
    RunResult run = runProgram(dir, {"extra.emf", "plain.emf"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir + "/extra.img"), readFile(dir + "/plain.img"));
}

// Bytes after a picture that no decoder reads are never read; output names of
// the longest length the system takes are written.
TEST(ConvertProgram, PaddedInputsAndLongNames)
{
    std::string dir = workFolder({"three-by-two.png"});
    const std::string stem(251, 'n');
    fs::copy_file(dir + "/three-by-two.png", dir + "/" + stem + ".png");
    ASSERT_EQ(truncate((dir + "/three-by-two.png").c_str(), off_t(1) << 30), 0); // a gigabyte of holes
    RunResult run = runProgram(dir, {"three-by-two.png", stem + ".png"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(dir + "/three-by-two.img"), kThreeByTwo);
    EXPECT_EQ(readFile(dir + "/" + stem + ".img"), kThreeByTwo);
}

namespace {

// A batch of good, bad and duplicate-named files of several formats in dir;
// dup.png and dup.jpg both give dup.img, and the later argument wins.
std::vector<std::string> mixedBatch(const std::string& dir)
{
    const std::pair<const char*, const char*> files[] = {
        {"jpeg/baseline-420.jpg", "a.jpg"}, {"png/adam7-rgb8.png", "dup.png"}, {"app/three-by-two.png", "b.png"},
        {"app/three-by-two.bmp", "c.bmp"}, {"app/rgba.png", "d.png"}, {"jpeg/baseline-422.jpg", "dup.jpg"},
        {"jpeg/baseline-411.jpg", "e.jpg"}, {"wmf/shapes.wmf", "f.wmf"},
    };
    for (const auto& [fixture, name] : files)
        fs::copy_file(fixturePath(fixture), dir + "/" + name);
    writeFile(dir + "/bad.png", Bytes(100, 0x42));
    Bytes cut = readFile(fixturePath("jpeg/baseline-440.jpg"));
    cut.resize(cut.size() / 2);
    writeFile(dir + "/cut.jpg", cut);
    return {"a.jpg", "dup.png", "bad.png", "b.png", "missing.png", "c.bmp", "cut.jpg", "f.wmf", "d.png", "dup.jpg", "e.jpg"};
}

// An empty work folder of its own for each label within one test.
std::string batchFolder(const std::string& label)
{
    std::string dir = makeTempDir(label) + "/work";
    fs::create_directories(dir);
    return dir;
}

std::map<std::string, Bytes> outputsIn(const std::string& dir)
{
    std::map<std::string, Bytes> outputs;
    for (const std::string& name : entriesOf(dir))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".img")
            outputs[name] = readFile(dir + "/" + name);
    return outputs;
}

} // namespace

// However many files are converted at once, the outputs, the messages, their
// order and the exit code are those of converting one file after another.
TEST(ConvertProgram, AnyNumberOfJobsGivesTheSameOutputsAndMessages)
{
    std::string sequential = batchFolder("sequential");
    const std::vector<std::string> names = mixedBatch(sequential);
    std::vector<std::string> args{"-j", "1"};
    args.insert(args.end(), names.begin(), names.end());
    const RunResult one = runProgram(sequential, args);
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_NE(one.err.find("bad.png"), std::string::npos) << one.err;
    const std::map<std::string, Bytes> expected = outputsIn(sequential);
    ASSERT_EQ(expected.size(), 7u); // a b c d dup e f, and nothing of bad, cut, missing
    {
        std::string alone = batchFolder("alone");
        fs::copy_file(sequential + "/dup.jpg", alone + "/dup.jpg");
        ASSERT_EQ(runProgram(alone, {"dup.jpg"}).exitCode, 0);
        EXPECT_EQ(readFile(alone + "/dup.img"), expected.at("dup.img")) << "the later argument wins";
    }
    for (const char* jobs : {"2", "4", "16"}) {
        SCOPED_TRACE(jobs);
        std::string parallel = batchFolder(std::string("jobs") + jobs);
        mixedBatch(parallel);
        args[1] = jobs;
        const RunResult many = runProgram(parallel, args);
        EXPECT_EQ(many.exitCode, one.exitCode);
        EXPECT_EQ(many.err, one.err);
        EXPECT_EQ(outputsIn(parallel), expected);
        EXPECT_EQ(entriesOf(parallel).size(), entriesOf(sequential).size()) << "no temporary file left";
    }
}

// A batch ended part-way leaves whole outputs of what was put in place, and
// no temporary file of what was still being written or waiting its turn.
TEST(ConvertProgram, BatchEndedPartWayLeavesOnlyWholeOutputs)
{
    std::string reference = batchFolder("reference");
    std::vector<std::string> names = mixedBatch(reference);
    fs::copy_file(reference + "/a.jpg", reference + "/slow.jpg");
    names.insert(names.begin() + 5, "slow.jpg");
    std::vector<std::string> args{"-j", "3"};
    args.insert(args.end(), names.begin(), names.end());
    runProgram(reference, args);
    const std::map<std::string, Bytes> expected = outputsIn(reference);

    std::string dir = batchFolder("ended");
    mixedBatch(dir);
    fs::copy_file(dir + "/a.jpg", dir + "/slow.jpg");
    pid_t pid = startHeldProgram(dir, "slow.img", args);
    ASSERT_GT(pid, 0);
    // Every file before slow.jpg is in place once b.img is: wait for it.
    for (int tick = 0; tick < 1000 && !fs::exists(dir + "/b.img"); ++tick)
        usleep(10000);
    usleep(200000); // let the workers start on later files
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::map<std::string, Bytes> left = outputsIn(dir);
    for (const char* name : {"a.img", "dup.img", "b.img"})
        EXPECT_EQ(left.count(name), 1u) << name;
    EXPECT_EQ(left.count("slow.img"), 0u);
    EXPECT_EQ(left.count("d.img"), 0u) << "later files wait for slow.jpg";
    for (const auto& [name, bytes] : left) {
        if (name != "dup.img") { // here still the earlier argument's
            EXPECT_EQ(bytes, expected.at(name)) << name;
        }
    }
    for (const std::string& name : entriesOf(dir))
        EXPECT_EQ(name.find(".trelvane-tmp-"), std::string::npos) << name;
}

// "-" reads the picture from standard input, a pipe or a file, and writes the
// raw image to standard output, in the batch's order; nothing else is written.
TEST(ConvertProgram, StandardInputToStandardOutput)
{
    std::string dir = workFolder({"three-by-two.png", "three-by-two.bmp", "rgba.png"});
    RunResult run = runProgram(dir, {"-"}, {}, TRELVANE_PROGRAM, "three-by-two.png");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kThreeByTwo.begin(), kThreeByTwo.end()));
    run = runProgram(dir, {"-font", "-"}, {}, TRELVANE_PROGRAM, "three-by-two.bmp");
    EXPECT_EQ(run.out, std::string(kThreeByTwo.begin(), kThreeByTwo.end()));
    // From a pipe, among other files, several at once.
    run = runProgram(dir, {"-c", "cat three-by-two.bmp | \"$0\" -j 3 rgba.png - three-by-two.png", TRELVANE_PROGRAM}, {},
                     "/bin/sh");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string(kThreeByTwo.begin(), kThreeByTwo.end()));
    EXPECT_EQ(entriesOf(dir), (std::vector<std::string>{"rgba.img", "rgba.png", "three-by-two.bmp", "three-by-two.img",
                                                         "three-by-two.png"}));
    // Not a picture, or nothing at all: one line, and nothing on standard output.
    for (const char* input : {"rgba.img", "/dev/null"}) {
        run = runProgram(dir, {"-"}, {}, TRELVANE_PROGRAM, input);
        EXPECT_EQ(run.exitCode, 1) << input;
        EXPECT_EQ(run.out, "") << input;
        EXPECT_TRUE(run.err.starts_with("TrelvaneImageTool: standard input: ")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// @LIST and --files-from put the names of a list in its place among the
// command line's names: outputs and messages come in that order for any -j.
TEST(ConvertProgram, ListsOfNamesKeepTheirPlace)
{
    std::string dir = workFolder({"three-by-two.png"});
    fs::create_directories(dir + "/with space");
    fs::copy_file(dir + "/three-by-two.png", dir + "/with space/a b.png");
    writeFile(dir + "/list.txt", {});
    {
        const std::string list = "missing-1.png\n\nwith space/a b.png\nmissing-2.png"; // no end of line at the end
        writeFile(dir + "/list.txt", Bytes(list.begin(), list.end()));
        const std::string nulList("missing-3.png\0three-by-two.png\0", 31);
        writeFile(dir + "/list.nul", Bytes(nulList.begin(), nulList.end()));
    }
    const std::string expected = "TrelvaneImageTool: missing-0.png: cannot read: cannot open: No such file or directory\n"
                                 "TrelvaneImageTool: missing-1.png: cannot read: cannot open: No such file or directory\n"
                                 "TrelvaneImageTool: missing-2.png: cannot read: cannot open: No such file or directory\n"
                                 "TrelvaneImageTool: missing-4.png: cannot read: cannot open: No such file or directory\n";
    for (const char* jobs : {"1", "4"}) {
        RunResult run = runProgram(dir, {"-j", jobs, "missing-0.png", "@list.txt", "missing-4.png"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, expected) << jobs;
        EXPECT_EQ(readFile(dir + "/with space/a b.img"), kThreeByTwo);
    }
    // NUL-separated, from standard input.
    fs::remove(dir + "/three-by-two.img");
    RunResult run = runProgram(dir, {"--null", "--files-from", "-"}, {}, TRELVANE_PROGRAM, "list.nul");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "TrelvaneImageTool: missing-3.png: cannot read: cannot open: No such file or directory\n");
    EXPECT_EQ(readFile(dir + "/three-by-two.img"), kThreeByTwo);
}

// A file that an earlier file of the run writes is read after that write,
// whatever -j says: here x.img is first the copy of a PNG, then x.pgm's
// fresh raw output, which is no picture format.
TEST(ConvertProgram, ALaterFileReadsAnEarlierFilesOutput)
{
    std::string dir = workFolder({"three-by-two.png"});
    const int side = 2000;
    const std::string header = "P5 " + std::to_string(side) + " " + std::to_string(side) + " 255\n";
    Bytes pgm(header.begin(), header.end());
    pgm.resize(header.size() + std::size_t(side) * side, 0x40);
    writeFile(dir + "/x.pgm", pgm);
    for (const char* jobs : {"1", "2", "8"}) {
        fs::copy_file(dir + "/three-by-two.png", dir + "/x.img", fs::copy_options::overwrite_existing);
        RunResult run = runProgram(dir, {"-j", jobs, "x.pgm", "./x.img"});
        EXPECT_EQ(run.exitCode, 1) << jobs;
        EXPECT_TRUE(run.err.starts_with("TrelvaneImageTool: ./x.img: ")) << jobs << ": " << run.err;
        EXPECT_EQ(readFile(dir + "/x.img").size(), 4 + 3 * std::size_t(side) * side) << jobs;
    }
}

// Two inputs that give one output: both are converted, the later one is
// kept, and each such file is named once. One file named twice is no such case.
TEST(ConvertProgram, InputsWithTheSameOutputAreWarnedAbout)
{
    std::string dir = workFolder({"three-by-two.png", "rgba.png"});
    fs::create_directories(dir + "/a");
    fs::create_directories(dir + "/b");
    fs::create_directories(dir + "/out");
    fs::copy_file(dir + "/rgba.png", dir + "/a/photo.png");
    fs::copy_file(dir + "/three-by-two.png", dir + "/b/photo.jpg");
    RunResult run = runProgram(dir, {"-o", "out", "a/photo.png", "b/photo.jpg", "a/photo.png", "./b/photo.jpg"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "TrelvaneImageTool: b/photo.jpg: same output as a/photo.png (out/photo.img); the later one is kept\n"
                       "TrelvaneImageTool: a/photo.png: same output as b/photo.jpg (out/photo.img); the later one is kept\n"
                       "TrelvaneImageTool: ./b/photo.jpg: same output as a/photo.png (out/photo.img); the later one is kept\n");
    EXPECT_EQ(readFile(dir + "/out/photo.img"), kThreeByTwo);
    run = runProgram(dir, {"three-by-two.png", "./three-by-two.png"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
}

// A list of 100,000 names (links to one small picture) in one run: each is
// converted, and memory grows with the names only, not with a picture each.
TEST(ConvertProgram, AHundredThousandNamesFromAList)
{
    std::string dir = workFolder({"three-by-two.bmp"});
    constexpr int kCount = 100000;
    std::string list;
    for (int i = 0; i < kCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%06d.bmp", i);
        // A file system allows some tens of thousands of links to one file.
        const std::string source = dir + "/source-" + std::to_string(i / 50000) + ".bmp";
        if (i % 50000 == 0)
            fs::copy_file(dir + "/three-by-two.bmp", source);
        ASSERT_EQ(link(source.c_str(), (dir + "/" + name).c_str()), 0) << name;
        list += name;
        list += '\n';
    }
    writeFile(dir + "/../one.txt", Bytes{'p', '0', '0', '0', '0', '0', '0', '.', 'b', 'm', 'p', '\n'});
    writeFile(dir + "/../names.txt", Bytes(list.begin(), list.end()));
    const RunResult one = runProgram(dir, {"-q", "@../one.txt"});
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const RunResult all = runProgram(dir, {"-q", "--files-from", "../names.txt"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(readFile(dir + "/p099999.img"), kThreeByTwo);
    EXPECT_EQ(readFile(dir + "/p000000.img"), kThreeByTwo);
    // The names are 1.1 MB of text; as strings, with the keys that find
    // files reading another's output, they cost about 150 bytes each.
    const long growthKiB = all.peakKiB - one.peakKiB;
    RecordProperty("peak_kib_one", std::to_string(one.peakKiB));
    RecordProperty("peak_kib_all", std::to_string(all.peakKiB));
    if (testsupport::kMeasuresMemory) {
        EXPECT_LT(growthKiB, 256L * kCount / 1024) << one.peakKiB << " KiB for one name, " << all.peakKiB << " for all";
    }
}

// Several jobs share the one memory budget: four pictures that each need
// more than half of it (15000 x 15000 run-length pixels, which cannot be
// streamed: 858 MiB of pixel words each) are converted one at a time under
// -j 4, all of them, each to its own colour.
TEST(ConvertProgram, JobsShareOneMemoryBudget)
{
    if (!testsupport::kMeasuresMemory)
        GTEST_SKIP() << "the program's peak memory is the sanitizer's here";
    constexpr std::uint32_t kSide = 15000;
    const std::string dir = makeTempDir("budget") + "/work";
    fs::create_directories(dir);
    // An 8-bit run-length BMP, bottom row first, every pixel palette entry 0.
    auto runLengthBmp = [&](std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        Bytes rows;
        for (std::uint32_t y = 0; y < kSide; ++y) {
            for (std::uint32_t x = 0; x < kSide; x += 255)
                rows.insert(rows.end(), {std::uint8_t(std::min<std::uint32_t>(255, kSide - x)), 0});
            rows.insert(rows.end(), {0, 0}); // end of the row
        }
        rows.insert(rows.end(), {0, 1}); // end of the picture
        auto le32 = [](Bytes& out, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(std::uint8_t(v >> (8 * i)));
        };
        Bytes file{'B', 'M'};
        const std::uint32_t dataStart = 14 + 40 + 4;
        le32(file, dataStart + std::uint32_t(rows.size()));
        le32(file, 0);
        le32(file, dataStart);
        le32(file, 40);
        le32(file, kSide);
        le32(file, kSide);
        file.insert(file.end(), {1, 0, 8, 0}); // one plane, 8 bits
        le32(file, 1);                         // run-length coded, 8 bits
        le32(file, std::uint32_t(rows.size()));
        le32(file, 2835);
        le32(file, 2835);
        le32(file, 1); // one palette entry
        le32(file, 1);
        file.insert(file.end(), {blue, green, red, 0});
        file.insert(file.end(), rows.begin(), rows.end());
        return file;
    };
    const std::uint8_t colours[4][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {10, 20, 30}};
    std::vector<std::string> args{"-q", "-j", "4"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = "big" + std::to_string(i) + ".bmp";
        writeFile(dir + "/" + name, runLengthBmp(colours[i][0], colours[i][1], colours[i][2]));
        args.push_back(name);
    }
    const RunResult run = runProgram(dir, args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    RecordProperty("peak_kib", std::to_string(run.peakKiB));
    // The budget, 1.5 GiB, and the program's own code and tables.
    EXPECT_LT(run.peakKiB, 1536L * 1024 + 48 * 1024) << "peak " << run.peakKiB << " KiB";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::string output = dir + "/big" + std::to_string(i) + ".img";
        std::FILE* file = std::fopen(output.c_str(), "rb");
        ASSERT_TRUE(file);
        std::vector<std::uint8_t> chunk(3 * 4096);
        std::uint8_t header[4];
        ASSERT_EQ(std::fread(header, 1, 4, file), 4u);
        EXPECT_EQ(header[0] << 8 | header[1], int(kSide));
        EXPECT_EQ(header[2] << 8 | header[3], int(kSide));
        std::uint64_t pixels = 0;
        bool allOfItsColour = true;
        for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0;) {
            for (std::size_t at = 0; at + 2 < got; at += 3)
                allOfItsColour &= chunk[at] == colours[i][0] && chunk[at + 1] == colours[i][1] && chunk[at + 2] == colours[i][2];
            pixels += got / 3;
        }
        std::fclose(file);
        EXPECT_EQ(pixels, std::uint64_t(kSide) * kSide);
        EXPECT_TRUE(allOfItsColour);
        fs::remove(output); // 675 MB each: the folder goes at the end too, but not all four at once
    }
}
