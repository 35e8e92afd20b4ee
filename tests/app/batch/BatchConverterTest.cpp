// The batch scheduler and the parallel batch run in this process, so that a
// ThreadSanitizer build sees every thread (the run-tests.sh "tsan" step).
#include "app/BatchConverter.h"
#include "app/TrelvaneImageToolApp.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;
using testsupport::fixturePath;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;
using Bytes = std::vector<std::uint8_t>;

TEST(BatchConverter, TakesEveryResultOnceInOrderWithFewInFlight)
{
    for (unsigned jobs : {1u, 2u, 4u, 7u}) {
        SCOPED_TRACE(jobs);
        constexpr std::size_t kCount = 200;
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int> values(kCount, -1);
        std::vector<std::size_t> taken;
        std::atomic<int> inFlight{0}, mostInFlight{0};
        std::atomic<int> onCaller{0};
        BatchConverter(jobs).Run(
            kCount,
            [&](std::size_t index, BatchConverter::Thread thread) {
                // Every tenth file must be converted on the calling thread.
                if (index % 10 == 3 && thread == BatchConverter::Thread::Worker)
                    return false;
                if (thread == BatchConverter::Thread::Caller) {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    ++onCaller;
                }
                const int now = ++inFlight;
                for (int most = mostInFlight; now > most && !mostInFlight.compare_exchange_weak(most, now);)
                    ;
                values[index] = int(index * 3);
                if (index % 17 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return true;
            },
            [&](std::size_t index) {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                EXPECT_EQ(values[index], int(index * 3));
                taken.push_back(index);
                --inFlight;
            });
        ASSERT_EQ(taken.size(), kCount);
        for (std::size_t i = 0; i < kCount; ++i)
            EXPECT_EQ(taken[i], i);
        EXPECT_LE(mostInFlight.load(), int(jobs) + 1);
        EXPECT_EQ(onCaller.load(), jobs == 1 ? int(kCount) : int(kCount / 10));
    }
}

namespace {

// Converts names in dir with the given number of jobs; returns the exit code
// and what was reported.
std::pair<int, std::string> convertIn(const std::string& dir, const std::vector<std::string>& names, const char* jobs)
{
    std::vector<std::string> paths;
    std::vector<const char*> argv{"TrelvaneImageTool", "-q", "-j", jobs};
    for (const std::string& name : names)
        paths.push_back(dir + "/" + name);
    for (const std::string& path : paths)
        argv.push_back(path.c_str());
    std::FILE* err = std::tmpfile();
    CTrelvaneImageToolApp app;
    app.SetStreams(err, err);
    const int exitCode = app.Run(int(argv.size()), argv.data());
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;)
        text += char(c);
    std::fclose(err);
    // The same text whatever the folder.
    for (std::size_t at; (at = text.find(dir)) != std::string::npos;)
        text.replace(at, dir.size(), "DIR");
    return {exitCode, text};
}

std::map<std::string, Bytes> outputsIn(const std::string& dir)
{
    std::map<std::string, Bytes> outputs;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".img" || entry.path().filename().string().find(".trelvane-tmp-") != std::string::npos)
            outputs[entry.path().filename().string()] = readFile(entry.path().string());
    return outputs;
}

} // namespace

// Spare jobs go to the last files of a batch, never beyond the jobs, never with -j 1.
TEST(BatchConverter, SpareJobsGoToTheLastFiles)
{
    struct Case {
        unsigned jobs;
        std::size_t index, count;
        unsigned threads;
    };
    for (const Case c : {Case{1, 0, 1, 1}, Case{1, 9, 10, 1}, Case{2, 0, 1, 2}, Case{4, 0, 1, 4}, Case{4, 0, 2, 3},
                         Case{4, 1, 2, 4}, Case{2, 0, 10, 1}, Case{2, 8, 10, 1}, Case{2, 9, 10, 2}, Case{4, 7, 10, 2}}) {
        EXPECT_EQ(BatchConverter(c.jobs).ThreadsForFile(c.index, c.count), c.threads)
            << "-j " << c.jobs << ", file " << c.index << " of " << c.count;
    }
}

TEST(ParallelBatch, SameOutputsAndMessagesAsOneFileAfterAnother)
{
    // Formats of the kit itself (no module), good and bad, and two arguments
    // that give the same output.
    const std::pair<const char*, const char*> files[] = {
        {"jpeg/baseline-420.jpg", "a.jpg"}, {"png/adam7-rgb8.png", "dup.png"}, {"app/three-by-two.png", "b.png"},
        {"app/three-by-two.bmp", "c.bmp"},  {"app/rgba.png", "d.png"},         {"jpeg/baseline-422.jpg", "dup.jpg"},
        {"jpeg/baseline-411.jpg", "e.jpg"},
    };
    std::map<std::string, std::string> folders;
    for (const char* jobs : {"1", "4"})
        folders[jobs] = makeTempDir(std::string("jobs") + jobs);
    for (const auto& [jobs, dir] : folders) {
        for (const auto& [fixture, name] : files)
            fs::copy_file(fixturePath(fixture), dir + "/" + name);
        writeFile(dir + "/bad.png", Bytes(100, 0x42));
    }
    std::vector<std::string> names{"a.jpg", "dup.png", "bad.png", "b.png", "missing.png", "c.bmp", "d.png", "dup.jpg", "e.jpg"};
    // Enough files to keep every job busy for a while.
    for (int round = 0; round < 3; ++round)
        names.insert(names.end(), names.begin(), names.begin() + 9);

    const auto [sequentialCode, sequentialText] = convertIn(folders["1"], names, "1");
    const auto [parallelCode, parallelText] = convertIn(folders["4"], names, "4");
    EXPECT_EQ(sequentialCode, 1);
    EXPECT_EQ(parallelCode, sequentialCode);
    EXPECT_EQ(parallelText, sequentialText);
    const std::map<std::string, Bytes> expected = outputsIn(folders["1"]);
    EXPECT_EQ(expected.size(), 6u); // a b c d dup e
    EXPECT_EQ(outputsIn(folders["4"]), expected);
}
