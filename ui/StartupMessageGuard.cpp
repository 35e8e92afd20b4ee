#include "StartupMessageGuard.h"

#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {

// Qt's message handler is a plain function: it finds the guard here. Only
// one guard lives at a time.
StartupMessageGuard* g_pActiveGuard = nullptr;

} // namespace

StartupMessageGuard::StartupMessageGuard(const char* appName, const QString& what) : m_appName(appName), m_what(what)
{
    g_pActiveGuard = this;
    m_previousHandler = qInstallMessageHandler(&StartupMessageGuard::handleMessage);
}

StartupMessageGuard::~StartupMessageGuard()
{
    qInstallMessageHandler(m_previousHandler);
    QList<HeldMessage> held;
    {
        std::lock_guard lock(m_mutex);
        held.swap(m_held);
        g_pActiveGuard = nullptr;
    }
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

void StartupMessageGuard::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    StartupMessageGuard* guard = g_pActiveGuard;
    if (!guard)
        return;
    std::lock_guard lock(guard->m_mutex);
    if (type != QtFatalMsg) {
        guard->m_held.append({type, QByteArray(context.category), text});
        return;
    }
    // Qt's text runs over several lines; its first says what went wrong.
    QString reason = text.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    for (QChar& c : reason)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    std::fprintf(stderr, "%s: cannot open the window: %s: %s\n", guard->m_appName,
                 guard->m_what.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
    std::fflush(stderr);
    // Qt would abort once this returns. Nothing of the window has been shown,
    // and nothing else needs to be finished.
    std::_Exit(1);
}

} // namespace ui
