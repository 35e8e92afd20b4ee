#include "FolderConfinedFile.h"

#include "base/PrintableText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

namespace {

// The name comes from the picture: escaped, so that its bytes cannot reach a terminal.
std::string quotedName(std::string_view relative)
{
    std::string text(1, '"');
    text += base::printable(relative);
    text += '"';
    return text;
}

Error refused(std::string_view relative, const char* why)
{
    return badData("the data file name " + quotedName(relative) + " " + why);
}

// With O_NOFOLLOW a link at the end gives ELOOP; with O_DIRECTORY too, ENOTDIR.
Error openError(int dir, const std::string& part, std::string_view relative, int code)
{
    struct stat info;
    const bool link = code == ELOOP || (code == ENOTDIR && fstatat(dir, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                        S_ISLNK(info.st_mode));
    if (link)
        return badData("the data file name " + quotedName(relative) +
                       " goes through a symbolic link, which may lead out of the picture's folder");
    return ioError("cannot open the data file " + quotedName(relative) + ": " + std::strerror(code));
}

} // namespace

std::string folderOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

Expected<int> openInsideFolder(const std::string& folder, std::string_view relative)
{
    if (relative.empty())
        return refused(relative, "is empty");
    if (relative.front() == '/')
        return refused(relative, "is absolute; only names inside the picture's folder are read");
    if (relative.find('\0') != std::string_view::npos)
        return refused(relative, "holds a NUL byte");
    // Every part is checked before anything is opened, so that a refused name opens nothing.
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        if (relative.substr(start, end - start) == "..")
            return refused(relative, "climbs out of the picture's folder");
        start = end + 1;
    }
    if (relative.back() == '/')
        return refused(relative, "names a folder");

    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return ioError("cannot open the folder " + quotedName(folder) + ": " + std::strerror(errno));
    // One part at a time, never following a link: the kernel resolves nothing
    // but plain folders and the plain file at the end.
    std::size_t start = 0;
    for (;;) {
        std::size_t end = relative.find('/', start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = relative.size();
        const std::string part(relative.substr(start, end - start));
        start = end + 1;
        if (!last && (part.empty() || part == "."))
            continue;
        // O_NONBLOCK: opening a FIFO must not wait for a writer; the reader refuses it afterwards.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        const int next = openat(dir, part.c_str(), flags);
        if (next < 0) {
            const Error error = openError(dir, part, relative, errno);
            close(dir);
            return error;
        }
        close(dir);
        if (last) {
            // Reads of a regular file ignore O_NONBLOCK, but clear it all the same.
            fcntl(next, F_SETFL, fcntl(next, F_GETFL) & ~O_NONBLOCK);
            return next;
        }
        dir = next;
    }
}

} // namespace kit
