// The line that shows on a terminal how far a batch has come: files done of
// the total, the time since the start and the file being converted. It is
// redrawn in place with a carriage return and "erase to the end of the line"
// (ESC [ K), two sequences every terminal in use understands, so no terminal
// library is needed; and it is kept narrower than the terminal, since a line
// that wraps can no longer be redrawn in place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;
    // Runs shorter than this never show the line.
    static constexpr std::chrono::milliseconds kDelay{500};
    // At most ten redraws a second.
    static constexpr std::chrono::milliseconds kInterval{100};

    ProgressLine(std::FILE* terminal, std::size_t total, Clock::time_point start);

    // File index (of the batch) starts converting, on any thread; a file
    // already started keeps its first start.
    void FileStarted(std::size_t index, const std::string& name);
    // File index is done (put in place or reported) and leaves the line.
    void FileFinished(std::size_t index);
    // Writes a complete line (ending in '\n') above the progress line; the
    // progress line comes back at the next redraw.
    void PrintAbove(const std::string& line);
    // Redraws the line when it is due: from kDelay after the start, at most
    // once every kInterval, and only when its text changed.
    void Tick(Clock::time_point now, int columns);
    // Erases the line for good.
    void Finish();

    // The text for done of total files after elapsed, naming name, in at most
    // columns - 1 columns (the last column is left free: writing into it makes
    // some terminals wrap early).
    static std::string Text(std::size_t done, std::size_t total, Clock::duration elapsed, const std::string& name,
                            int columns);

private:
    void EraseLocked();

    std::mutex m_mutex;
    std::FILE* m_terminal;
    std::size_t m_total;
    Clock::time_point m_start;
    std::size_t m_done = 0;
    // The files being converted, in the order they started; the line names
    // the first, the one that has taken longest so far. At most a few (one
    // per job), so a plain vector serves.
    struct Converting {
        std::size_t index;
        std::string name;
    };
    std::vector<Converting> m_converting;
    std::string m_shown;               // the text on the terminal now; empty when nothing is
    Clock::time_point m_lastDraw{};
    bool m_drawnOnce = false;
    bool m_finished = false;
};

// Redraws a progress line from a thread of its own, ten times a second, until
// destroyed. The thread blocks every signal, so that signals reach the
// program's main thread as they would without it.
class ProgressTicker {
public:
    explicit ProgressTicker(ProgressLine& line, int terminalFd);
    ~ProgressTicker();
    ProgressTicker(const ProgressTicker&) = delete;
    ProgressTicker& operator=(const ProgressTicker&) = delete;

private:
    void Run();

    ProgressLine& m_line;
    int m_terminalFd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
