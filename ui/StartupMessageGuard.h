// Qt ends the process with an abort and a block of text when its platform
// cannot start in a way no check beforehand foresees (a graphics device that
// is missing, a plugin that fails to initialise). While the window mode
// starts, such a fatal message becomes the program's own one-line report and
// exit code 1.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <mutex>

namespace ui {

class StartupMessageGuard {
public:
    // From now on Qt's messages are held back; a fatal one prints
    // "<appName>: cannot open the window: <what>: <Qt's reason>" and ends the
    // process with exit code 1.
    StartupMessageGuard(const char* appName, const QString& what);
    // Qt's usual handling returns, and the messages held back are passed on to it.
    ~StartupMessageGuard();

    StartupMessageGuard(const StartupMessageGuard&) = delete;
    StartupMessageGuard& operator=(const StartupMessageGuard&) = delete;

private:
    struct HeldMessage {
        QtMsgType type;
        QByteArray category;
        QString text;
    };

    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);

    const char* m_appName;
    QString m_what;
    QtMessageHandler m_previousHandler;
    std::mutex m_mutex; // Qt may report from its own threads
    QList<HeldMessage> m_held;
};

} // namespace ui
