// Qt ends the process with an abort and a block of text when its platform
// cannot start in a way no check beforehand foresees (a graphics device that
// is missing, a plugin that fails to initialise). While the window mode
// starts, such a fatal message becomes the program's own one-line report and
// exit code 1. Qt's other messages (a runtime folder it had to make up, a
// plugin's notes) are not the program's and stay off standard error once
// the window is up.
#pragma once

#include <QString>
#include <QtGlobal>

namespace ui {

class StartupMessageGuard {
public:
    // From now on Qt's messages are held back; a fatal one prints
    // "<appName>: cannot open the window: <what>: <Qt's reason>" and ends the
    // process with exit code 1. Only one guard may live at a time.
    StartupMessageGuard(const char* appName, const QString& what);
    // The window is shown: what was held back did not keep it from starting
    // and is dropped; so is every later message but a fatal one, which Qt's
    // usual handling reports. With QT_LOGGING_RULES set, the user asked Qt
    // for its messages: they pass on instead.
    void windowShown();
    // Qt's usual handling returns; messages still held back (the window did
    // not start: they may say why) are passed on to it.
    ~StartupMessageGuard();

    StartupMessageGuard(const StartupMessageGuard&) = delete;
    StartupMessageGuard& operator=(const StartupMessageGuard&) = delete;

private:
    QtMessageHandler m_previousHandler;
};

} // namespace ui
