/*
 * Carries the window mode from the display check to the exit code, and answers the application's
 * commands in between. runWindowMode starts Qt, builds the application object, lets InitInstance
 * create document and frame, runs the event loop and has ExitInstance write the settings. Opening
 * a file takes one of two paths, depending on whether the active view has a viewer: the viewer
 * takes a list of files, the document a single one. The recent-file list is shared by both, and a
 * change to it refreshes the menu and is saved at once.
 */
#include "WindowApp.h"

#include "AboutDialog.h"
#include "CommandIds.h"
#include "DisplayCheck.h"
#include "FileDialogs.h"
#include "MainFrame.h"
#include "PictureLoader.h"
#include "StartupMessageGuard.h"
#include "TrelvaneImageToolDoc.h"
#include "TrelvaneImageToolView.h"
#include "ViewerView.h"

#include "preview/PreviewAssets.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

const char kSettingsGroup[] = "Settings";
const char kPreviewPagesKey[] = "PreviewPages";

// Start-up failures go to standard error, and to a message box once Qt runs.
void reportStartupFailure(const QString& message, bool showBox)
{
    std::fprintf(stderr, "%s: %s\n", CTrelvaneImageToolWindowApp::kAppName, message.toLocal8Bit().constData());
    // A message box needs a QApplication, so the display check, which runs before there is one,
    // passes false.
    if (showBox)
        QMessageBox::critical(nullptr, QString::fromLatin1(CTrelvaneImageToolWindowApp::kAppName), message);
}

} // namespace

CTrelvaneImageToolWindowApp::CTrelvaneImageToolWindowApp(const base::AppLoaders& app,
                                                         std::optional<ui::ViewerSettings> viewer)
    : m_app(app), m_viewer(std::move(viewer)), m_recentFiles(ui::kRecentFileCount)
{
}

// Defaulted here and not in the header, which only forward-declares the document, printer and
// frame: their unique_ptrs need the complete types to delete them.
CTrelvaneImageToolWindowApp::~CTrelvaneImageToolWindowApp() = default;

bool CTrelvaneImageToolWindowApp::InitInstance()
{
    QString error;
    if (!m_resources.load(error)) {
        reportStartupFailure(error, true);
        reportStartupFailure(QString::fromLatin1(ui::kFailedToCreateDocument), true);
        return false;
    }
    // An empty title leaves the name runWindowMode has set. The settings are opened with kAppName,
    // so a title from the resources doesn't move them.
    if (QString title = m_resources.string(ui::AFX_IDS_APP_TITLE); !title.isEmpty())
        QCoreApplication::setApplicationName(title);
    QCoreApplication::setApplicationVersion(m_resources.versionField(QStringLiteral("Version")));
    LoadStdProfileSettings();

    m_pDocument = std::make_unique<CTrelvaneImageToolDoc>();
    // The lambda captures this without a context object; that holds because this object owns the
    // document, and the connection ends with it.
    QObject::connect(m_pDocument.get(), &CTrelvaneImageToolDoc::pathNameSet,
                     [this](const QString& path) { AddToRecentFileList(path); });
    // Held locally until Create succeeds, so after a failure m_pMainFrame is still null and the
    // frame is destroyed on return.
    auto frame = std::make_unique<CMainFrame>(*this, *m_pDocument);
    if (!frame->Create()) {
        reportStartupFailure(QString::fromLatin1(ui::kFailedToCreateDocument), true);
        return false;
    }
    m_pMainFrame = std::move(frame);
    // Must follow the move above, since it reaches the view through m_pMainFrame.
    OnNewDocumentCreated();
    // The list was read before there was a frame, so its menu gets its first filling here.
    m_pMainFrame->UpdateRecentFileMenu(m_recentFiles.entries());
    return true;
}

void CTrelvaneImageToolWindowApp::ExitInstance()
{
    SaveStdProfileSettings();
}

void CTrelvaneImageToolWindowApp::LoadStdProfileSettings()
{
    QSettings settings(kRegistryKey, kAppName);
    m_recentFiles.readList(settings);
    // A missing or non-numeric value gives 0, which stands for never chosen.
    m_nNumPreviewPages = settings.value(QStringLiteral("%1/%2").arg(kSettingsGroup, kPreviewPagesKey), 0).toInt();
}

void CTrelvaneImageToolWindowApp::SaveStdProfileSettings()
{
    QSettings settings(kRegistryKey, kAppName);
    m_recentFiles.writeList(settings);
    // Tests for 0 and not for positive values, because kPreviewAllPages is -1 and has to be kept
    // too.
    if (m_nNumPreviewPages != 0)
        settings.setValue(QStringLiteral("%1/%2").arg(kSettingsGroup, kPreviewPagesKey), m_nNumPreviewPages);
    // QSettings may put off writing; sync forces it now, so that the status read next reflects
    // this write.
    settings.sync();
    if (settings.status() != QSettings::NoError)
        std::fprintf(stderr, "%s: cannot write the settings to %s\n", kAppName,
                     settings.fileName().toLocal8Bit().constData());
}

void CTrelvaneImageToolWindowApp::SetPreviewPages(int pages)
{
    if (pages == m_nNumPreviewPages)
        return;
    m_nNumPreviewPages = pages;
    SaveStdProfileSettings();
}

void CTrelvaneImageToolWindowApp::OnFileNew()
{
    if (m_pDocument)
        OnNewDocumentCreated();
}

void CTrelvaneImageToolWindowApp::OnNewDocumentCreated()
{
    m_pDocument->OnNewDocument();
    // The viewer's caption names its file, not "Untitled".
    if (ui::ViewerView* viewer = m_pMainFrame->GetActiveView()->Viewer())
        m_pDocument->SetTitle(viewer->title());
}

void CTrelvaneImageToolWindowApp::OnFileOpen()
{
    if (m_pMainFrame->GetActiveView()->Viewer()) {
        const QStringList paths = ui::askOpenFileNames(m_pMainFrame.get());
        if (!paths.isEmpty())
            OpenViewerFiles(paths);
        return;
    }
    QString path = ui::askOpenFileName(m_pMainFrame.get());
    if (!path.isEmpty())
        OpenDocumentFile(path);
}

bool CTrelvaneImageToolWindowApp::OpenViewerFiles(const QStringList& paths)
{
    // Not checked for null: callers must already know that the view is a viewer, as OnFileOpen and
    // OpenDocumentFile do.
    ui::ViewerView* viewer = m_pMainFrame->GetActiveView()->Viewer();
    std::vector<std::string> files;
    for (const QString& path : paths) {
        // As a document's Open: only regular files (a pipe would never be read).
        const QFileInfo info(path);
        // One bad name refuses the whole selection: with three files and the second a folder, none
        // reaches the viewer or the recent files.
        if (!info.exists() || !info.isFile()) {
            QMessageBox::warning(m_pMainFrame.get(), ui::applicationTitle(),
                                 QStringLiteral("Cannot open %1: %2")
                                     .arg(path, !info.exists() ? QStringLiteral("No such file or directory")
                                                               : QStringLiteral("not a regular file")));
            return false;
        }
        // encodeName gives the file system's own bytes for the name, and the absolute path stays
        // right if the working directory changes.
        files.push_back(QFile::encodeName(info.absoluteFilePath()).toStdString());
    }
    viewer->openFiles(files);
    // The first shown ends up first in the list.
    for (auto it = paths.crbegin(); it != paths.crend(); ++it)
        m_recentFiles.add(QFileInfo(*it).absoluteFilePath());
    // Called once after the loop, so several files cost one menu update and one write.
    OnRecentFileListChanged();
    return true;
}

bool CTrelvaneImageToolWindowApp::OpenDocumentFile(const QString& path)
{
    if (m_pMainFrame && m_pMainFrame->GetActiveView()->Viewer())
        return OpenViewerFiles({path});
    QString error;
    if (!m_pDocument->OnOpenDocument(path, error)) {
        QMessageBox::warning(m_pMainFrame.get(), ui::applicationTitle(), error);
        return false;
    }
    // Nothing is added to the recent files here; the document's pathNameSet signal, connected in
    // InitInstance, does that.
    return true;
}

void CTrelvaneImageToolWindowApp::OnOpenRecentFile(int index)
{
    if (index < 0 || index >= m_recentFiles.entries().size())
        return;
    // A listed file that can no longer be opened leaves the list.
    if (!OpenDocumentFile(m_recentFiles.entries()[index])) {
        m_recentFiles.remove(index);
        OnRecentFileListChanged();
    }
}

void CTrelvaneImageToolWindowApp::AddToRecentFileList(const QString& path)
{
    m_recentFiles.add(path);
    OnRecentFileListChanged();
}

void CTrelvaneImageToolWindowApp::OnRecentFileListChanged()
{
    // The frame is null until InitInstance has finished creating it; the list is saved even then.
    if (m_pMainFrame)
        m_pMainFrame->UpdateRecentFileMenu(m_recentFiles.entries());
    // Written at once: a program that is killed still remembers the files.
    SaveStdProfileSettings();
}

void CTrelvaneImageToolWindowApp::OnFilePrintSetup()
{
    QPrinter& printer = Printer();
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        QPageSetupDialog dialog(&printer, m_pMainFrame.get());
        dialog.exec();
        return;
    }
    // With no printer set up, printing goes to a PDF file, which Qt's page
    // set-up refuses: the print dialog chooses printer, file and paper
    // instead, and its choice is kept for the next print without printing.
    QPrintDialog dialog(&printer, m_pMainFrame.get());
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    dialog.exec();
}

void CTrelvaneImageToolWindowApp::ShowAboutBox()
{
    CAboutDialog aboutDlg(m_resources, m_pMainFrame.get());
    aboutDlg.exec();
}

void CTrelvaneImageToolWindowApp::OnAppExit()
{
    // Closing, unlike quitting outright, sends the frame a close event, which a handler can
    // refuse.
    if (m_pMainFrame)
        m_pMainFrame->close();
}

QPrinter& CTrelvaneImageToolWindowApp::Printer()
{
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>();
    return *m_pPrinter;
}

namespace ui {

ViewerSettings viewerSettingsFrom(const base::ViewerRequest& request)
{
    ViewerSettings settings;
    // A null entry becomes an empty string, as std::string can't be built from null; the other
    // files keep their positions.
    for (int i = 0; i < request.fileCount; ++i)
        settings.files.emplace_back(request.files[i] ? request.files[i] : "");
    settings.characterSet = request.characterSet ? request.characterSet : kPreviewCharacterSet;
    settings.fontPage = request.fontPage;
    return settings;
}

int runWindowMode(int argc, const char* const* argv, const base::AppLoaders& programApp,
                  const base::ViewerRequest* viewer)
{
    const std::string platform = chosenPlatform();
    if (auto problem = findDisplayProblem(platform)) {
        reportStartupFailure(QStringLiteral("cannot open the window: %1").arg(QString::fromStdString(*problem)), false);
        return 1;
    }

    // Only the program's name reaches Qt: the command line's flags are the
    // program's, and Qt's own options ("-reverse", "-platform" ...) do nothing.
    std::string programName = argc > 0 && argv[0] ? argv[0] : CTrelvaneImageToolWindowApp::kAppName;
    // QApplication takes argc by reference and uses both for its whole life, so name, array and
    // count are declared before it and outlive it.
    char* qtArgv[] = {programName.data(), nullptr};
    int qtArgc = 1;

    // Until the frame is shown, a platform that fails to start is reported in
    // one line instead of aborting.
    std::optional<StartupMessageGuard> guard;
    guard.emplace(CTrelvaneImageToolWindowApp::kAppName,
                  platform.empty() ? QStringLiteral("Qt's platform failed")
                                   : QStringLiteral("Qt's platform \"%1\" failed").arg(QString::fromStdString(platform)));
    QApplication application(qtArgc, qtArgv);
    QApplication::setApplicationName(QString::fromLatin1(CTrelvaneImageToolWindowApp::kAppName));
    QApplication::setDesktopFileName(QStringLiteral("TrelvaneImageTool"));
    initResources();
    QApplication::setWindowIcon(ResourceTable::applicationIcon());

    // Declared after the QApplication and so destroyed before it, which the widgets it owns
    // require. A failed InitInstance relies on the same order.
    CTrelvaneImageToolWindowApp app(programApp,
                                    viewer ? std::optional<ViewerSettings>(viewerSettingsFrom(*viewer)) : std::nullopt);
    if (!app.InitInstance())
        return 1;
    CMainFrame* frame = app.GetMainWnd();
    // Without a screen there is no available area to fit the frame into, so it is simply shown.
    if (QScreen* screen = frame->screen())
        frame->ShowOnScreen(screen->availableGeometry());
    else
        frame->show();
    guard->windowShown();
    int exitCode = application.exec();
    app.ExitInstance();
    if (PictureLoader::abandonedDecodes() > 0) {
        // A decode the viewer left behind still runs, in code that the
        // process's exit handlers tear down: the settings are written, so
        // the process ends here, without them.
        std::fflush(nullptr);
        // _Exit runs no destructors and needn't flush stdio, hence the fflush of all output
        // streams just before.
        std::_Exit(exitCode);
    }
    return exitCode;
}

} // namespace ui
