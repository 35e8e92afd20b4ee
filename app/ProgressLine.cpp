#include "ProgressLine.h"

#include <csignal>
#include <pthread.h>
#include <sys/ioctl.h>
#include <vector>

namespace {

constexpr const char* kEraseLine = "\r\x1b[K";
// When the terminal does not tell its width.
constexpr int kDefaultColumns = 80;

std::string elapsedText(ProgressLine::Clock::duration elapsed)
{
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

// One character of a name as it goes to the terminal, with the columns it may take.
struct Glyph {
    std::string bytes;
    int columns;
};

// The name's characters, safe to print: control characters (C0, DEL and the
// C1 range, which some terminals obey) and bytes that are not UTF-8 become '?'.
// A character beyond ASCII counts two columns, as wide ones take: the line may
// then end early, but never wraps.
std::vector<Glyph> printableGlyphs(const std::string& name)
{
    std::vector<Glyph> glyphs;
    std::size_t i = 0;
    while (i < name.size()) {
        const unsigned char lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x80) {
            glyphs.push_back({lead < 0x20 || lead == 0x7F ? "?" : std::string(1, char(lead)), 1});
            ++i;
            continue;
        }
        const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4
                                   : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xC2 && lead < 0xE0 ? 2
                                                                 : 0;
        bool valid = length != 0 && i + length <= name.size();
        std::uint32_t codePoint = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(name[i + k]);
            valid = (next & 0xC0) == 0x80;
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        // Overlong forms, surrogates and the C1 controls are not printed.
        if (valid && ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) ||
                      (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint < 0xA0))
            valid = false;
        if (!valid) {
            glyphs.push_back({"?", 1});
            ++i;
            continue;
        }
        glyphs.push_back({name.substr(i, length), 2});
        i += length;
    }
    return glyphs;
}

} // namespace

ProgressLine::ProgressLine(std::FILE* terminal, std::size_t total, Clock::time_point start)
    : m_terminal(terminal), m_total(total), m_start(start)
{
}

void ProgressLine::FileStarted(std::size_t index, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    for (const Converting& file : m_converting)
        if (file.index == index)
            return;
    m_converting.push_back({index, name});
}

void ProgressLine::FileFinished(std::size_t index)
{
    std::lock_guard lock(m_mutex);
    ++m_done;
    std::erase_if(m_converting, [index](const Converting& file) { return file.index == index; });
}

void ProgressLine::PrintAbove(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    EraseLocked();
    std::fwrite(line.data(), 1, line.size(), m_terminal);
    std::fflush(m_terminal);
}

void ProgressLine::Tick(Clock::time_point now, int columns)
{
    std::lock_guard lock(m_mutex);
    if (m_finished || now - m_start < kDelay || (m_drawnOnce && now - m_lastDraw < kInterval))
        return;
    static const std::string none;
    const std::string& name = m_converting.empty() ? none : m_converting.front().name;
    const std::string text = Text(m_done, m_total, now - m_start, name, columns);
    if (text == m_shown)
        return;
    // One write per redraw, so that the terminal never shows half a line.
    const std::string draw = kEraseLine + text;
    std::fwrite(draw.data(), 1, draw.size(), m_terminal);
    std::fflush(m_terminal);
    m_shown = text;
    m_lastDraw = now;
    m_drawnOnce = true;
}

void ProgressLine::Finish()
{
    std::lock_guard lock(m_mutex);
    EraseLocked();
    m_finished = true;
}

void ProgressLine::EraseLocked()
{
    if (m_shown.empty())
        return;
    std::fputs(kEraseLine, m_terminal);
    m_shown.clear();
}

std::string ProgressLine::Text(std::size_t done, std::size_t total, Clock::duration elapsed, const std::string& name,
                               int columns)
{
    if (columns <= 0)
        columns = kDefaultColumns;
    const std::size_t limit = std::size_t(columns - 1);
    char counts[64];
    std::snprintf(counts, sizeof counts, "[%zu/%zu] ", done, total);
    std::string head = counts + elapsedText(elapsed);
    if (name.empty() || head.size() + 1 >= limit)
        return head.substr(0, limit);
    head += ' ';

    const std::vector<Glyph> glyphs = printableGlyphs(name);
    std::size_t width = 0;
    for (const Glyph& glyph : glyphs)
        width += std::size_t(glyph.columns);
    std::size_t room = limit - head.size();
    std::size_t first = 0;
    std::string text = head;
    if (width > room) {
        // The end of a name tells most: keep it, and mark what was cut.
        const std::string cut = "...";
        if (room <= cut.size())
            return head.substr(0, head.size() - 1);
        room -= cut.size();
        text += cut;
        first = glyphs.size();
        std::size_t kept = 0;
        while (first > 0 && kept + std::size_t(glyphs[first - 1].columns) <= room)
            kept += std::size_t(glyphs[--first].columns);
    }
    for (std::size_t i = first; i < glyphs.size(); ++i)
        text += glyphs[i].bytes;
    return text;
}

ProgressTicker::ProgressTicker(ProgressLine& line, int terminalFd) : m_line(line), m_terminalFd(terminalFd)
{
    // The thread inherits the signal mask in force when it starts.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    m_thread = std::thread(&ProgressTicker::Run, this);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ProgressTicker::~ProgressTicker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void ProgressTicker::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, ProgressLine::kInterval, [this] { return m_stop; })) {
        // The terminal may have been resized since the last redraw.
        winsize size{};
        const int columns = ioctl(m_terminalFd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
        m_line.Tick(ProgressLine::Clock::now(), columns);
    }
}
