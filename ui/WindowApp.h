// The application's window mode: settings, the one document, the main frame,
// and the commands the application answers (New, Open, the recent files,
// Print Setup, About, Exit).
#pragma once

#include "RecentFileList.h"
#include "ResourceTable.h"
#include "ViewerDocument.h"

#include "base/ModuleEntryPoints.h"

#include <QString>

#include <memory>
#include <optional>

class CMainFrame;
class CTrelvaneImageToolDoc;
class QPrinter;

class CTrelvaneImageToolWindowApp {
public:
    static constexpr const char* kRegistryKey = "Local AppWizard-Generated Applications";
    static constexpr const char* kAppName = "TrelvaneImageTool";

    // app is the program's application object, whose loaders the view uses;
    // it outlives the window. With viewer, the view is the viewer of its files.
    explicit CTrelvaneImageToolWindowApp(const base::AppLoaders& app,
                                         std::optional<ui::ViewerSettings> viewer = std::nullopt);
    ~CTrelvaneImageToolWindowApp();

    // Reads the resources and the settings, then creates the document and
    // the frame. False, with the reason already reported (for a frame that
    // cannot be built: "Failed to create empty document."), when it cannot.
    bool InitInstance();
    // Writes the settings back (the recent-file list is also written
    // whenever it changes).
    void ExitInstance();

    void LoadStdProfileSettings();
    void SaveStdProfileSettings();

    // The application's commands.
    void OnFileNew();
    void OnFileOpen();
    // Opens path as the document, shown in the caption and put first in the
    // recent-file list. False, after telling the user, when it cannot be read.
    bool OpenDocumentFile(const QString& path);
    // In the viewer: adds the files to the viewer's list and shows the first
    // of them; each joins the recent-file list. A name that is not a regular
    // file is refused with a message (and false) before anything changes.
    bool OpenViewerFiles(const QStringList& paths);
    void OnOpenRecentFile(int index);
    void OnFilePrintSetup();
    void ShowAboutBox();
    void OnAppExit();

    // A file the document was saved to joins the recent-file list.
    void AddToRecentFileList(const QString& path);

    const base::AppLoaders& GetApp() const { return m_app; }
    // What the viewer shows; null when the window shows the preview.
    const ui::ViewerSettings* Viewer() const { return m_viewer ? &*m_viewer : nullptr; }
    CMainFrame* GetMainWnd() const { return m_pMainFrame.get(); }
    CTrelvaneImageToolDoc* GetDocument() const { return m_pDocument.get(); }
    const ui::ResourceTable& Resources() const { return m_resources; }
    const ui::RecentFileList& RecentFiles() const { return m_recentFiles; }
    // How the print preview lays out its pages, as the user last left it:
    // kPreviewOnePage, kPreviewTwoPages, kPreviewAllPages, or 0 when never
    // chosen. Kept in the settings ("Settings/PreviewPages", written when not 0).
    static constexpr int kPreviewOnePage = 1;
    static constexpr int kPreviewTwoPages = 2;
    static constexpr int kPreviewAllPages = -1;
    int PreviewPages() const { return m_nNumPreviewPages; }
    // The print preview closed with this layout: kept, and written at once.
    void SetPreviewPages(int pages);
    // The printer the print commands share, made on first use.
    QPrinter& Printer();

private:
    // A new, empty document (at start and on New), titled for the view.
    void OnNewDocumentCreated();
    // Shows the list in the File menu and writes it to the settings.
    void OnRecentFileListChanged();

    const base::AppLoaders& m_app;
    std::optional<ui::ViewerSettings> m_viewer;
    ui::ResourceTable m_resources;
    ui::RecentFileList m_recentFiles;
    int m_nNumPreviewPages = 0;
    std::unique_ptr<CTrelvaneImageToolDoc> m_pDocument;
    std::unique_ptr<QPrinter> m_pPrinter;
    std::unique_ptr<CMainFrame> m_pMainFrame; // destroyed first: the view uses the rest
};

namespace ui {

// The whole window mode: checks for a display, starts Qt with the program's
// name alone (argv's flags are not Qt's), shows the frame and runs until it
// closes. Returns the exit code; 1 when there is no display, Qt's platform
// cannot start or the frame cannot be created. With viewer, the window is
// the viewer of its files.
int runWindowMode(int argc, const char* const* argv, const base::AppLoaders& programApp,
                  const base::ViewerRequest* viewer = nullptr);

// The viewer's settings from the program's request: the strings copied, the
// preview's character set where none is given.
ViewerSettings viewerSettingsFrom(const base::ViewerRequest& request);

// Texts of the start-up failures.
inline constexpr const char* kFailedToCreateDocument = "Failed to create empty document.";

} // namespace ui
