#include "StartupMessageGuard.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ui {

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Qt's message handler is a plain function, called on whichever thread
// reports, so what it needs lives here and outlives every guard.
struct GuardState {
    std::mutex mutex;
    bool active = false;
    const char* appName = "";
    QString what;
    QList<HeldMessage> held;
};

GuardState& guardState()
{
    static GuardState state;
    return state;
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    GuardState& state = guardState();
    std::lock_guard lock(state.mutex);
    if (!state.active)
        return;
    if (type != QtFatalMsg) {
        state.held.append({type, QByteArray(context.category), text});
        return;
    }
    // Qt's text runs over several lines; its first says what went wrong.
    QString reason = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    for (QChar& c : reason)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    std::fprintf(stderr, "%s: cannot open the window: %s: %s\n", state.appName, state.what.toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
    std::fflush(stderr);
    // Qt would abort once this returns. Nothing of the window has been shown,
    // and nothing else needs to be finished.
    std::_Exit(1);
}

} // namespace

StartupMessageGuard::StartupMessageGuard(const char* appName, const QString& what)
{
    GuardState& state = guardState();
    {
        std::lock_guard lock(state.mutex);
        state.active = true;
        state.appName = appName;
        state.what = what;
    }
    m_previousHandler = qInstallMessageHandler(&handleMessage);
}

StartupMessageGuard::~StartupMessageGuard()
{
    qInstallMessageHandler(m_previousHandler);
    GuardState& state = guardState();
    QList<HeldMessage> held;
    {
        std::lock_guard lock(state.mutex);
        state.active = false;
        held.swap(state.held);
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace ui
