// The commands for scripts, run as the built program: --render, --to-png,
// --measure and --info.
#include "support/TestSupport.h"

#include "gfx/GfxBitmap.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"
#include "gfx/RawImageFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::decodeFile;
using testsupport::fixturePath;
using testsupport::readFile;

namespace {

// An exitCode of -1 means that the program could not be started; run() then returns with both
// texts empty.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string and no test failure, so callers compare the
// result with the text they expect.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test works in a folder of its own, removed when it ends.
class ScriptCommands : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep tests that run at the same time apart. Whatever
        // an earlier process with the same id left behind is deleted first.
        m_root = fs::temp_directory_path() /
                 ("trelvane-script-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "work");
        // The work folder is one level below m_root because run() puts stdout.txt and stderr.txt
        // in m_root. Tests that count the files in m_dir therefore do not see them.
        m_dir = (m_root / "work").string();
    }
    void TearDown() override { fs::remove_all(m_root); }

    // For the test's own file access. Arguments to the program can use bare names instead, since
    // run() starts it inside m_dir.
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // Runs the program in the work folder; extraEnvironment is added to the test's own.
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment = {}) const
    {
        const std::string program = TRELVANE_PROGRAM;
        // Output goes to files and not through pipes, so a child that prints a lot, as under
        // LD_DEBUG, cannot block while this process waits for it to end.
        const std::string outPath = (m_root / "stdout.txt").string(), errPath = (m_root / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions are carried out in the child in the order added: both outputs are opened
        // first, then the folder changes. This process keeps its own current folder.
        posix_spawn_file_actions_addchdir_np(&actions, m_dir.c_str());
        // The array holds pointers into program and args, not copies, so those strings must stay
        // unchanged until posix_spawn has returned. The call wants a null pointer as the last
        // entry.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> env;
        // DISPLAY is left out so that every command here has to work without an X display. The
        // comparison is with the start of the entry, so WAYLAND_DISPLAY is passed on.
        for (char** variable = environ; *variable; ++variable)
            if (std::string_view(*variable).substr(0, 8) != "DISPLAY=")
                env.push_back(*variable);
        for (const std::string& variable : extraEnvironment)
            env.push_back(const_cast<char*>(variable.c_str()));
        env.push_back(nullptr);
        pid_t pid;
        RunResult result;
        // posix_spawn returns the error number itself and does not report through errno, so any
        // result other than 0 is a failure to start.
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) {
            ADD_FAILURE() << "cannot start " << program;
            return result;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        // The outputs are read only after the child has ended; before that they could be
        // incomplete.
        waitpid(pid, &status, 0);
        // A child ended by a signal gives 128 plus the signal's number, as in a shell: signal 11
        // becomes 139. A crash thus cannot pass for the exit codes 1 and 2 the tests expect.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = slurp(outPath);
        result.err = slurp(errPath);
        return result;
    }

    // The work folder as a string without a trailing slash; path() adds the separator.
    std::string m_dir;

private:
    fs::path m_root;
};

GfxBitmapPtr filled(int width, int height, GfxColor colour)
{
    return GfxBitmapPtr(GfxCreateBitmap(width, height, colour));
}

void writeRaw(const std::string& file, const GfxBitmapPtr& bitmap)
{
    EXPECT_EQ(GfxWriteRawImage(file, bitmap.get()), std::nullopt);
}

// A glyph strip 3 rows high on a white background: one run of each colour,
// as wide as given, with a background column before and after each.
GfxBitmapPtr strip(const std::vector<std::pair<int, GfxColor>>& runs)
{
    // One leading background column, then each run and the column after it: runs of 10, 20 and 30
    // give 1 + 11 + 21 + 31 = 64.
    int width = 1;
    for (const auto& run : runs)
        width += run.first + 1;
    GfxBitmapPtr bitmap = filled(width, 3, GfxRgb(255, 255, 255));
    int x = 1;
    for (const auto& [runWidth, colour] : runs) {
        for (int i = 0; i < runWidth; ++i, ++x)
            for (int y = 0; y < 3; ++y)
                GfxSetPixel(bitmap.get(), x, y, colour);
        // Steps over the background column after the run. For wideStrip() the runs start at
        // columns 1, 12 and 33. Without the gap, nothing but the colour would separate
        // neighbouring runs.
        ++x;
    }
    return bitmap;
}

// Runs 10, 20 and 30 wide for "ABC": mean 22, blank 11, gap 2, widest 30.
GfxBitmapPtr wideStrip()
{
    return strip({{10, GfxRgb(200, 0, 0)}, {20, GfxRgb(0, 200, 0)}, {30, GfxRgb(0, 0, 200)}});
}

GfxColor pixelOf(const testsupport::Picture& picture, int x, int y)
{
    // The decoded picture holds a pixel as 0xRRGGBB. Rebuilding it with GfxRgb lets tests compare
    // colours without knowing how GfxColor orders its bytes.
    const std::uint32_t word = picture.at(std::uint32_t(x), std::uint32_t(y));
    return GfxRgb((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
}

} // namespace

// A backdrop, a keyed sprite over it, a picture cut at the screen's corner
// and a line of text: hand-checked pixels of the screen written.
TEST_F(ScriptCommands, RenderDrawsInOrderWithKeyClippingAndText)
{
    // The backdrop has exactly the screen's size, so any pixel that nothing else covers has a
    // known colour.
    GfxBitmapPtr backdrop = filled(720, 576, GfxRgb(10, 20, 30));
    writeRaw(path("backdrop.img"), backdrop);
    // The sprite's top-left colour (magenta) is its key: only its centre pixel shows.
    GfxBitmapPtr sprite = filled(3, 3, GfxRgb(255, 0, 255));
    GfxSetPixel(sprite.get(), 1, 1, GfxRgb(1, 2, 3));
    writeRaw(path("sprite.img"), sprite);
    GfxBitmapPtr corner = filled(4, 4, GfxRgb(9, 9, 9));
    // The odd pixel at (2, 2) shows which part of the picture was kept. Placed at (-2, -2) it
    // lands on (0, 0); placed at (718, 574) it would land on (720, 576), off the screen.
    GfxSetPixel(corner.get(), 2, 2, GfxRgb(7, 7, 7));
    writeRaw(path("corner.img"), corner);
    writeRaw(path("font.fnt"), wideStrip());

    // Both options apply to the next item only: corner.img shows its own top-left colour although
    // the sprite before it was keyed, and the text starts at (10, 10) and not at the last --at.
    // The negative position is joined with "=" because it begins with a dash.
    const RunResult result = run({"--render", "screen.png", "backdrop.img", "--at", "100,50", "--key", "sprite.img",
                                  "--at=-2,-2", "corner.img", "--at", "718,574", "corner.img", "--font", "font.fnt",
                                  "--charset", "ABC", "--text", "AB C"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const testsupport::DecodeResult decoded = decodeFile(path("screen.png"));
    // Stops here when decoding failed, since the next line dereferences the picture.
    ASSERT_TRUE(decoded.picture) << decoded.error.message;
    const testsupport::Picture& screen = *decoded.picture;
    ASSERT_EQ(screen.width, 720u);
    ASSERT_EQ(screen.height, 576u);

    const GfxColor back = GfxRgb(10, 20, 30), white = GfxRgb(255, 255, 255);
    struct Expected {
        int x, y;
        GfxColor colour;
        const char* what;
    };
    // In columns: A covers 10 to 19, B 22 to 41, the blank 44 to 54 and C 57 to 86, with two gap
    // columns after each. Gaps and blank are expected in the font's white, so text covers the
    // backdrop across its whole cell.
    const Expected cases[] = {
        {100, 50, back, "a keyed pixel of the sprite leaves the backdrop"},
        {101, 51, GfxRgb(1, 2, 3), "the sprite's other pixel is drawn"},
        {0, 0, GfxRgb(7, 7, 7), "at (-2, -2) the corner picture's pixel (2, 2) lands on (0, 0)"},
        {1, 1, GfxRgb(9, 9, 9), "and the rest of it follows"},
        {2, 2, back, "nothing beyond its edge"},
        {718, 574, GfxRgb(9, 9, 9), "a picture across the far corner is cut there"},
        {719, 575, GfxRgb(9, 9, 9), "its last visible pixel"},
        // Text at (10, 10): "A" 10 wide, gap 2, "B" 20 wide, gap 2, the
        // blank 11 wide, gap 2, "C" 30 wide, gap 2: 79 pixels in all.
        {10, 10, GfxRgb(200, 0, 0), "A's first column"},
        {19, 12, GfxRgb(200, 0, 0), "A's last column, last row"},
        {20, 10, white, "the gap after A"},
        {22, 10, GfxRgb(0, 200, 0), "B after A and its gap"},
        {44, 11, white, "the blank glyph"},
        {57, 10, GfxRgb(0, 0, 200), "C after the blank and its gap"},
        {88, 10, white, "C's gap, the text's last column"},
        {89, 10, back, "nothing after the text"},
        {10, 13, back, "nothing below the font's three rows"},
    };
    for (const Expected& c : cases)
        EXPECT_EQ(pixelOf(screen, c.x, c.y), c.colour) << c.what << " at (" << c.x << ", " << c.y << ")";
}

// The screen needs no display and loads no Qt (the dynamic loader lists every
// library it loads, the window module's included).
TEST_F(ScriptCommands, RenderRunsWithoutDisplayOrQt)
{
    writeRaw(path("picture.img"), filled(5, 5, GfxRgb(1, 2, 3)));
    // LD_DEBUG=files makes the loader write its report to stderr, which is why stderr is searched
    // here and not expected to be empty.
    const RunResult result = run({"--render", "screen.png", "picture.img"}, {"LD_DEBUG=files", "WAYLAND_DISPLAY="});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Shows that the loader's report is there at all. With an empty report the two checks below
    // would pass without proving anything.
    EXPECT_NE(result.err.find("calling init"), std::string::npos) << "LD_DEBUG printed nothing";
    EXPECT_EQ(result.err.find("libQt"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("trelvane_window"), std::string::npos);
}

// A file that cannot be drawn and faulty options: one line each, and an
// existing output left as it was.
TEST_F(ScriptCommands, RenderFailuresLeaveTheOutputAlone)
{
    writeRaw(path("picture.img"), filled(5, 5, GfxRgb(1, 2, 3)));
    // Not a valid PNG, but a marker: if the text is still "old" after a run, the program neither
    // replaced nor truncated the file.
    std::ofstream(path("screen.png")) << "old";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Exit code 1 stands for a file that cannot be read, 2 for a faulty command line. In the first
    // case picture.img can be drawn and only the second file fails, so one good picture must not
    // lead to an output either.
    const Case cases[] = {
        {{"--render", "screen.png", "picture.img", "missing.img"}, 1,
         "TrelvaneImageTool: missing.img: cannot open: No such file or directory\n"},
        {{"--render", "screen.png", "--at", "1;2", "picture.img"}, 2,
         "TrelvaneImageTool: option --at needs a position X,Y of whole numbers, not \"1;2\"\n"},
        {{"--render", "screen.png", "--text", "x"}, 2, "TrelvaneImageTool: option --text needs a --font before it\n"},
        {{"--render", "screen.png", "picture.img", "--key"}, 2,
         "TrelvaneImageTool: options --at and --key must come before the file or --text they apply to\n"},
        {{"picture.img", "--render", "screen.png"}, 2, "TrelvaneImageTool: --render must be the first argument\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[3];
        EXPECT_EQ(result.err, c.message);
        EXPECT_EQ(slurp(path("screen.png")), "old");
    }
    EXPECT_EQ(fs::directory_iterator(m_dir) == fs::directory_iterator(), false);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir))
        ++files;
    // The two are picture.img and screen.png. The count is taken after all the failing runs, so a
    // leftover from any of them would show.
    EXPECT_EQ(files, 2) << "no temporary file left";
}

// Raw images back to PNG and converted again give the same bytes: the
// sample pictures and the preview's assets.
TEST_F(ScriptCommands, ToPngRoundTripIsExact)
{
    const std::vector<std::string> sources{
        std::string(TRELVANE_SOURCE_DIR "/res/samples/dusk.png"), std::string(TRELVANE_SOURCE_DIR "/res/samples/plasma.jpg"),
        std::string(TRELVANE_SOURCE_DIR "/res/samples/tiles.bmp"), std::string(TRELVANE_SOURCE_DIR "/res/preview/font.png"),
        std::string(TRELVANE_SOURCE_DIR "/res/preview/dunmerrow.png"),
        std::string(TRELVANE_SOURCE_DIR "/res/preview/tavro.png")};
    fs::create_directories(path("first"));
    fs::create_directories(path("png"));
    fs::create_directories(path("second"));
    // Three command lines are built side by side, each taking the files the one before it writes:
    // plasma.jpg becomes first/plasma.img, then png/plasma.png, then second/plasma.img.
    std::vector<std::string> convert{"-q", "-o", "first"}, toPng{"--to-png", "-o", "png"}, again{"-q", "-o", "second"};
    for (const std::string& source : sources) {
        // All sources share the same output folders and are told apart by stem alone, so a source
        // added here needs a stem not yet in the list.
        const std::string stem = fs::path(source).stem().string();
        convert.push_back(source);
        toPng.push_back("first/" + stem + ".img");
        again.push_back("png/" + stem + ".png");
    }
    // The order matters, as each run reads the previous run's output. A failed run ends the test
    // at once, before missing files cause misleading errors.
    ASSERT_EQ(run(convert).exitCode, 0);
    const RunResult toPngRun = run(toPng);
    ASSERT_EQ(toPngRun.exitCode, 0) << toPngRun.err;
    ASSERT_EQ(run(again).exitCode, 0);
    for (const std::string& source : sources) {
        const std::string stem = fs::path(source).stem().string();
        // The comparison starts at the first raw image and not at the source, so the loss in a
        // JPEG source plays no part: only the way to PNG and back has to be exact.
        EXPECT_EQ(readFile(path("first/" + stem + ".img")), readFile(path("second/" + stem + ".img"))) << stem;
    }
}

// Refused: a PNG of that name beside the file (the user's own picture), a
// size that does not match the header, a name that is not a raw image's.
TEST_F(ScriptCommands, ToPngRefusesWithOneLineAndReplacesNothing)
{
    writeRaw(path("photo.img"), filled(2, 2, GfxRgb(1, 2, 3)));
    std::ofstream(path("photo.png")) << "mine";
    // The length 7 is given because the text starts with a zero byte and would otherwise be empty.
    // The header says 2x2, which needs 4 + 2 * 2 * 3 = 16 bytes.
    std::ofstream(path("short.img")) << std::string("\0\2\0\2abc", 7);
    std::ofstream(path("picture.jpg")) << "jpeg";
    writeRaw(path("fine.fnt"), filled(3, 1, GfxRgb(4, 5, 6)));
    fs::copy_file(fixturePath("raw/zero-by-five.img"), path("empty.img"));
    // The one good file comes last, so its PNG shows that the run carries on after four refusals,
    // while the exit code still reports them.
    const RunResult result = run({"--to-png", "photo.img", "short.img", "picture.jpg", "empty.img", "fine.fnt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "TrelvaneImageTool: photo.png: exists already; not replaced (choose another folder with -o DIR)\n"
              "TrelvaneImageTool: short.img: not a raw image: its header says 2x2 pixels, 16 bytes, but the file has 7\n"
              "TrelvaneImageTool: picture.jpg: not a raw image (the name does not end in .img or .fnt)\n"
              "TrelvaneImageTool: empty.img: 0x5 pixels: a PNG file cannot hold a picture without pixels\n");
    EXPECT_FALSE(fs::exists(path("empty.png")));
    EXPECT_EQ(slurp(path("photo.png")), "mine");
    EXPECT_FALSE(fs::exists(path("short.png")));
    const testsupport::DecodeResult fine = decodeFile(path("fine.png"));
    ASSERT_TRUE(fine.picture);
    // The last pixel of the row, with red in the highest byte: GfxRgb(4, 5, 6) reads back as
    // 0x040506.
    EXPECT_EQ(fine.picture->at(2, 0), 0x040506u);
}

// Widths against the test font, worked out by hand: "A" 10, "B" 20, "C" 30,
// the blank 11, a gap of 2 after each; the fixed pitch is 30 + 2 a byte.
TEST_F(ScriptCommands, MeasurePrintsWidthsAndReportsWhatDoesNotFit)
{
    writeRaw(path("font.fnt"), wideStrip());
    std::ofstream(path("strings.txt")) << "A\nAB C\n\nCCC\r\nAé\n";
    const RunResult result = run({"--measure", "font.fnt", "--charset", "ABC", "--max-width", "70", "strings.txt",
                                  "--text", "BB"});
    EXPECT_EQ(result.exitCode, 1);
    // Each line is width, height and text. "AB C" is 12 + 22 + 13 + 32 = 79. The missing é adds
    // only a gap, 12 + 2 = 14. Strings that are reported on stderr are still listed here.
    EXPECT_EQ(result.out, "12 3  A\n"
                          "79 3  AB C\n"
                          "96 3  CCC\n"
                          "14 3  Aé\n"
                          "44 3  BB\n");
    // "Aé" is well under the limit of 70 and is reported for its missing character alone. Either
    // kind of finding makes the exit code 1.
    EXPECT_EQ(result.err, "strings.txt:2: \"AB C\" is 79 pixels wide, more than 70\n"
                          "strings.txt:4: \"CCC\" is 96 pixels wide, more than 70\n"
                          "strings.txt:5: \"é\" is not in the font\n");

    const RunResult fixed = run({"--measure", "font.fnt", "--charset", "ABC", "--fixed-pitch", "--text", "AB C"});
    EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
    GfxBitmapPtr bitmap = wideStrip();
    GfxFontPtr font(GfxCreateFont(bitmap.get(), "ABC"));
    // Ties the command to the library's own measurement; the next check then fixes the value
    // itself at 4 * 32 = 128, so the two cannot drift together.
    EXPECT_EQ(fixed.out, std::to_string(GfxTextWidth(font.get(), "AB C")) + " 3  AB C\n");
    EXPECT_EQ(GfxTextWidth(font.get(), "AB C"), 4 * 32);
}

// A catalogue: each shown string (the msgstr; the msgid where the entry is
// fuzzy or untranslated), with the one too wide reported by file and line.
TEST_F(ScriptCommands, MeasureReadsTranslationCatalogues)
{
    writeRaw(path("font.fnt"), wideStrip());
    // Copied into the work folder so that the message below starts with the bare file name and not
    // with a path that depends on the machine.
    fs::copy_file(fixturePath("app/too-wide.po"), path("too-wide.po"));
    const RunResult result = run({"--measure", "font.fnt", "--charset", "ABC", "--max-width", "60", "too-wide.po"});
    EXPECT_EQ(result.exitCode, 1);
    // AB is 12 + 22, C is 32, BAC is 22 + 12 + 32 and AA is 12 + 12. Only BAC, at 66, is over the
    // limit of 60.
    EXPECT_EQ(result.out, "34 3  AB\n"
                          "32 3  C\n"
                          "66 3  BAC\n"
                          "24 3  AA\n");
    EXPECT_EQ(result.err, "too-wide.po:14: \"BAC\" is 66 pixels wide, more than 60\n");
}

// Every fixture the decoders read: --info names the size they decode.
TEST_F(ScriptCommands, InfoGivesTheDecodedSizeOfEveryFixture)
{
    std::vector<std::string> args{"--info"};
    std::map<std::string, std::string> expected; // name -> "WxH"
    // Only the folders below the fixture root are searched; files lying directly in it are
    // skipped.
    for (const auto& folder : fs::directory_iterator(fixturePath(""))) {
        if (!folder.is_directory())
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            if (!entry.is_regular_file())
                continue;
            const std::string file = entry.path().string();
            const testsupport::DecodeResult decoded = decodeFile(file);
            // Fixtures that do not decode are left out, since one of them could turn the exit code
            // expected below into a failure.
            if (!decoded.picture)
                continue;
            // The key is the path exactly as passed to the program, because --info repeats it at
            // the start of its line.
            expected[file] = std::to_string(decoded.picture->width) + "x" + std::to_string(decoded.picture->height);
            args.push_back(file);
        }
    }
    // Guards against a wrong or nearly empty fixture folder, with which the comparisons below
    // would prove little.
    ASSERT_GT(expected.size(), 100u);
    const RunResult result = run(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::istringstream lines(result.out);
    std::string line;
    std::size_t seen = 0;
    while (std::getline(lines, line)) {
        // The first ": " ends the name, so no fixture's path may contain that pair of characters.
        const std::size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        const std::string name = line.substr(0, colon);
        // Checked before the lookup below, because operator[] on a map would add an empty entry
        // for an unknown name and change the final count.
        ASSERT_TRUE(expected.count(name)) << line;
        std::istringstream fields(line.substr(colon + 2));
        std::string format, size;
        fields >> format >> size;
        // The size is followed by a comma when details come after it: "37x29," has to become
        // "37x29".
        if (!size.empty() && size.back() == ',')
            size.pop_back();
        EXPECT_EQ(size, expected[name]) << line;
        ++seen;
    }
    // The loop checks only the lines that were printed; the count shows a fixture for which --info
    // printed none.
    EXPECT_EQ(seen, expected.size());
}

// What converting drops or changes, named for the fixtures that show it.
TEST_F(ScriptCommands, InfoNamesWhatConvertingLoses)
{
    // Only the width goes past the 720x576 screen, so the part that shows is 720 wide and keeps
    // all 10 rows.
    writeRaw(path("wide.img"), filled(800, 10, 0));
    std::ofstream(path("cut.img")) << std::string("\0\2\0\2abc", 7);
    struct Case {
        std::string file;
        std::string line;
    };
    // A line gives format, size and sample type, then one part for each thing converting changes.
    // Orientation depends on the format: the TIFF's is applied, the JPEG's is not, so its 37x29 is
    // the size as stored.
    const Case cases[] = {
        {fixturePath("png/rgba16.png"),
         "PNG 37x29, 16-bit RGB, 16-bit samples (rounded to 8 bits), alpha (dropped)"},
        {fixturePath("png/palette-trns.png"), "PNG 37x29, 8-bit palette of 121 colours, alpha (dropped)"},
        {fixturePath("jpeg/cmyk.jpg"), "JPEG 37x29, 8-bit CMYK, CMYK (converted to RGB)"},
        {fixturePath("gif/animated.gif"), "GIF 23x17, 8-bit palette of 256 colours, 2 frames (all but the first ignored)"},
        {fixturePath("tiff/orientation-bottom-left.tif"), "TIFF 23x17, 8-bit RGB, orientation 4 (applied)"},
        {fixturePath("tiff/cmyk16.tif"),
         "TIFF 23x17, 16-bit CMYK, 16-bit samples (rounded to 8 bits), CMYK (converted to RGB)"},
        {fixturePath("wmf/text.wmf"), "WMF 200x60, metafile frame drawn at 96 dpi"},
        {fixturePath("emf/shapes.emf"), "EMF 96x72, metafile frame drawn at 96 dpi"},
        {fixturePath("jpeg/exif-orientation-6.jpg"), "JPEG 37x29, 8-bit RGB, orientation 6 (not applied: read as stored)"},
        {fixturePath("tga/rgb32-rle.tga"), "TGA 23x17, 8-bit RGB, alpha (dropped)"},
        // Indices wider than 8 bits are not samples: nothing is rounded.
        {fixturePath("tga/index16.tga"), "TGA 23x17, 16-bit palette of 177 colours"},
        {fixturePath("pcx/rgba32.pcx"), "PCX 23x17, 8-bit RGB, alpha (dropped)"},
        {fixturePath("wbmp/odd-width.wbmp"), "WBMP 23x17, 1-bit bilevel"},
        {fixturePath("pnm/p6-raw-4095.ppm"), "PNM 23x17, 12-bit RGB, 12-bit samples (rounded to 8 bits)"},
        {fixturePath("sun/index8-old.ras"), "SUN 23x17, 8-bit palette of 178 colours"},
        {fixturePath("pgx/s12-lm.pgx"),
         "PGX 23x17, 12-bit grey, 12-bit samples (rounded to 8 bits), signed samples (moved up by half their range)"},
        {fixturePath("ico/two-images.ico"), "ICO 23x17, 8-bit palette, alpha (dropped), 2 frames (all but the first ignored)"},
        {fixturePath("mif/inline-rgb.mif"), "MIF 23x17, 8-bit RGB"},
        {fixturePath("jp2/cmyk.jp2"), "JP2 45x35, 8-bit CMYK, CMYK (converted to RGB)"},
        {fixturePath("jp2/sycc.jp2"), "JP2 45x35, 8-bit YCbCr, YCbCr (converted to RGB)"},
        {fixturePath("jp2/rgba.jp2"), "JP2 45x35, 8-bit RGB, alpha (dropped)"},
        {fixturePath("jp2/palette.jp2"), "JP2 45x35, 8-bit palette of 256 colours"},
        {"wide.img", "raw 800x10, 8-bit RGB, larger than the 720x576 screen (its top-left 720x10 shows)"},
    };
    // All files go through a single run, and its whole output is compared, so the order of the
    // lines has to follow the order of the arguments.
    std::vector<std::string> args{"--info"};
    std::string expected;
    for (const Case& c : cases) {
        args.push_back(c.file);
        expected += c.file + ": " + c.line + "\n";
    }
    const RunResult result = run(args);
    // Losses are information and not errors: the exit code stays 0 even though nearly every line
    // names one.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);

    // The broken file gets no JSON object, only its line on stderr and exit code 1, so stdout
    // holds nothing but objects for files that could be read.
    const RunResult json = run({"--info", "--json", "wide.img", "cut.img"});
    EXPECT_EQ(json.exitCode, 1);
    // "details" repeats the parts that follow the size in the plain line, while the fields before
    // it give the same facts one by one.
    EXPECT_EQ(json.out, "{\"file\":\"wide.img\",\"format\":\"raw\",\"width\":800,\"height\":10,\"colour\":\"RGB\","
                        "\"bitsPerSample\":8,\"signedSamples\":false,\"paletteColours\":0,\"alpha\":false,\"frames\":1,\"moreFrames\":false,"
                        "\"orientation\":0,\"orientationApplied\":false,\"metafileFrame\":false,"
                        "\"largerThanScreen\":true,\"details\":[\"8-bit RGB\",\"larger than the 720x576 screen (its "
                        "top-left 720x10 shows)\"]}\n");
    EXPECT_EQ(json.err, "TrelvaneImageTool: cut.img: not a raw image: its header says 2x2 pixels, 16 bytes, but the "
                        "file has 7\n");
}
