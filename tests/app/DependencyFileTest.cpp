#include "app/DependencyFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

// A scratch folder removed when the test ends, pass or fail.
struct ScratchFolder {
    std::string path;
    explicit ScratchFolder(const std::string& name) : path(testsupport::makeTempDir(name)) {}
    ~ScratchFolder() { std::filesystem::remove_all(path); }
};

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(DependencyFile, PathsAsMakefileWords)
{
    const struct {
        const char* path;
        std::optional<std::string> word;
        WordRole role = WordRole::Prerequisite;
    } cases[] = {
        {"plain/name.png", "plain/name.png"},
        {"two words.png", "two\\ words.png"},
        {"#1.png", "\\#1.png"},
        {"$HOME.png", "$$HOME.png"},
        {"a\\b:c%d.png", "a\\b\\:c%d.png"},
        {"a\\\\b.png", "a\\\\b.png"},
        {"x[1.png", "x[1.png"},
        {"x%.png", "x%.png"},
        {"x%.img", std::nullopt, WordRole::Target}, // a pattern rule to Make
        {"x[1].png", std::nullopt},                 // Make matches x1.png
        {"~/a.png", std::nullopt},                  // Make reads the home folder
        {"lib(a.png)", std::nullopt},               // Make reads a member of lib
        {"ends in:", std::nullopt},
        {"tab\there", std::nullopt},
        {"line\nbreak", std::nullopt},
        {"carriage\rreturn", std::nullopt},
        {"ends in\\", std::nullopt},
        {"slash\\ space", std::nullopt},
        {"slash\\#hash", std::nullopt},
        {"slash\\$dollar", std::nullopt},
        {"slash\\[1.png", std::nullopt},
        {"grey;1.pgm", std::nullopt},
        {"x*.pgm", std::nullopt},
        {"a=b.pgm", std::nullopt},
        {"esc\x1b.pgm", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakefileWord(c.path, c.role), c.word) << c.path;
}

TEST(DependencyFile, OneRulePerOutputInFirstOrder)
{
    DependencyFile file;
    file.Add("out/a.img", {"a.png"});
    file.Add("out/m.img", {"m.mif", "planes/r.pgm", "planes/g.pgm", "planes/r.pgm"});
    file.Add("out/a b.img", {"a b.png"});
    // The same output again: the later picture replaced the output, so its files count.
    file.Add("out/a.img", {"other/a.jpg"});
    std::string bad;
    EXPECT_EQ(file.Text(bad), "out/a.img: other/a.jpg\n"
                              "out/m.img: m.mif planes/r.pgm planes/g.pgm\n"
                              "out/a\\ b.img: a\\ b.png\n");
    EXPECT_EQ(DependencyFile().Text(bad), "");

    file.Add("x.img", {"x\n.png"});
    EXPECT_EQ(file.Text(bad), std::nullopt);
    EXPECT_EQ(bad, "x\n.png");
}

TEST(DependencyFile, WritesThroughATemporaryFile)
{
    const std::string dir = testsupport::makeTempDir("depfile");
    const std::string path = dir + "/deps.d";
    testsupport::writeFile(path, {'o', 'l', 'd'});
    std::string reason;
    ASSERT_TRUE(WriteDependencyFile(path, "a.img: a.png\n", reason)) << reason;
    const std::vector<std::uint8_t> text = testsupport::readFile(path);
    EXPECT_EQ(std::string(text.begin(), text.end()), "a.img: a.png\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    // A folder in the way: reported, and no temporary file left behind.
    std::filesystem::create_directory(dir + "/taken.d");
    EXPECT_FALSE(WriteDependencyFile(dir + "/taken.d", "x", reason));
    EXPECT_EQ(reason, "cannot replace: Is a directory");
    EXPECT_FALSE(WriteDependencyFile(dir + "/missing/deps.d", "x", reason));
    EXPECT_EQ(reason, "cannot create: No such file or directory");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
    std::filesystem::remove_all(dir);
}

// Every byte from 0x01 to 0xFF in a data file's name, alone and after a
// backslash: each name written is read back as that very file by Ninja (from
// its dependency log) and by GNU Make (from $^ of the rule), and a byte that is
// refused is one that one of them cannot read.
TEST(DependencyFile, NinjaAndMakeReadBackEveryNameWritten)
{
    if (!haveTool("ninja") || !haveTool("make"))
        GTEST_SKIP() << "needs ninja and make";
    ScratchFolder scratch("depfile-tools");
    const std::string dir = scratch.path;
    std::filesystem::create_directory(dir + "/x");

    std::vector<std::string> names;
    for (int byte = 1; byte <= 0xFF; ++byte) {
        for (const std::string before : {"x", "x\\"}) {
            names.push_back(before + char(byte) + "y.pgm");
            // A "folder" named x\ does not exist: the second form makes no path.
            if (byte == '/' && before != "x")
                names.pop_back();
        }
    }
    // Ninja: one output that depends on every name written. Make: a rule a
    // name, whose recipe writes its $^ to a file of its own.
    std::vector<std::string> written;
    std::string makefile = "all:\n";
    std::string rules, goals;
    std::set<unsigned char> refused;
    for (const std::string& name : names) {
        const std::optional<std::string> word = MakefileWord(name);
        if (!word) {
            if (name.size() == 7) // a byte alone, not after a backslash
                refused.insert(static_cast<unsigned char>(name[1]));
            continue;
        }
        const std::string target = std::string("m").append(std::to_string(written.size()));
        written.push_back(name);
        writeText(dir + "/" + name, "");
        goals += " " + target;
        makefile += target + ":\n\t$(file >" + target + ".got,$^)\n\t@:\n";
        rules += target + ": " + *word + "\n";
    }
    DependencyFile file;
    file.Add("everything", written);
    std::string bad;
    const std::optional<std::string> text = file.Text(bad);
    ASSERT_TRUE(text) << bad;
    writeText(dir + "/everything.d", *text);
    writeText(dir + "/build.ninja",
              "rule convert\n  command = touch $out\n  depfile = $out.d\n  deps = gcc\nbuild everything: convert\n");
    makefile.replace(makefile.find("all:") + 4, 0, goals);
    writeText(dir + "/Makefile", makefile + "include rules.mk\n");
    writeText(dir + "/rules.mk", rules);

    // What one of them cannot read: control characters, DEL, and these.
    std::set<unsigned char> expected = {'"', '&', '\'', '*', ';', '<', '=', '>', '?', '^', '`', '|', 0x7F};
    for (unsigned char c = 1; c < 0x20; ++c)
        expected.insert(c);
    EXPECT_EQ(refused, expected);

    const std::string log = dir + "/log.txt";
    const std::string quiet = " >" + log + " 2>&1";
    ASSERT_EQ(std::system(("ninja -C " + dir + quiet).c_str()), 0) << readText(log);
    ASSERT_EQ(std::system(("ninja -C " + dir + quiet).c_str()), 0);
    EXPECT_NE(readText(log).find("no work to do"), std::string::npos) << readText(log);
    ASSERT_EQ(std::system(("ninja -C " + dir + " -t deps >" + dir + "/deps.txt 2>&1").c_str()), 0);
    // "everything: #deps N, ..." then each file on a line of its own, indented by four spaces.
    std::vector<std::string> ninjaRead;
    std::istringstream deps(readText(dir + "/deps.txt"));
    std::string line;
    while (std::getline(deps, line)) {
        if (line.rfind("    ", 0) == 0)
            ninjaRead.push_back(line.substr(4));
    }
    EXPECT_EQ(ninjaRead, written);

    ASSERT_EQ(std::system(("make -s -C " + dir + quiet).c_str()), 0) << readText(log);
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(readText(dir + "/m" + std::to_string(i) + ".got"), written[i] + "\n") << "Make";
}
