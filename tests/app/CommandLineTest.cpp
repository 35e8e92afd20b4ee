/*
 * Checks how a command line becomes files, flags, option values and errors, and how an output name
 * is derived from an input name. The parsing tests are tables: a row's arguments go through parse,
 * which builds an argv and returns the filled info object, and the row's expected values are
 * compared with that object's members. labelOf turns the same arguments into the text shown when a
 * check fails. The output name tests call OutputFileName directly and need neither helper.
 */
#include "app/ImageToolCommandLineInfo.h"
#include "app/OutputName.h"

#include <gtest/gtest.h>

namespace {

// Rows fill the members by position: {{"--version"}, {}, false, false, true} reaches version as
// the fifth value. A member inserted before the end would shift the values of the existing rows.
struct ParseCase {
    std::vector<const char*> args; // after the program's name
    std::vector<std::string> files;
    bool font;
    bool help = false;
    bool version = false;
};

// Puts a program name at argv[0] and includes it in the count, as main would receive it. The row
// without arguments expects no files, so that name must not turn up in m_fileNames.
CImageToolCommandLineInfo parse(const std::vector<const char*>& args)
{
    std::vector<const char*> argv{"TrelvaneImageTool"};
    argv.insert(argv.end(), args.begin(), args.end());
    CImageToolCommandLineInfo info;
    // Unlike main's argv, this one has no null pointer after its last entry, so the count alone
    // tells the parser where to stop.
    ParseCommandLine(info, int(argv.size()), argv.data());
    return info;
}

// The arguments are copied into strings first because the test library prints a const char* with
// its address, which would clutter the label.
std::string labelOf(const std::vector<const char*>& args)
{
    return testing::PrintToString(std::vector<std::string>(args.begin(), args.end()));
}

} // namespace

// Several rows depend on the order in which the rules apply. In {"-font", "--", "/font"} the first
// word sets the flag, "--" ends the flags, and "/font" is then kept as a file name.
TEST(CommandLine, ArgumentsToFilesAndFlags)
{
    const ParseCase cases[] = {
        {{}, {}, false},
        {{"/font"}, {}, true},
        {{"a.png", "b.jpg"}, {"a.png", "b.jpg"}, false},
        {{"/font", "x.bmp"}, {"x.bmp"}, true},
        {{"x.bmp", "-FONT"}, {"x.bmp"}, true},
        {{"x.bmp", "/Font"}, {"x.bmp"}, true},
        {{"/font", "a.bmp", "b.bmp"}, {"a.bmp", "b.bmp"}, true},
        // Other flags do nothing.
        {{"/fonts", "x.bmp"}, {"/fonts", "x.bmp"}, false}, // a path on POSIX
        {{"-fonts", "-font=1", "-p", "-dde", "x.bmp"}, {"x.bmp"}, false},
        // A lone "-" names standard input.
        {{"-", "x.bmp"}, {"-", "x.bmp"}, false},
        // On POSIX a leading '/' is an absolute path; only the word /font is the flag.
        {{"/pics/a.png", "/FONT"}, {"/pics/a.png"}, true},
        {{"/p", "/dde"}, {"/p", "/dde"}, false},
        // A name beginning with '-' is a flag unless "--" came first.
        {{"-pic.png"}, {}, false},
        {{"--", "-pic.png", "-font", "--"}, {"-pic.png", "-font", "--"}, false},
        {{"-font", "--", "/font"}, {"/font"}, true},
        {{"--help", "a.png"}, {"a.png"}, false, true},
        {{"-h"}, {}, false, true},
        {{"--version"}, {}, false, false, true},
        {{"--", "--help"}, {"--help"}, false},
        {{"-q", "a.png", "--quiet"}, {"a.png"}, false},
    };
    // All rows share the same check lines, so a failure is traced to its row by the label. EXPECT
    // rather than ASSERT lets the remaining rows run after a failure.
    for (const ParseCase& c : cases) {
        CImageToolCommandLineInfo info = parse(c.args);
        std::string label = labelOf(c.args);
        EXPECT_EQ(info.m_fileNames, c.files) << label;
        EXPECT_EQ(info.m_bFont, c.font) << label;
        EXPECT_EQ(info.m_bShowHelp, c.help) << label;
        EXPECT_EQ(info.m_bShowVersion, c.version) << label;
    }
}

// The options that take a value, and what each argument list means.
TEST(CommandLine, OptionsWithValues)
{
    const struct {
        std::vector<const char*> args;
        std::vector<std::string> files;
        // An option takes its value before that word is looked at as a flag. In {"-o", "--",
        // "-b.png"} the folder becomes "--", so the flags have not ended and "-b.png" is an
        // unknown flag, not a file.
        std::string outputDir;
        std::string depfile;
        // Compared whole, so the wording counts, and so does the spelling used: -o and
        // --output-dir set the same member but are named as typed. A fault does not lose the
        // files: "--output-dir=" followed by "a.png" still yields a.png.
        std::string usageError;
        // An unknown flag takes no value with it: after "--output" the word "out" becomes a file
        // name. "-o=out" stays one unknown flag and leaves the output folder unset.
        std::vector<std::string> unknown = {};
        // The trailing values are font, quiet, view and charset in that order, so a row ending in
        // {}, true, true expects font and quiet but no viewer.
        bool font = false;
        bool quiet = false;
        bool view = false;
        std::string charset = "";
    } cases[] = {
        // The viewer: its files, and the characters its fonts are cut for.
        {{"--view", "a.png", "b.fnt"}, {"a.png", "b.fnt"}, "", "", "", {}, false, false, true},
        {{"a.png", "--view", "-font", "--charset", "AB C"}, {"a.png"}, "", "", "", {}, true, false, true, "AB C"},
        {{"--charset=0123", "--view", "--", "--view"}, {"--view"}, "", "", "", {}, false, false, true, "0123"},
        {{"--view", "a.png", "--charset"}, {"a.png"}, "", "", "option --charset needs a value", {}, false, false, true},
        {{"-view", "--views"}, {}, "", "", "", {"-view", "--views"}},
        {{"-o", "out", "a.png"}, {"a.png"}, "out", "", ""},
        {{"a.png", "--output-dir", "out"}, {"a.png"}, "out", "", ""},
        {{"--output-dir=out", "a.png"}, {"a.png"}, "out", "", ""},
        {{"--depfile", "deps.d", "a.png"}, {"a.png"}, "", "deps.d", ""},
        {{"--depfile=deps.d", "-o", "out", "a.png"}, {"a.png"}, "out", "deps.d", ""},
        // The value is taken whole, even when it looks like a flag or is "--".
        {{"-o", "-font", "a.png"}, {"a.png"}, "-font", "", ""},
        {{"-o", "--", "-b.png"}, {}, "--", "", "", {"-b.png"}},
        {{"-o", "/font", "a.png"}, {"a.png"}, "/font", "", ""},
        {{"--output-dir=--depfile", "a.png"}, {"a.png"}, "--depfile", "", ""},
        // After "--" options are file names.
        {{"--", "-o", "out"}, {"-o", "out"}, "", "", ""},
        {{"-o", "out", "--", "--depfile", "d"}, {"--depfile", "d"}, "out", "", ""},
        // The font flag in both forms beside the new options.
        {{"/font", "-o", "out", "a.png"}, {"a.png"}, "out", "", "", {}, true},
        {{"-o", "out", "-FONT", "-q", "a.png"}, {"a.png"}, "out", "", "", {}, true, true},
        // Repeated: the last one counts.
        {{"-o", "one", "--output-dir", "two", "a.png", "--output-dir=three"}, {"a.png"}, "three", "", ""},
        {{"--depfile", "one", "--depfile=two", "a.png", "-q", "--quiet"}, {"a.png"}, "", "two", "", {}, false, true},
        // Missing values.
        {{"a.png", "-o"}, {"a.png"}, "", "", "option -o needs a value"},
        {{"a.png", "--output-dir"}, {"a.png"}, "", "", "option --output-dir needs a value"},
        {{"a.png", "--depfile"}, {"a.png"}, "", "", "option --depfile needs a value"},
        {{"--output-dir=", "a.png"}, {"a.png"}, "", "", "option --output-dir needs a value"},
        {{"--depfile=", "a.png"}, {"a.png"}, "", "", "option --depfile needs a value"},
        {{"-o", "", "a.png"}, {"a.png"}, "", "", "option -o needs a value"},
        // The first fault is the one reported.
        {{"--depfile=", "-o"}, {}, "", "", "option --depfile needs a value"},
        // Near misses are unknown flags, kept in order as typed, and ignored.
        {{"-fnot", "--output", "out", "-o=out", "--Output-dir=x", "-O", "a.png"},
         {"out", "a.png"}, "", "", "", {"-fnot", "--output", "-o=out", "--Output-dir=x", "-O"}},
        {{"--depfile-x", "--quiet=1", "-quiet", "--q"}, {}, "", "", "", {"--depfile-x", "--quiet=1", "-quiet", "--q"}},
    };
    // Every member is checked for every row, so an option that also disturbs a field it has
    // nothing to do with is caught.
    for (const auto& c : cases) {
        CImageToolCommandLineInfo info = parse(c.args);
        const std::string label = labelOf(c.args);
        EXPECT_EQ(info.m_fileNames, c.files) << label;
        EXPECT_EQ(info.m_outputDir, c.outputDir) << label;
        EXPECT_EQ(info.m_depfile, c.depfile) << label;
        EXPECT_EQ(info.m_usageError, c.usageError) << label;
        EXPECT_EQ(info.m_unknownFlags, c.unknown) << label;
        EXPECT_EQ(info.m_bFont, c.font) << label;
        EXPECT_EQ(info.m_bQuiet, c.quiet) << label;
        EXPECT_EQ(info.m_bView, c.view) << label;
        EXPECT_EQ(info.m_charset, c.charset) << label;
    }
}

// "-" is standard input; lists of names keep their place among the names;
// only the options a conversion alone uses mark the command line as one.
TEST(CommandLine, StandardInputAndLists)
{
    using List = CImageToolCommandLineInfo::FileList;
    const struct {
        std::vector<const char*> args;
        std::vector<std::string> files;
        // The position is the number of file names that came before the list. In the row with
        // three lists, "one" follows a.png and gets 1; "two" and "-" both follow b.png and get 2,
        // their order in the vector keeping them apart.
        std::vector<std::pair<std::size_t, std::string>> lists;
        bool nul;
        // The font, view and charset options leave this false, as do plain names and "-"; quiet,
        // null, output folder, dependency file and jobs each set it, even with no file given.
        bool conversionOption;
    } cases[] = {
        {{"-"}, {"-"}, {}, false, false},
        {{"--", "-", "@x"}, {"-", "@x"}, {}, false, false},
        {{"a.png", "@one", "b.png", "--files-from", "two", "--files-from=-", "c.png"},
         {"a.png", "b.png", "c.png"}, {{1, "one"}, {2, "two"}, {2, "-"}}, false, true},
        {{"--null", "@l"}, {}, {{0, "l"}}, true, true},
        {{"@"}, {"@"}, {}, false, false},
        {{"-font", "--view", "--charset", "x"}, {}, {}, false, false},
        {{"-q"}, {}, {}, false, true},
        {{"--null"}, {}, {}, true, true},
        {{"-o", "out"}, {}, {}, false, true},
        {{"--depfile=d"}, {}, {}, false, true},
        {{"--jobs", "2"}, {}, {}, false, true},
    };
    for (const auto& c : cases) {
        CImageToolCommandLineInfo info = parse(c.args);
        const std::string label = labelOf(c.args);
        EXPECT_EQ(info.m_fileNames, c.files) << label;
        // The lists are flattened into pairs, which can be compared and printed without asking
        // either of FileList.
        std::vector<std::pair<std::size_t, std::string>> lists;
        for (const List& list : info.m_fileLists)
            lists.emplace_back(list.position, list.file);
        EXPECT_EQ(lists, c.lists) << label;
        EXPECT_EQ(info.m_bNullSeparated, c.nul) << label;
        EXPECT_EQ(info.m_bConversionOption, c.conversionOption) << label;
        EXPECT_TRUE(info.m_unknownFlags.empty()) << label;
    }
}

// The number of files converted at once: 0 when not given (one per core).
TEST(CommandLine, Jobs)
{
    const struct {
        std::vector<const char*> args;
        // A refused number leaves 0, the same as no option at all, so only the message tells the
        // two apart. Both ends are tested: 256 is accepted, 0 and 257 are not.
        int jobs;
        // A missing value is reported under the spelling typed, as in "option -j needs a value",
        // but a bad number is reported under --jobs even when -j was used. The twenty-digit row
        // exceeds 64 bits and must be refused with its text unchanged, not wrapped into range.
        std::string usageError;
    } cases[] = {
        {{"a.png"}, 0, ""},
        {{"-j", "1", "a.png"}, 1, ""},
        {{"--jobs", "4", "a.png"}, 4, ""},
        {{"--jobs=3", "-j", "2", "a.png"}, 2, ""},
        {{"-j", "256", "a.png"}, 256, ""},
        {{"-j", "0", "a.png"}, 0, "option --jobs needs a number from 1 to 256, not \"0\""},
        {{"-j", "257", "a.png"}, 0, "option --jobs needs a number from 1 to 256, not \"257\""},
        {{"--jobs=-1", "a.png"}, 0, "option --jobs needs a number from 1 to 256, not \"-1\""},
        {{"-j", "2x", "a.png"}, 0, "option --jobs needs a number from 1 to 256, not \"2x\""},
        {{"-j", "99999999999999999999", "a.png"}, 0,
         "option --jobs needs a number from 1 to 256, not \"99999999999999999999\""},
        {{"a.png", "-j"}, 0, "option -j needs a value"},
        {{"--jobs=", "a.png"}, 0, "option --jobs needs a value"},
    };
    for (const auto& c : cases) {
        CImageToolCommandLineInfo info = parse(c.args);
        const std::string label = labelOf(c.args);
        EXPECT_EQ(info.m_jobs, c.jobs) << label;
        EXPECT_EQ(info.m_usageError, c.usageError) << label;
    }
}

// Only a dot in the last path component, and not at its start, begins an extension.
// "pics.old/photo" therefore gains ".img" after photo, ".hidden" keeps its whole name, and
// "photo.old.png" loses just ".png".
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
        {".hidden.png", false, ".hidden.img"},
        {"/abs/x.img", false, "/abs/x.img"},
        {"name.", false, "name.img"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputFileName(c.input, c.font), c.output) << c.input;
        // An empty folder must give the same name as leaving the argument out: the output stays
        // beside its input.
        EXPECT_EQ(OutputFileName(c.input, c.font, ""), c.output) << c.input;
    }
}

// With a folder, the input's own directories are dropped and just its last component is kept, so
// inputs from different directories can end up with one output name.
TEST(CommandLine, OutputNamesInAFolder)
{
    const struct {
        const char* input;
        // Trailing slashes are reduced to a single separator: "/tmp//" gives "/tmp/photo.old.img".
        // The root must survive this, so "/" gives "/photo.img" and not a relative name.
        const char* folder;
        const char* output;
    } cases[] = {
        {"photo.png", "out", "out/photo.img"},
        {"pics.old/photo", "out", "out/photo.img"},
        {"/abs/pics/.hidden", "out/", "out/.hidden.img"},
        {"a/b/photo.old.jpg", "/tmp//", "/tmp/photo.old.img"},
        {"photo.png", "/", "/photo.img"},
        {"x.png", ".", "./x.img"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputFileName(c.input, false, c.folder), c.output) << c.input << " in " << c.folder;
}
