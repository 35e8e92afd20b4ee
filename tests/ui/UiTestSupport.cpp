/*
 * Lets a test drive the real application without a user. A test usually clears the settings, makes
 * a folder and starts the app, then triggers commands while a ModalAnswerer closes the dialogs
 * they open. The answerer has to be created before the command, because a modal dialog blocks its
 * caller. The registry and the folder list are function-local statics that last for the whole
 * program.
 */
#include "UiTestSupport.h"

#include "app/TrelvaneImageToolApp.h"
#include "ui/MainFrame.h"
#include "ui/WindowApp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTest>

#include <algorithm>

namespace uitest {

std::map<std::string, TestFactory>& registry()
{
    // Built on first use, so registrations in other source files can add to it whatever order
    // their static objects are initialised in.
    static std::map<std::string, TestFactory> tests;
    return tests;
}

void clearSettings()
{
    QSettings settings(CTrelvaneImageToolWindowApp::kRegistryKey, CTrelvaneImageToolWindowApp::kAppName);
    settings.clear();
    settings.sync();
}

std::unique_ptr<CTrelvaneImageToolWindowApp> startApp()
{
    auto app = std::make_unique<CTrelvaneImageToolWindowApp>(TheApp());
    if (!app->InitInstance())
        return nullptr;
    app->GetMainWnd()->resize(800, 600);
    app->GetMainWnd()->show();
    app->GetMainWnd()->activateWindow();
    if (!QTest::qWaitForWindowActive(app->GetMainWnd()))
        qWarning("the frame did not become active");
    return app;
}

CMainFrame& frameOf(CTrelvaneImageToolWindowApp& app)
{
    return *app.GetMainWnd();
}

QAction& action(CTrelvaneImageToolWindowApp& app, int id)
{
    QAction* found = app.GetMainWnd()->Action(id);
    if (!found)
        qFatal("no action %d", id);
    return *found;
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget*)> answer) : m_answer(std::move(answer))
{
    // The timer also fires inside a modal dialog's own event loop, which is how a dialog is
    // noticed while the test is blocked.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::Poll);
    m_timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog is answered once, even when it is active again after a box it opened.
    if (!modal || std::find(m_answered.begin(), m_answered.end(), modal) != m_answered.end())
        return;
    // Recorded before the answer is queued, or the next tick could queue a second one. A QPointer
    // turns null when its dialog is destroyed, so a new dialog at the same address still counts as
    // new.
    m_answered.append(modal);
    m_seen.append(QString::fromLatin1(modal->metaObject()->className()));
    // Answered from a fresh event so the dialog's own start-up is finished.
    QPointer<QWidget> target = modal;
    QTimer::singleShot(0, this, [this, target] {
        if (target)
            m_answer(target);
    });
}

void reject(QWidget* dialog)
{
    if (auto* box = qobject_cast<QDialog*>(dialog))
        box->reject();
    else
        dialog->close();
}

std::function<void(QWidget*)> choose(const QString& path)
{
    return [path](QWidget* dialog) {
        // The order of the casts matters: file dialogs and message boxes are QDialogs too, and the
        // last branch would take them.
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            // Typed in as a user would: the dialog checks and takes the name.
            files->setDirectory(QFileInfo(path).absolutePath());
            if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(path).fileName());
            static_cast<QDialog*>(files)->accept(); // QFileDialog::accept
        } else if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            // Clicking Yes gives the caller Yes as its result, which accept would not; a box
            // without that button is just accepted.
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            if (yes)
                yes->click();
            else
                box->accept();
        } else if (auto* other = qobject_cast<QDialog*>(dialog)) {
            other->accept();
        }
    };
}

namespace {

// The folders tempFolder made: removed when the test program ends, passed or failed.
struct TempFolders {
    QStringList paths;
    ~TempFolders()
    {
        for (const QString& path : paths)
            QDir(path).removeRecursively();
    }
};

TempFolders& tempFolders()
{
    static TempFolders folders;
    return folders;
}

} // namespace

QString tempFolder(const QString& name)
{
    // The process id keeps test programs running at once apart: process 4321 asking for
    // "viewer-files" gets trelvane-ui-4321-viewer-files.
    QString path = QDir::temp().filePath(QStringLiteral("trelvane-ui-%1-%2").arg(QCoreApplication::applicationPid()).arg(name));
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    if (!tempFolders().paths.contains(path))
        tempFolders().paths.append(path);
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers that must tell the two apart need a
    // check of their own.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace uitest
