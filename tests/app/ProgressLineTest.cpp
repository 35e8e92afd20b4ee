#include "app/ProgressLine.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;
using Clock = ProgressLine::Clock;

namespace {

// What a progress line wrote, read back from a memory stream.
class Terminal {
public:
    Terminal() { m_file = open_memstream(&m_buffer, &m_size); }
    ~Terminal()
    {
        std::fclose(m_file);
        std::free(m_buffer);
    }
    std::FILE* file() const { return m_file; }
    // Everything written since the last call.
    std::string take()
    {
        std::fflush(m_file);
        std::string all(m_buffer, m_size);
        std::string fresh = all.substr(m_taken);
        m_taken = all.size();
        return fresh;
    }

private:
    std::FILE* m_file;
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::size_t m_taken = 0;
};

const std::string kErase = "\r\x1b[K";

} // namespace

TEST(ProgressLine, TextFitsTheTerminal)
{
    const struct {
        std::size_t done, total;
        Clock::duration elapsed;
        std::string name;
        int columns;
        std::string text;
    } cases[] = {
        {0, 3, 0s, "a.png", 80, "[0/3] 0:00 a.png"},
        {12, 300, 75s, "pics/b.png", 80, "[12/300] 1:15 pics/b.png"},
        {1, 2, 3723s + 900ms, "c.png", 80, "[1/2] 1:02:03 c.png"},
        {2, 2, 1s, "", 80, "[2/2] 0:01"},
        {1, 2, 1s, "c.png", 0, "[1/2] 0:01 c.png"}, // width unknown: 80 columns
        // Too long: the end of the name is kept, within columns - 1.
        {1, 9, 2s, "a/long/folder/name.png", 24, "[1/9] 0:02 .../name.png"},
        {1, 9, 2s, "a/long/folder/name.png", 12, "[1/9] 0:02"},
        {1, 9, 2s, "x.png", 6, "[1/9]"},
        // Control characters and bytes that are not UTF-8 never reach the terminal.
        {1, 2, 0s, "a\nb\x1b[2Jc\x7f.png", 80, "[1/2] 0:00 a?b?[2Jc?.png"},
        {1, 2, 0s, "\xff\xc3(\xc2\x9b.png", 80, "[1/2] 0:00 ?" "?(??.png"},
        // Characters beyond ASCII count two columns and are never cut in half.
        {1, 2, 0s, "\xc3\xa9t\xc3\xa9.png", 80, "[1/2] 0:00 \xc3\xa9t\xc3\xa9.png"},
        {1, 2, 0s, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.png", 21, "[1/2] 0:00 ...\xe8\xaa\x9e.png"},
    };
    for (const auto& c : cases) {
        const std::string text = ProgressLine::Text(c.done, c.total, c.elapsed, c.name, c.columns);
        EXPECT_EQ(text, c.text) << c.name << " in " << c.columns;
    }
}

TEST(ProgressLine, ShowsAfterTheDelayAndErasesAtTheEnd)
{
    Terminal terminal;
    const Clock::time_point start{};
    ProgressLine line(terminal.file(), 3, start);
    line.FileStarted(0, "a.png");
    line.Tick(start + 100ms, 80);
    line.Tick(start + 499ms, 80);
    EXPECT_EQ(terminal.take(), ""); // short runs stay silent

    line.Tick(start + 500ms, 80);
    EXPECT_EQ(terminal.take(), kErase + "[0/3] 0:00 a.png");
    line.FileFinished(0);
    line.FileStarted(1, "b.png");
    line.Tick(start + 550ms, 80); // too soon after the last redraw
    EXPECT_EQ(terminal.take(), "");
    line.Tick(start + 600ms, 80);
    EXPECT_EQ(terminal.take(), kErase + "[1/3] 0:00 b.png");
    line.Tick(start + 700ms, 80); // nothing changed
    EXPECT_EQ(terminal.take(), "");

    // A message goes above the line, which comes back at the next redraw.
    line.PrintAbove("TrelvaneImageTool: b.png: cannot read\n");
    EXPECT_EQ(terminal.take(), kErase + "TrelvaneImageTool: b.png: cannot read\n");
    line.Tick(start + 800ms, 80);
    EXPECT_EQ(terminal.take(), kErase + "[1/3] 0:00 b.png");

    line.Finish();
    EXPECT_EQ(terminal.take(), kErase);
    line.Tick(start + 2s, 80);
    line.PrintAbove("late\n");
    EXPECT_EQ(terminal.take(), "late\n");
}

// Several files convert at once: the line names the one that has been
// converting longest, not the one started or finished last.
TEST(ProgressLine, NamesTheFileConvertingLongest)
{
    Terminal terminal;
    const Clock::time_point start{};
    ProgressLine line(terminal.file(), 4, start);
    line.FileStarted(0, "small.bmp");
    line.FileStarted(1, "big.jp2");
    line.FileStarted(2, "other.bmp");
    line.FileFinished(0);
    line.FileStarted(3, "last.bmp");
    line.Tick(start + 500ms, 80);
    EXPECT_EQ(terminal.take(), kErase + "[1/4] 0:00 big.jp2");
    // A file handed back to the main thread keeps its first start.
    line.FileStarted(1, "big.jp2");
    line.FileFinished(1);
    line.Tick(start + 600ms, 80);
    EXPECT_EQ(terminal.take(), kErase + "[2/4] 0:00 other.bmp");
    line.FileFinished(2);
    line.FileFinished(3);
    line.Tick(start + 700ms, 80);
    EXPECT_EQ(terminal.take(), kErase + "[4/4] 0:00");
}

TEST(ProgressLine, MessagesBeforeTheLineAreLeftAlone)
{
    Terminal terminal;
    ProgressLine line(terminal.file(), 1, Clock::time_point{});
    line.PrintAbove("first\n");
    line.Finish();
    EXPECT_EQ(terminal.take(), "first\n");
}

TEST(ProgressLine, AtMostTenRedrawsASecond)
{
    Terminal terminal;
    const Clock::time_point start{};
    ProgressLine line(terminal.file(), 100000, start);
    // Files finish every millisecond for two seconds, and every one asks for a redraw.
    for (int ms = 0; ms < 2500; ++ms) {
        line.FileStarted(std::size_t(ms), std::to_string(ms) + ".png");
        line.FileFinished(std::size_t(ms));
        line.Tick(start + std::chrono::milliseconds(ms), 80);
    }
    const std::string written = terminal.take();
    std::size_t redraws = 0;
    for (std::size_t at = written.find(kErase); at != std::string::npos; at = written.find(kErase, at + 1))
        ++redraws;
    EXPECT_EQ(redraws, 20u); // from 0.5 s to 2.5 s
}

// The ticker's thread redraws on its own.
TEST(ProgressLine, TickerRedrawsFromItsThread)
{
    Terminal terminal;
    ProgressLine line(terminal.file(), 1, Clock::now() - 1s);
    line.FileStarted(0, "a.png");
    {
        ProgressTicker ticker(line, -1);
        std::this_thread::sleep_for(300ms);
    }
    line.Finish();
    const std::string written = terminal.take();
    EXPECT_EQ(written.rfind(kErase + "[0/1] 0:01 a.png", 0), 0u) << written;
    EXPECT_EQ(written.substr(written.size() - kErase.size()), kErase);
}
