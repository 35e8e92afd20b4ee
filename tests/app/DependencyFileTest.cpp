#include "app/DependencyFile.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

TEST(DependencyFile, PathsAsMakefileWords)
{
    const struct {
        const char* path;
        std::optional<std::string> word;
    } cases[] = {
        {"plain/name.png", "plain/name.png"},
        {"two words.png", "two\\ words.png"},
        {"tab\there", "tab\\\there"},
        {"#1.png", "\\#1.png"},
        {"$HOME.png", "$$HOME.png"},
        {"a\\b:c%d.png", "a\\b:c%d.png"}, // other characters stay as they are
        {"line\nbreak", std::nullopt},
        {"carriage\rreturn", std::nullopt},
        {"ends in\\", std::nullopt},
        {"slash\\ space", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakefileWord(c.path), c.word) << c.path;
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
