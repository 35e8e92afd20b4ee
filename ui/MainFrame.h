// The main frame: menu bar, a dockable toolbar, the status bar with the
// keyboard-lock panes, and the view as its central widget.
#pragma once

#include "KeyIndicators.h"

#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include <vector>

class CTrelvaneImageToolDoc;
class CTrelvaneImageToolView;
class CTrelvaneImageToolWindowApp;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

namespace ui {
class ResourceTable;
}

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame(CTrelvaneImageToolWindowApp& app, CTrelvaneImageToolDoc& document);
    ~CMainFrame() override;

    // Builds the view, the menus, the toolbar and the status bar. False when
    // one of them (or a resource it needs) cannot be had.
    bool Create();

    // The action of a command number; null for numbers the frame lacks.
    QAction* Action(int id) const;
    CTrelvaneImageToolView* GetActiveView() const { return m_pView; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    // The status bar's pane of an indicator number, or its message pane for 0.
    QLabel* Pane(int id) const;
    // The viewer's zoom pane; null when the view shows the preview.
    QLabel* ZoomPane() const { return m_pZoomPane; }

    // Caption: the document's title, " - ", the application's title.
    void OnUpdateFrameTitle();
    // Shows the recent files as entries 1 ... N of the File menu, or the
    // greyed placeholder when there are none.
    void UpdateRecentFileMenu(const QStringList& paths);
    // Each indicator pane shows its text while its lock is on.
    void OnUpdateKeyIndicators(const ui::KeyLockState& state);

    // Shows the frame on a screen whose free area is available: at the size
    // that gives the view the preview's 720 x 576 pixels and its edge, or,
    // where that does not fit, filling the area.
    void ShowOnScreen(const QRect& available);

protected:
    // Pointing at a greyed menu item shows its prompt, as for the others.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnCreate();
    void CreateActions();
    void CreateMenus();
    bool CreateToolBar();
    bool CreateStatusBar();
    QAction* AddCommand(int id, const QString& text);
    void PollKeyIndicators();
    // The status bar's message pane says once which preview files the view
    // could not load, and from where.
    void ShowMissingAssetsNote();
    // The viewer's commands in the menu whose standard items are items.
    void AddViewerCommands(QMenu& menu, const std::vector<int>& items);
    void OnZoomChanged(int zoom);
    // Shows the prompt of a greyed menu item, or takes back the one shown
    // when item is null.
    void ShowGreyedPrompt(QAction* item);

    CTrelvaneImageToolWindowApp& m_app;
    CTrelvaneImageToolDoc& m_document;
    const ui::ResourceTable& m_resources;
    CTrelvaneImageToolView* m_pView = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QHash<int, QAction*> m_actions;
    QList<QAction*> m_recentFileActions; // the list's entries, hidden while unused
    QLabel* m_pMessagePane = nullptr;
    QHash<int, QLabel*> m_indicatorPanes;
    QLabel* m_pZoomPane = nullptr;
    ui::KeyLockReader m_keyLocks;
    QTimer* m_pIndicatorTimer = nullptr;
    QAction* m_pGreyedPromptShown = nullptr;
};
