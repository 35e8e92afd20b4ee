// A file written beside its target and put in the target's place only once it
// is complete, so that a failed or interrupted write never leaves half a file
// nor destroys the one that was there.
//
// Where the file system offers it, the file has no name until it is complete
// (O_TMPFILE), so nothing is left behind whatever ends the program while it
// is written. Elsewhere it has a hidden name, ".<target>.trelvane-tmp-XXXXXX",
// that a handler removes if SIGINT, SIGTERM or SIGHUP ends the program
// (RemoveOnSignal.h). The steps that create, link or rename a name run with
// those signals held, so that a signal comes before or after them, never
// between.
#pragma once

#include "Error.h"
#include "FileDescriptor.h"

#include <optional>

#include <string>

namespace base {

class AtomicFile {
public:
    explicit AtomicFile(const std::string& target);
    // Removes the temporary file unless it was committed; the target stays as it was.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Opens the temporary file in the target's folder; the error ("cannot
    // create: ...", naming the target) when it cannot be made.
    std::optional<Error> open();
    // Where the bytes go, once open() succeeded.
    int fd() const { return m_fd.get(); }
    // Puts the complete file in place of the target; the error when it cannot.
    // A regular file replaced keeps its permissions (less set-user-ID,
    // set-group-ID and sticky); a symbolic link is replaced, never followed.
    std::optional<Error> commit();

private:
    std::optional<Error> createNamed();
    std::optional<Error> commitNamed();
    std::optional<Error> commitUnnamed(bool targetExists);
    // The target's failure to be written, for reason.
    Error failure(std::string reason) const { return Error(ErrorKind::Write, std::move(reason), m_target); }

    std::string m_target;
    std::string m_folder;
    std::string m_baseName;
    FileDescriptor m_dir;
    FileDescriptor m_fd;
    std::string m_temporaryName; // of a named temporary file
    bool m_named = false;        // a named temporary file exists, to be removed unless committed
    int m_watch = -1;
};

// What a test may ask of every AtomicFile of its process: the program never
// sets them. namedOnly takes the way of file systems without unnamed files;
// namedFileCreated, when set, is called (from open()) once a named temporary
// file exists, with the target's base name, so that a test can end the
// program at that moment.
struct AtomicFileTestHooks {
    bool namedOnly = false;
    void (*namedFileCreated)(const char* targetBaseName) = nullptr;
};
// Installs hooks (null: none) for the AtomicFiles opened from now on; hooks
// must outlive them.
void setAtomicFileTestHooks(const AtomicFileTestHooks* hooks);

} // namespace base
