#include "MainFrame.h"

#include "CommandIds.h"
#include "ResourceTable.h"
#include "TrelvaneImageToolDoc.h"
#include "TrelvaneImageToolView.h"
#include "ViewerCommands.h"
#include "ViewerExport.h"
#include "ViewerView.h"
#include "WindowApp.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <initializer_list>
#include <iterator>
#include <vector>

using namespace ui;

namespace {

// The commands with their menu texts and keys. The first key is the one the
// menu shows beside the item.
struct CommandSpec {
    int id;
    const char* text;
    std::vector<QKeySequence> keys;
};

const std::vector<CommandSpec>& commandTable()
{
    static const std::vector<CommandSpec> table{
        {ID_FILE_NEW, "&New", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {ID_FILE_OPEN, "&Open...", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {ID_FILE_SAVE, "&Save", {QKeySequence(Qt::CTRL | Qt::Key_S)}},
        {ID_FILE_SAVE_AS, "Save &As...", {}},
        {ID_FILE_PRINT, "&Print...", {QKeySequence(Qt::CTRL | Qt::Key_P)}},
        {ID_FILE_PRINT_DIRECT, "Print Directly", {}},
        {ID_FILE_PRINT_PREVIEW, "Print Pre&view", {}},
        {ID_FILE_PRINT_SETUP, "P&rint Setup...", {}},
        {ID_FILE_MRU_FILE1, "Recent File", {}},
        {ID_APP_EXIT, "E&xit", {}},
        {ID_EDIT_UNDO, "&Undo", {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
        {ID_EDIT_CUT, "Cu&t", {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
        {ID_EDIT_COPY, "&Copy", {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
        {ID_EDIT_PASTE, "&Paste", {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
        {ID_VIEW_TOOLBAR, "&Toolbar", {}},
        {ID_VIEW_STATUS_BAR, "&Status Bar", {}},
        {ID_APP_ABOUT, "&About TrelvaneImageTool...", {}},
        {ID_NEXT_PANE, "Next Pane", {QKeySequence(Qt::Key_F6)}},
        {ID_PREV_PANE, "Previous Pane", {QKeySequence(Qt::SHIFT | Qt::Key_F6)}},
    };
    return table;
}

// The menu bar: pop-up titles and their items; ID_SEPARATOR is a separator.
struct MenuEntry {
    const char* title;
    std::vector<int> items;
};

const std::vector<MenuEntry>& menuTable()
{
    static const std::vector<MenuEntry> table{
        {"&File",
         {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_SEPARATOR, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW,
          ID_FILE_PRINT_SETUP, ID_SEPARATOR, ID_FILE_MRU_FILE1, ID_SEPARATOR, ID_APP_EXIT}},
        {"&Edit", {ID_EDIT_UNDO, ID_SEPARATOR, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE}},
        {"&View", {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}},
        {"&Help", {ID_APP_ABOUT}},
    };
    return table;
}

// The toolbar's buttons in order; the images of the strip follow the buttons.
const int kToolBarButtons[] = {ID_FILE_NEW,  ID_FILE_OPEN, ID_FILE_SAVE,  ID_SEPARATOR, ID_EDIT_CUT, ID_EDIT_COPY,
                               ID_EDIT_PASTE, ID_SEPARATOR, ID_FILE_PRINT, ID_SEPARATOR, ID_APP_ABOUT};
const QSize kButtonImageSize(16, 15);

// The status bar's panes after the message pane.
const int kIndicators[] = {ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL};

// Often enough that a lock key seems to answer at once.
constexpr int kIndicatorPollMs = 250;

// Commands nothing in the window answers: shown, but disabled.
const int kUnhandledCommands[] = {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_NEXT_PANE, ID_PREV_PANE};

// In the viewer the document is the shown files: the commands that would
// make or change a document are greyed and say why, Save becomes Export
// (Save As, which would only repeat it, is not shown), and Open and Print
// work on the viewer's files and screen. A null text keeps the menu text.
struct ViewerFileCommand {
    int id;
    const char* text;
    const char* prompt;
    bool enabled;
};

const ViewerFileCommand kViewerFileCommands[] = {
    {ID_FILE_NEW, nullptr, "The viewer shows the files it opens: there is no new document to make\nNew", false},
    {ID_FILE_OPEN, nullptr, "Add pictures to the viewer's files and show the first of them\nOpen", true},
    {ID_FILE_SAVE, "&Export...",
     "Write the shown file as .img (.fnt on the font page) with the converter's bytes, or the screen as PNG\nExport",
     true},
    {ID_FILE_PRINT, nullptr, "Print the screen as shown, on one page\nPrint", true},
    {ID_FILE_PRINT_PREVIEW, nullptr, "Show the screen as it will be printed\nPrint Preview", true},
    {ID_EDIT_UNDO, nullptr, "The viewer changes no file: there is nothing to undo\nUndo", false},
    {ID_EDIT_CUT, nullptr, "The viewer changes no file: there is nothing to cut\nCut", false},
    {ID_EDIT_COPY, nullptr, "The viewer has no selection to copy; Export writes the file or the screen\nCopy", false},
    {ID_EDIT_PASTE, nullptr, "The viewer changes no file: there is nowhere to paste\nPaste", false},
};

// The viewer's buttons after the standard ones, each an image of
// ResourceTable::viewerToolbarImages() in this order.
const base::ViewerCommand kViewerToolBarButtons[] = {base::ViewerCommand::First, base::ViewerCommand::Previous,
                                                     base::ViewerCommand::Next,  base::ViewerCommand::Last,
                                                     base::ViewerCommand::ZoomOut, base::ViewerCommand::ZoomIn};

} // namespace

CMainFrame::CMainFrame(CTrelvaneImageToolWindowApp& app, CTrelvaneImageToolDoc& document)
    : m_app(app), m_document(document), m_resources(app.Resources())
{
    setObjectName(QStringLiteral("CMainFrame"));
    setWindowIcon(ResourceTable::applicationIcon());
}

CMainFrame::~CMainFrame()
{
    // The view stops what it shows while the frame is still whole.
    delete m_pView;
}

bool CMainFrame::Create()
{
    if (!OnCreate())
        return false;
    connect(&m_document, &CTrelvaneImageToolDoc::titleChanged, this, &CMainFrame::OnUpdateFrameTitle);
    if (ui::ViewerView* viewer = m_pView->Viewer()) {
        // The viewer names its file and place in the caption, by the same
        // rule as a document's title, and talks in the message pane.
        connect(viewer, &ui::ViewerView::titleChanged, &m_document, &CTrelvaneImageToolDoc::SetTitle);
        connect(viewer, &ui::ViewerView::statusChanged, m_pMessagePane, &QLabel::setText);
        connect(viewer, &ui::ViewerView::zoomChanged, this, &CMainFrame::OnZoomChanged);
        if (!viewer->statusText().isEmpty())
            m_pMessagePane->setText(viewer->statusText());
        OnZoomChanged(viewer->zoom());
        viewer->setFocus();
    }
    OnUpdateFrameTitle();
    ShowMissingAssetsNote();
    return true;
}

bool CMainFrame::OnCreate()
{
    m_pView = new CTrelvaneImageToolView(m_app, m_document, this);
    m_pView->setObjectName(QStringLiteral("CTrelvaneImageToolView"));
    setCentralWidget(m_pView);
    if (!m_pView->OnCreate())
        return false;

    CreateActions();
    CreateMenus();
    return CreateToolBar() && CreateStatusBar();
}

QAction* CMainFrame::AddCommand(int id, const QString& text)
{
    auto* action = new QAction(text, this);
    action->setObjectName(QString::number(id));
    action->setData(id);
    action->setStatusTip(m_resources.statusText(id));
    action->setToolTip(m_resources.toolTip(id).isEmpty() ? QString(text).remove(QLatin1Char('&'))
                                                          : m_resources.toolTip(id));
    action->setIconVisibleInMenu(false);
    m_actions.insert(id, action);
    return action;
}

void CMainFrame::CreateActions()
{
    for (const CommandSpec& command : commandTable()) {
        QAction* action = AddCommand(command.id, QString::fromLatin1(command.text));
        action->setShortcuts(QList<QKeySequence>(command.keys.begin(), command.keys.end()));
        addAction(action); // keys work whether or not a menu shows the command
    }
    for (int id : kUnhandledCommands)
        m_actions[id]->setEnabled(false);

    CTrelvaneImageToolWindowApp& app = m_app;
    CTrelvaneImageToolDoc& document = m_document;
    connect(Action(ID_FILE_NEW), &QAction::triggered, this, [&app] { app.OnFileNew(); });
    connect(Action(ID_FILE_OPEN), &QAction::triggered, this, [&app] { app.OnFileOpen(); });
    if (ui::ViewerView* viewer = m_pView->Viewer()) {
        for (const ViewerFileCommand& command : kViewerFileCommands) {
            QAction* action = Action(command.id);
            if (command.text)
                action->setText(QString::fromLatin1(command.text));
            const QString prompt = QString::fromLatin1(command.prompt);
            action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
            action->setToolTip(prompt.section(QLatin1Char('\n'), 1, 1));
            action->setEnabled(command.enabled);
        }
        Action(ID_FILE_SAVE_AS)->setEnabled(false);
        Action(ID_FILE_SAVE_AS)->setVisible(false);
        const base::AppLoaders& loaders = app.GetApp();
        connect(Action(ID_FILE_SAVE), &QAction::triggered, this,
                [this, viewer, &loaders] { ui::exportShownFile(this, *viewer, loaders); });
        for (QAction* action : viewer->commandActions())
            m_actions.insert(action->data().toInt(), action);
    } else {
        connect(Action(ID_FILE_SAVE), &QAction::triggered, this, [this, &document] { document.DoSave(this, false); });
        connect(Action(ID_FILE_SAVE_AS), &QAction::triggered, this,
                [this, &document] { document.DoSave(this, true); });
    }
    connect(Action(ID_FILE_PRINT), &QAction::triggered, this, [this] { m_pView->OnFilePrint(); });
    connect(Action(ID_FILE_PRINT_DIRECT), &QAction::triggered, this, [this] { m_pView->OnFilePrintDirect(); });
    connect(Action(ID_FILE_PRINT_PREVIEW), &QAction::triggered, this, [this] { m_pView->OnFilePrintPreview(); });
    connect(Action(ID_FILE_PRINT_SETUP), &QAction::triggered, this, [&app] { app.OnFilePrintSetup(); });
    connect(Action(ID_APP_EXIT), &QAction::triggered, this, [&app] { app.OnAppExit(); });
    connect(Action(ID_APP_ABOUT), &QAction::triggered, this, [&app] { app.ShowAboutBox(); });

    // The placeholder stands in the menu while the list is empty; the
    // entries take the numbers from ID_FILE_MRU_FILE1 on when it is not.
    Action(ID_FILE_MRU_FILE1)->setEnabled(false);
    for (int i = 0; i < kRecentFileCount; ++i) {
        auto* entry = new QAction(this);
        entry->setObjectName(QStringLiteral("recent%1").arg(i + 1));
        entry->setData(ID_FILE_MRU_FILE1 + i);
        entry->setStatusTip(m_resources.statusText(ID_FILE_MRU_FILE1 + i));
        entry->setVisible(false);
        connect(entry, &QAction::triggered, this, [&app, i] { app.OnOpenRecentFile(i); });
        m_recentFileActions.append(entry);
    }

    for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        Action(id)->setCheckable(true);
        Action(id)->setChecked(true);
    }
}

void CMainFrame::CreateMenus()
{
    for (const MenuEntry& menuEntry : menuTable()) {
        QMenu* menu = menuBar()->addMenu(QString::fromLatin1(menuEntry.title));
        // Qt shows no prompt for disabled items: the frame does.
        menu->installEventFilter(this);
        for (int id : menuEntry.items) {
            if (id == ID_SEPARATOR) {
                menu->addSeparator();
                continue;
            }
            menu->addAction(Action(id));
            if (id == ID_FILE_MRU_FILE1)
                menu->addActions(m_recentFileActions);
        }
        if (m_pView->Viewer())
            AddViewerCommands(*menu, menuEntry.items);
    }
}

void CMainFrame::AddViewerCommands(QMenu& menu, const std::vector<int>& items)
{
    // The viewer's commands after the bars' toggles; its list of keys
    // before the About box.
    const auto ids = [](std::initializer_list<base::ViewerCommand> commands) {
        std::vector<int> list;
        for (base::ViewerCommand command : commands)
            list.push_back(ui::viewerCommandId(command));
        return list;
    };
    using base::ViewerCommand;
    if (items.front() == ID_VIEW_TOOLBAR) {
        const std::vector<std::vector<int>> groups{
            ids({ViewerCommand::Next, ViewerCommand::Previous, ViewerCommand::First, ViewerCommand::Last}),
            ids({ViewerCommand::ZoomIn, ViewerCommand::ZoomOut, ViewerCommand::ActualSize}),
            ids({ViewerCommand::ColourKey, ViewerCommand::FontPage, ViewerCommand::SafeAreas,
                 ViewerCommand::PixelAspect}),
            ids({ViewerCommand::SaveScreen}),
        };
        for (const std::vector<int>& group : groups) {
            menu.addSeparator();
            for (int id : group)
                menu.addAction(Action(id));
        }
    } else if (items.front() == ID_APP_ABOUT) {
        menu.insertAction(Action(ID_APP_ABOUT), Action(ui::viewerCommandId(ViewerCommand::Help)));
        menu.insertSeparator(Action(ID_APP_ABOUT));
    }
}

bool CMainFrame::CreateToolBar()
{
    QPixmap images = ResourceTable::toolbarImages();
    int buttonCount = 0;
    for (int id : kToolBarButtons)
        buttonCount += id != ID_SEPARATOR;
    if (images.isNull() || images.width() < buttonCount * kButtonImageSize.width()
        || images.height() < kButtonImageSize.height())
        return false;

    m_pToolBar = new QToolBar(QStringLiteral("Standard"), this);
    m_pToolBar->setObjectName(QString::number(ID_VIEW_TOOLBAR));
    m_pToolBar->setIconSize(kButtonImageSize);
    m_pToolBar->setMovable(true);   // a grip to drag it by
    m_pToolBar->setFloatable(true);
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    int image = 0;
    for (int id : kToolBarButtons) {
        if (id == ID_SEPARATOR) {
            m_pToolBar->addSeparator();
            continue;
        }
        Action(id)->setIcon(QIcon(images.copy(QRect(QPoint(image * kButtonImageSize.width(), 0), kButtonImageSize))));
        m_pToolBar->addAction(Action(id));
        ++image;
    }
    if (m_pView->Viewer()) {
        QPixmap viewerImages = ResourceTable::viewerToolbarImages();
        if (viewerImages.isNull() || viewerImages.width() < int(std::size(kViewerToolBarButtons)) * kButtonImageSize.width())
            return false;
        m_pToolBar->addSeparator();
        int viewerImage = 0;
        for (base::ViewerCommand command : kViewerToolBarButtons) {
            QAction* action = Action(ui::viewerCommandId(command));
            action->setIcon(QIcon(viewerImages.copy(
                QRect(QPoint(viewerImage++ * kButtonImageSize.width(), 0), kButtonImageSize))));
            m_pToolBar->addAction(action);
        }
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);

    QAction* toggle = Action(ID_VIEW_TOOLBAR);
    connect(toggle, &QAction::triggered, m_pToolBar, &QToolBar::setVisible);
    connect(m_pToolBar, &QToolBar::visibilityChanged, toggle, &QAction::setChecked);
    return true;
}

bool CMainFrame::CreateStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QString::number(ID_VIEW_STATUS_BAR));

    // The message pane: "Ready" while idle. Prompts are shown as temporary
    // messages over it and it comes back when they are cleared.
    m_pMessagePane = new QLabel(m_resources.string(AFX_IDS_IDLEMESSAGE), bar);
    m_pMessagePane->setObjectName(QStringLiteral("message"));
    // A long text (a deep folder, a long file name) is cut at the pane's
    // edge rather than widening the frame.
    m_pMessagePane->setMinimumWidth(1);
    m_pMessagePane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_pMessagePane, 1);

    if (m_pView->Viewer()) {
        // The viewer's zoom, "3×", in a pane of its own.
        m_pZoomPane = new QLabel(bar);
        m_pZoomPane->setObjectName(QStringLiteral("zoom"));
        m_pZoomPane->setAlignment(Qt::AlignCenter);
        m_pZoomPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_pZoomPane->setFixedWidth(m_pZoomPane->fontMetrics().horizontalAdvance(QStringLiteral("8\u00D7"))
                                   + 2 * m_pZoomPane->frameWidth() + 8);
        m_pZoomPane->setToolTip(QStringLiteral("Zoom"));
        bar->addPermanentWidget(m_pZoomPane);
    }

    for (int id : kIndicators) {
        QString text = m_resources.string(id);
        if (text.isEmpty())
            return false;
        auto* pane = new QLabel(bar);
        pane->setObjectName(text);
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // As wide as its text, whether shown or not.
        pane->setFixedWidth(pane->fontMetrics().horizontalAdvance(text) + 2 * pane->frameWidth() + 8);
        bar->addPermanentWidget(pane);
        m_indicatorPanes.insert(id, pane);
    }

    connect(Action(ID_VIEW_STATUS_BAR), &QAction::triggered, bar, &QStatusBar::setVisible);

    m_pIndicatorTimer = new QTimer(this);
    connect(m_pIndicatorTimer, &QTimer::timeout, this, &CMainFrame::PollKeyIndicators);
    PollKeyIndicators();
    return true;
}

void CMainFrame::PollKeyIndicators()
{
    ui::KeyLockState state = m_keyLocks.read();
    OnUpdateKeyIndicators(state);
    // Where the window system does not tell, there is nothing to wait for.
    if (state.known && !m_pIndicatorTimer->isActive())
        m_pIndicatorTimer->start(kIndicatorPollMs);
}

void CMainFrame::OnUpdateKeyIndicators(const ui::KeyLockState& state)
{
    auto show = [this](int id, bool on) {
        QLabel* pane = m_indicatorPanes.value(id);
        if (pane)
            pane->setText(on ? m_resources.string(id) : QString());
    };
    show(ID_INDICATOR_CAPS, state.known && state.capsLock);
    show(ID_INDICATOR_NUM, state.known && state.numLock);
    show(ID_INDICATOR_SCRL, state.known && state.scrollLock);
}

void CMainFrame::ShowMissingAssetsNote()
{
    const QStringList& missing = m_pView->MissingAssets();
    if (missing.isEmpty())
        return;
    // The note stands in the message pane in place of "Ready", so that no
    // other text is drawn over it (a temporary message given before the
    // frame is shown would leave the pane visible under it). The first
    // prompt takes it away for good.
    const QString note = QStringLiteral("Preview files not loaded from %1: %2")
                             .arg(QDir::toNativeSeparators(m_pView->AssetFolder()), missing.join(QStringLiteral(", ")));
    m_pMessagePane->setText(note);
    m_pMessagePane->setToolTip(note);
    auto* once = new QObject(this);
    connect(statusBar(), &QStatusBar::messageChanged, once, [this, once](const QString& message) {
        if (message.isEmpty())
            return;
        m_pMessagePane->setText(m_resources.string(AFX_IDS_IDLEMESSAGE));
        m_pMessagePane->setToolTip(QString());
        once->deleteLater();
    });
}

void CMainFrame::OnZoomChanged(int zoom)
{
    if (m_pZoomPane)
        m_pZoomPane->setText(QStringLiteral("%1\u00D7").arg(zoom));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* menu = qobject_cast<QMenu*>(watched)) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            QAction* item = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            ShowGreyedPrompt(item && !item->isEnabled() && !item->isSeparator() ? item : nullptr);
            break;
        }
        case QEvent::Leave:
        case QEvent::Hide:
            ShowGreyedPrompt(nullptr);
            break;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::ShowGreyedPrompt(QAction* item)
{
    if (item) {
        statusBar()->showMessage(item->statusTip());
        m_pGreyedPromptShown = item;
        return;
    }
    // Enabled items show their own prompts; only ours is taken back.
    if (m_pGreyedPromptShown && statusBar()->currentMessage() == m_pGreyedPromptShown->statusTip())
        statusBar()->clearMessage();
    m_pGreyedPromptShown = nullptr;
}

void CMainFrame::ShowOnScreen(const QRect& available)
{
    // The view asks for the preview's size plus its edge, and the frame's
    // layout adds menu, toolbar and status bar around that.
    const QSize wanted = sizeHint();
    if (wanted.width() <= available.width() && wanted.height() <= available.height()) {
        resize(wanted);
        show();
        return;
    }
    resize(wanted.boundedTo(available.size()));
    showMaximized();
}

QAction* CMainFrame::Action(int id) const
{
    return m_actions.value(id);
}

QLabel* CMainFrame::Pane(int id) const
{
    return id == ID_SEPARATOR ? m_pMessagePane : m_indicatorPanes.value(id);
}

void CMainFrame::OnUpdateFrameTitle()
{
    setWindowTitle(m_document.GetTitle() + QStringLiteral(" - ") + m_resources.documentString(0));
}

void CMainFrame::UpdateRecentFileMenu(const QStringList& paths)
{
    Action(ID_FILE_MRU_FILE1)->setVisible(paths.isEmpty());
    for (int i = 0; i < m_recentFileActions.size(); ++i) {
        QAction* entry = m_recentFileActions[i];
        if (i >= paths.size()) {
            entry->setVisible(false);
            continue;
        }
        // A '&' in a file name is a letter, not a mnemonic.
        QString name = QDir::toNativeSeparators(paths[i]).replace(QLatin1Char('&'), QStringLiteral("&&"));
        entry->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        entry->setToolTip(paths[i]);
        entry->setVisible(true);
    }
}
