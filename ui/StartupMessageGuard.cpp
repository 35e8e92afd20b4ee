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
    bool shown = false;         // the window is up: nothing is held any more
    bool passThrough = false;   // after that, messages go to Qt's handler
    QtMessageHandler previous = nullptr;
    const char* appName = "";
    QString what;
    QList<HeldMessage> held;
};

GuardState& guardState()
{
    static GuardState state;
    return state;
}

// Hands a message to the handler that was there before the guard (Qt's own,
// which prints it); this handler stays installed.
void passOn(const GuardState& state, QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (state.previous)
        state.previous(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    GuardState& state = guardState();
    std::lock_guard lock(state.mutex);
    if (!state.active)
        return;
    if (state.shown) {
        if (type == QtFatalMsg || state.passThrough) {
            passOn(state, type, context, text);
        }
        return;
    }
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
    std::lock_guard lock(state.mutex);
    state.previous = m_previousHandler;
}

void StartupMessageGuard::windowShown()
{
    GuardState& state = guardState();
    QList<HeldMessage> held;
    std::lock_guard lock(state.mutex);
    state.shown = true;
    state.passThrough = !qEnvironmentVariableIsEmpty("QT_LOGGING_RULES");
    held.swap(state.held);
    if (!state.passThrough)
        return;
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        passOn(state, message.type, context, message.text);
    }
}

StartupMessageGuard::~StartupMessageGuard()
{
    qInstallMessageHandler(m_previousHandler);
    GuardState& state = guardState();
    QList<HeldMessage> held;
    {
        std::lock_guard lock(state.mutex);
        state.active = false;
        state.shown = false;
        state.passThrough = false;
        state.previous = nullptr;
        held.swap(state.held);
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

} // namespace ui
