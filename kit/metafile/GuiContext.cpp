#include "GuiContext.h"

#include <QGuiApplication>

#include <cstdio>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace kit::metafile {

namespace {

bool onMainThread()
{
    return syscall(SYS_gettid) == getpid();
}

QtMessageHandler g_previousMessageHandler = nullptr;

// Qt's warnings (a missing XDG_RUNTIME_DIR, fonts it substitutes) say nothing
// to someone converting pictures: in a process whose Qt is only ours, only
// critical and fatal messages go through.
void quietMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

std::optional<Error> ensureGuiApplication()
{
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (qobject_cast<QGuiApplication*>(existing))
            return std::nullopt;
        return unsupported("the program runs a Qt application without a GUI, which cannot draw metafiles");
    }
    if (!onMainThread())
        return unsupported("metafiles can be drawn only on the program's main thread");
    // The platform is chosen on the application's own command line, which wins
    // over QT_QPA_PLATFORM: the user's environment is left as it is, and no
    // other thread can see a changed environment while the application starts.
    // Qt keeps argc and argv for the application's life, hence static storage.
    static char program[] = "TrelvaneImageTool";
    static char platformOption[] = "-platform";
    static char platform[] = "offscreen";
    static char* argv[] = {program, platformOption, platform, nullptr};
    static int argc = 3;
    g_previousMessageHandler = qInstallMessageHandler(quietMessageHandler);
    // Never destroyed: it must outlive every decoder, and tearing Qt down
    // while the process exits gains nothing.
    static QGuiApplication* application = new QGuiApplication(argc, argv);
    (void)application;
    return std::nullopt;
}

} // namespace kit::metafile
