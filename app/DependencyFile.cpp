#include "DependencyFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Characters both tools read as themselves, unescaped: what Ninja's depfile
// reader takes as plain text (letters, digits, bytes from 0x80, and these
// punctuation marks), less those Make gives a meaning.
bool isPlain(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80)
        return true;
    switch (c) {
    case '!':
    case '%':
    case '(':
    case ')':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case '@':
    case '[':
    case ']':
    case '_':
    case '{':
    case '}':
    case '~':
        return true;
    default:
        return false;
    }
}

// Characters written with a backslash before them, which both tools remove.
bool takesBackslash(char c)
{
    return c == ' ' || c == '#' || c == ':';
}

} // namespace

std::optional<std::string> MakefileWord(std::string_view path, WordRole role)
{
    if (path.empty() || path.front() == '~' || path.back() == ':')
        return std::nullopt;
    const std::size_t open = path.find('(');
    if (open != std::string_view::npos && path.back() == ')')
        return std::nullopt;
    const std::size_t set = path.find('[');
    if (set != std::string_view::npos && path.find(']', set) != std::string_view::npos)
        return std::nullopt;
    if (role == WordRole::Target && path.find('%') != std::string_view::npos)
        return std::nullopt;

    std::string word;
    word.reserve(path.size() + 8);
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\\') {
            // A run of backslashes is kept as it is when a plain character
            // follows, but for '[', which Make's wildcards take as escaped.
            const std::size_t next = path.find_first_not_of('\\', i);
            if (next == std::string_view::npos || path[next] == '[' ||
                !isPlain(static_cast<unsigned char>(path[next])))
                return std::nullopt;
            word += c;
        } else if (takesBackslash(c)) {
            word += '\\';
            word += c;
        } else if (c == '$') {
            word += "$$";
        } else if (isPlain(static_cast<unsigned char>(c))) {
            word += c;
        } else {
            return std::nullopt;
        }
    }
    return word;
}

void DependencyFile::Add(const std::string& output, std::vector<std::string> inputs)
{
    // A file read twice (one data file for several components) is listed once.
    std::vector<std::string> unique;
    for (std::string& input : inputs) {
        if (std::find(unique.begin(), unique.end(), input) == unique.end())
            unique.push_back(std::move(input));
    }
    const auto [found, added] = m_ruleOf.try_emplace(output, m_rules.size());
    if (!added) {
        m_rules[found->second].inputs = std::move(unique);
        return;
    }
    m_rules.push_back(Rule{output, std::move(unique)});
}

std::optional<std::string> DependencyFile::Text(std::string& badPath) const
{
    std::string text;
    auto append = [&](const std::string& path, WordRole role) {
        std::optional<std::string> word = MakefileWord(path, role);
        if (!word) {
            badPath = path;
            return false;
        }
        text += *word;
        return true;
    };
    for (const Rule& rule : m_rules) {
        if (!append(rule.output, WordRole::Target))
            return std::nullopt;
        text += ':';
        for (const std::string& input : rule.inputs) {
            text += ' ';
            if (!append(input, WordRole::Prerequisite))
                return std::nullopt;
        }
        text += '\n';
    }
    return text;
}

namespace {

std::string systemReason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

bool WriteDependencyFile(const std::string& fileName, const std::string& text, std::string& reason)
{
    const std::size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    std::string pattern = folder + "/." + base + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        reason = systemReason("cannot create");
        return false;
    }
    // mkstemp makes the file private; give it the mode any new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    bool written = true;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            reason = systemReason("cannot write");
            written = false;
            break;
        }
        data += n;
        left -= std::size_t(n);
    }
    // A delayed write error can show up only when closing.
    if (close(fd) != 0 && written) {
        reason = systemReason("cannot write");
        written = false;
    }
    if (written && rename(pattern.c_str(), fileName.c_str()) != 0) {
        reason = systemReason("cannot replace");
        written = false;
    }
    if (!written)
        unlink(pattern.c_str());
    return written;
}
