// Qt ends the process with an abort and a block of text when its platform
// cannot start in a way no check beforehand foresees (a graphics device that
// is missing, a plugin that fails to initialise). While the window mode
// starts, such a fatal message becomes the program's own one-line report and
// exit code 1.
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
    // Qt's usual handling returns, and the messages held back are passed on to it.
    ~StartupMessageGuard();

    StartupMessageGuard(const StartupMessageGuard&) = delete;
    StartupMessageGuard& operator=(const StartupMessageGuard&) = delete;

private:
    QtMessageHandler m_previousHandler;
};

} // namespace ui
