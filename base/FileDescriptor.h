// An open file descriptor that is closed when its owner goes, and the one
// shape of a failed system call's reason.
#pragma once

#include <cstring>
#include <string>
#include <unistd.h>

namespace base {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }
    // Closes now and reports the result: a delayed write error can show up here.
    int closeNow()
    {
        int result = close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// "<what>: <the system's text for error>", as in "cannot write: No space left on device".
inline std::string systemReason(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace base
