// Temporary files that must not outlive the program when it is ended by
// SIGINT, SIGTERM or SIGHUP.
//
// The first watched file installs a handler for each of the three signals
// whose action is still the default one (a signal that is ignored, as under
// nohup, or that the program handles itself, is left alone). The handler
// removes every watched file, then ends the program by the same signal with
// its default action, so that its exit status is 128 + the signal's number as
// before. Nothing can remove a file after SIGKILL.
#pragma once

#include <csignal>

namespace base {

// Holds back the three signals on the calling thread while it lives, so that
// a few steps (create a file and watch it; link a file and rename it) happen
// either all or not at all before the program ends. A signal that arrives
// meanwhile is handled when the object is destroyed.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld();
    ~TerminationSignalsHeld();
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

private:
    sigset_t m_previousMask;
};

// Brackets the steps that give a file a name and watch it (or rename it
// away), on a thread whose signals are held. Holding covers one thread only:
// a signal taken by another thread meanwhile waits, in its handler, until
// every such step has ended (up to a second), then removes the watched files;
// a step that would begin once the program is ending never begins (the
// thread waits for the end instead).
class TemporaryFileStep {
public:
    TemporaryFileStep();
    ~TemporaryFileStep();
    TemporaryFileStep(const TemporaryFileStep&) = delete;
    TemporaryFileStep& operator=(const TemporaryFileStep&) = delete;
};

// Watches the file name (at most 255 bytes, no '/') in the folder open as
// folderFd, which must stay open until the file is forgotten. Returns a
// watch number, or -1 when every one of the preallocated watches is taken.
// Call while the signals are held, in a TemporaryFileStep, before creating the file.
int watchTemporaryFile(int folderFd, const char* name);

// Stops watching: the file was renamed or removed. Call while the signals are held.
void forgetTemporaryFile(int watch);

} // namespace base
