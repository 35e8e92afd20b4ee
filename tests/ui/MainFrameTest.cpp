// The frame as a user sees it: menus, keys, toolbar, status bar, caption.
#include "UiTestSupport.h"

#include "app/TrelvaneImageToolApp.h"
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/TrelvaneImageToolView.h"
#include "ui/WindowApp.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

using namespace ui;
using uitest::action;
using uitest::frameOf;

namespace {

// A menu as text: each visible item with its shortcut, "-" for a separator.
QStringList menuItems(QMenu* menu)
{
    QStringList items;
    for (QAction* item : menu->actions()) {
        if (!item->isVisible())
            continue;
        // A separator is tested for first because it has no text worth listing. shortcut() gives
        // only the first key of an action, so Undo appears with Ctrl+Z alone although
        // Alt+Backspace works too; commandTable checks the full set. PortableText keeps the key
        // names the same whatever the platform or language.
        if (item->isSeparator())
            items << QStringLiteral("-");
        else if (item->shortcut().isEmpty())
            items << item->text();
        else
            items << item->text() + QLatin1Char('\t') + item->shortcut().toString(QKeySequence::PortableText);
    }
    return items;
}

} // namespace

// Checks the frame through the widgets and actions a user would meet, on an application started
// fresh for each test and each data row. The same command is looked at from several sides: its
// place in the menus, its properties, its keys, its toolbar button and its prompt in the status
// bar. Mouse and key input is simulated, and results that arrive through the event loop are polled
// for with the QTRY macros instead of being compared once. The test of the opening size builds an
// application of its own, because it has to choose the screen area before the frame is shown.
class MainFrameTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CTrelvaneImageToolWindowApp> m_app;

private slots:
    void init()
    {
        uitest::clearSettings();
        m_app = uitest::startApp();
        QVERIFY(m_app);
    }
    void cleanup() { m_app.reset(); }

    void captionOfANewDocument()
    {
        QCOMPARE(frameOf(*m_app).windowTitle(), QStringLiteral("Untitled - TrelvaneImageTool"));
        action(*m_app, ID_FILE_NEW).trigger();
        QCOMPARE(frameOf(*m_app).windowTitle(), QStringLiteral("Untitled - TrelvaneImageTool"));
    }

    void menusInOrder()
    {
        // The menu bar's actions come in the order they are shown, so comparing lists checks the
        // order as well as the titles.
        QList<QAction*> menus = frameOf(*m_app).menuBar()->actions();
        QStringList titles;
        for (QAction* menu : menus)
            titles << menu->text();
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&View", "&Help"}));
        // One "Recent File" stands between the last two separators since the settings were
        // cleared; menuItems() skips the hidden entries.
        QCOMPARE(menuItems(menus[0]->menu()),
                 (QStringList{"&New\tCtrl+N", "&Open...\tCtrl+O", "&Save\tCtrl+S", "Save &As...", "-", "&Print...\tCtrl+P",
                              "Print Pre&view", "P&rint Setup...", "-", "Recent File", "-", "E&xit"}));
        QCOMPARE(menuItems(menus[1]->menu()),
                 (QStringList{"&Undo\tCtrl+Z", "-", "Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V"}));
        QCOMPARE(menuItems(menus[2]->menu()), (QStringList{"&Toolbar", "&Status Bar"}));
        QCOMPARE(menuItems(menus[3]->menu()), (QStringList{"&About TrelvaneImageTool..."}));
    }

    void commandTable_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<QString>("statusTip");
        // Fixes the order and the types of the columns in one place, turning the literals into the
        // QString the columns were declared with.
        auto row = [](const char* name, int id, bool enabled, const char* keys, const char* tip, const char* status) {
            QTest::newRow(name) << id << enabled << QString(keys) << QString(tip) << QString(status);
        };
        row("new", ID_FILE_NEW, true, "Ctrl+N", "New", "Create a new document");
        row("open", ID_FILE_OPEN, true, "Ctrl+O", "Open", "Open an existing document");
        row("save", ID_FILE_SAVE, true, "Ctrl+S", "Save", "Save the active document");
        row("save as", ID_FILE_SAVE_AS, true, "", "Save As", "Save the active document with a new name");
        row("print", ID_FILE_PRINT, true, "Ctrl+P", "Print", "Print the active document");
        row("print preview", ID_FILE_PRINT_PREVIEW, true, "", "Print Preview", "Display full pages");
        row("print setup", ID_FILE_PRINT_SETUP, true, "", "Print Setup", "Change the printer and printing options");
        // Disabled because no file is remembered; the entry is only the placeholder.
        row("recent file", ID_FILE_MRU_FILE1, false, "", "Recent File", "Open this document");
        row("exit", ID_APP_EXIT, true, "", "Exit", "Quit the application; prompts to save documents");
        // The keys are listed in the action's own order, with the one shown in the menu first.
        row("undo", ID_EDIT_UNDO, false, "Ctrl+Z, Alt+Backspace", "Undo", "Undo the last action");
        row("cut", ID_EDIT_CUT, false, "Ctrl+X, Shift+Del", "Cut", "Cut the selection and put it on the Clipboard");
        row("copy", ID_EDIT_COPY, false, "Ctrl+C, Ctrl+Ins", "Copy", "Copy the selection and put it on the Clipboard");
        row("paste", ID_EDIT_PASTE, false, "Ctrl+V, Shift+Ins", "Paste", "Insert Clipboard contents");
        row("toolbar", ID_VIEW_TOOLBAR, true, "", "Toggle ToolBar", "Show or hide the toolbar");
        row("status bar", ID_VIEW_STATUS_BAR, true, "", "Toggle StatusBar", "Show or hide the status bar");
        // The two pane commands are in none of the menus, so their keys are checked only here and
        // in the accelerator test.
        row("next pane", ID_NEXT_PANE, false, "F6", "Next Pane", "Switch to the next window pane");
        row("previous pane", ID_PREV_PANE, false, "Shift+F6", "Previous Pane", "Switch back to the previous window pane");
        row("about", ID_APP_ABOUT, true, "", "About", "Display program information, version number and copyright");
    }

    void commandTable()
    {
        QFETCH(int, id);
        QAction& command = action(*m_app, id);
        // QTEST compares the value with the named column of the current row, so only the id has to
        // be fetched.
        QTEST(command.isEnabled(), "enabled");
        QStringList keys;
        for (const QKeySequence& key : command.shortcuts())
            keys << key.toString(QKeySequence::PortableText);
        // The joined text checks the number and the order of the keys together; a command without
        // keys gives an empty string.
        QTEST(keys.join(QStringLiteral(", ")), "keys");
        QTEST(command.toolTip(), "toolTip");
        QTEST(command.statusTip(), "statusTip");
    }

    void acceleratorsSendTheirCommand_data()
    {
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("sent"); // false: the command is disabled, the key does nothing
        // A command with two keys is listed once for each of them. The rows are named after the
        // key, not the command, so their names stay distinct.
        const std::pair<QKeySequence, int> keys[] = {
            {Qt::CTRL | Qt::Key_N, ID_FILE_NEW},       {Qt::CTRL | Qt::Key_O, ID_FILE_OPEN},
            {Qt::CTRL | Qt::Key_S, ID_FILE_SAVE},      {Qt::CTRL | Qt::Key_P, ID_FILE_PRINT},
            {Qt::CTRL | Qt::Key_Z, ID_EDIT_UNDO},      {Qt::CTRL | Qt::Key_X, ID_EDIT_CUT},
            {Qt::CTRL | Qt::Key_C, ID_EDIT_COPY},      {Qt::CTRL | Qt::Key_V, ID_EDIT_PASTE},
            {Qt::ALT | Qt::Key_Backspace, ID_EDIT_UNDO}, {Qt::SHIFT | Qt::Key_Delete, ID_EDIT_CUT},
            {Qt::CTRL | Qt::Key_Insert, ID_EDIT_COPY}, {Qt::SHIFT | Qt::Key_Insert, ID_EDIT_PASTE},
            {Qt::Key_F6, ID_NEXT_PANE},                {Qt::SHIFT | Qt::Key_F6, ID_PREV_PANE},
        };
        for (const auto& [key, id] : keys) {
            // Written out by hand instead of asking the action, so that a command enabled or
            // disabled by mistake makes its row fail rather than changing what the row expects.
            bool enabled = id == ID_FILE_NEW || id == ID_FILE_OPEN || id == ID_FILE_SAVE || id == ID_FILE_PRINT;
            QTest::newRow(qPrintable(key.toString())) << key << id << enabled;
        }
    }

    void acceleratorsSendTheirCommand()
    {
        QFETCH(QKeySequence, key);
        QFETCH(int, id);
        QFETCH(bool, sent);
        uitest::ModalAnswerer closer(uitest::reject); // Open, Save and Print ask first
        // The spy has to be connected before the key is sent, or the signal would be missed. A
        // disabled action does not emit triggered() for its shortcut, which is what the count of 0
        // relies on.
        QSignalSpy triggered(&action(*m_app, id), &QAction::triggered);
        // The key goes to the frame and not to the action, so the way from the key to the command
        // is tested too.
        QTest::keySequence(&frameOf(*m_app), key);
        QCOMPARE(triggered.count(), sent ? 1 : 0);
        // New asks nothing on an untouched document, so it is left out. Each of the other enabled
        // commands must bring up exactly one dialog, which the answerer rejects.
        if (sent && id != ID_FILE_NEW)
            QTRY_COMPARE(closer.Seen().size(), 1);
    }

    void toolbarButtonsInFourGroups()
    {
        QToolBar* bar = frameOf(*m_app).ToolBar();
        QStringList layout;
        for (QAction* item : bar->actions())
            layout << (item->isSeparator() ? QStringLiteral("|") : item->toolTip());
        // Three separators make the four groups. The buttons are told apart by their tool tips, as
        // they show icons.
        QCOMPARE(layout, (QStringList{"New", "Open", "Save", "|", "Cut", "Copy", "Paste", "|", "Print", "|", "About"}));
        QCOMPARE(bar->iconSize(), QSize(16, 15));
        for (QAction* item : bar->actions()) {
            if (item->isSeparator())
                continue;
            QVERIFY2(!item->icon().isNull(), qPrintable(item->toolTip()));
            // The button must follow its action. Checking Cut by name after the loop makes sure
            // that at least one button really is greyed, since this comparison would also hold if
            // all were enabled.
            QCOMPARE(bar->widgetForAction(item)->isEnabled(), item->isEnabled());
        }
        QVERIFY(!bar->widgetForAction(&action(*m_app, ID_EDIT_CUT))->isEnabled());
        QCOMPARE(frameOf(*m_app).toolBarArea(bar), Qt::TopToolBarArea);
        QVERIFY(bar->isMovable());
        QVERIFY(bar->isFloatable());
        // Top comes last so that the bar ends where it started. Adding a toolbar the frame already
        // has moves it to the new area instead of adding it twice.
        for (Qt::ToolBarArea area : {Qt::LeftToolBarArea, Qt::BottomToolBarArea, Qt::RightToolBarArea, Qt::TopToolBarArea}) {
            QVERIFY(bar->isAreaAllowed(area));
            frameOf(*m_app).addToolBar(area, bar);
            QCOMPARE(frameOf(*m_app).toolBarArea(bar), area);
        }
    }

    // Toolbar buttons and menu items, enabled or greyed, show their prompt in
    // the message pane while pointed at; pointing away brings "Ready" back.
    void pointingAtACommandShowsItsPrompt_data()
    {
        QTest::addColumn<int>("menu"); // index in the menu bar; -1: the toolbar
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("prompt");
        QTest::newRow("button") << -1 << int(ID_FILE_SAVE) << true << "Save the active document";
        QTest::newRow("greyed button") << -1 << int(ID_EDIT_CUT) << false
                                       << "Cut the selection and put it on the Clipboard";
        QTest::newRow("menu item") << 0 << int(ID_FILE_SAVE) << true << "Save the active document";
        QTest::newRow("greyed menu item") << 1 << int(ID_EDIT_UNDO) << false << "Undo the last action";
        QTest::newRow("greyed paste") << 1 << int(ID_EDIT_PASTE) << false << "Insert Clipboard contents";
        QTest::newRow("greyed recent-file placeholder") << 0 << int(ID_FILE_MRU_FILE1) << false << "Open this document";
    }

    void pointingAtACommandShowsItsPrompt()
    {
        QFETCH(int, menu);
        QFETCH(int, id);
        QFETCH(QString, prompt);
        CMainFrame& frame = frameOf(*m_app);
        QAction& command = action(*m_app, id);
        // Confirms that a greyed row really points at a disabled command; otherwise it would pass
        // without testing the case it is named for.
        QTEST(command.isEnabled(), "enabled");
        frame.statusBar()->clearMessage(); // the note on the preview's files
        if (menu < 0) {
            // The pointer goes onto the button and later onto the view, since the prompt has to
            // disappear when the button is left.
            QTest::mouseMove(frame.ToolBar()->widgetForAction(&command));
            QTRY_COMPARE(frame.statusBar()->currentMessage(), prompt);
            QTest::mouseMove(frame.GetActiveView());
        } else {
            QMenu* popup = frame.menuBar()->actions().at(menu)->menu();
            // popup() returns at once, unlike exec(), which would keep the test waiting inside the
            // menu.
            popup->popup(frame.mapToGlobal(QPoint(10, 10)));
            // Item positions and mouse moves can be relied on only once the menu is on the screen.
            QVERIFY(QTest::qWaitForWindowExposed(popup));
            QTest::mouseMove(popup, popup->actionGeometry(&command).center());
            QTRY_COMPARE(frame.statusBar()->currentMessage(), prompt);
            // Onto a separator, then off the menu.
            QAction* separator = nullptr;
            // Takes the first separator. A row may therefore name only a menu that has one, as
            // File and Edit do; View and Help have none and would leave the pointer null.
            for (QAction* item : popup->actions())
                if (item->isSeparator() && !separator)
                    separator = item;
            QTest::mouseMove(popup, popup->actionGeometry(separator).center());
            // A separator has no prompt, so moving onto it must clear the message while the menu
            // is still open.
            QTRY_COMPARE(frame.statusBar()->currentMessage(), QString());
            popup->hide();
        }
        QTRY_COMPARE(frame.statusBar()->currentMessage(), QString());
        // "Ready" is the text of a label in the bar, not a message, which is why currentMessage()
        // is empty above. A temporary message hides that label while it lasts, so its being
        // visible again shows that the prompt is gone.
        QVERIFY(frame.Pane(ID_SEPARATOR)->isVisible());
        QCOMPARE(frame.Pane(ID_SEPARATOR)->text(), QStringLiteral("Ready"));
    }

    void statusBarPanes()
    {
        CMainFrame& frame = frameOf(*m_app);
        // "Ready", or in its place the note of preview files not found here.
        const QString message = frame.Pane(ID_SEPARATOR)->text();
        // Either text is accepted, depending on whether the view found its preview files, so the
        // test does not need them to be installed.
        QVERIFY2(frame.GetActiveView()->MissingAssets().isEmpty() ? message == QStringLiteral("Ready")
                                                                  : message.startsWith("Preview files not loaded from "),
                 qPrintable(message));
        const std::pair<int, QString> indicators[] = {{ID_INDICATOR_CAPS, "CAP"}, {ID_INDICATOR_NUM, "NUM"}, {ID_INDICATOR_SCRL, "SCRL"}};
        // The first indicator must start to the right of the message pane's right edge; each later
        // one is compared with the left edge of the one before.
        int left = frame.Pane(ID_SEPARATOR)->geometry().right();
        for (const auto& [id, text] : indicators) {
            QLabel* pane = frame.Pane(id);
            QVERIFY(pane);
            QCOMPARE(pane->text(), QString()); // offscreen: the lock state is unknown
            // The width is kept even while the pane is blank, so there is room when the text
            // appears.
            QVERIFY(pane->width() >= pane->fontMetrics().horizontalAdvance(text));
            QVERIFY(pane->geometry().left() > left); // in order, left to right
            left = pane->geometry().left();
        }
        // The second, third and fourth flags stand for CAP, NUM and SCRL: here the third is false,
        // and only NUM stays blank.
        frame.OnUpdateKeyIndicators({true, true, false, true});
        QCOMPARE(frame.Pane(ID_INDICATOR_CAPS)->text(), QStringLiteral("CAP"));
        QCOMPARE(frame.Pane(ID_INDICATOR_NUM)->text(), QString());
        QCOMPARE(frame.Pane(ID_INDICATOR_SCRL)->text(), QStringLiteral("SCRL"));
        // The flag for CAP is still true, but the first one is now false, and that alone must
        // blank the pane.
        frame.OnUpdateKeyIndicators({false, true, true, true});
        QCOMPARE(frame.Pane(ID_INDICATOR_CAPS)->text(), QString());
    }

    void viewTogglesCarryACheckMark()
    {
        CMainFrame& frame = frameOf(*m_app);
        const std::pair<int, QWidget*> toggles[] = {{ID_VIEW_TOOLBAR, frame.ToolBar()}, {ID_VIEW_STATUS_BAR, frame.statusBar()}};
        for (const auto& [id, bar] : toggles) {
            QAction& toggle = action(*m_app, id);
            QVERIFY(toggle.isCheckable());
            QVERIFY(toggle.isChecked());
            QVERIFY(bar->isVisible());
            // Triggered twice: the first hides the bar and clears the check mark, the second
            // brings both back, so mark and visibility are compared in each state.
            toggle.trigger();
            QVERIFY(!toggle.isChecked());
            QVERIFY(!bar->isVisible());
            toggle.trigger();
            QVERIFY(toggle.isChecked());
            QVERIFY(bar->isVisible());
        }
    }

    // The frame opens with the view at the preview's 720 x 576 pixels plus
    // its edge, no larger; on a screen too small for that it fills the screen.
    void frameOpensAtThePreviewsSize_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<bool>("fits");
        QTest::newRow("1280 x 1024") << QRect(0, 0, 1280, 1024) << true;
        // The panel takes the top 32 rows, leaving 736 of the 768. The view needs 580 of them, so
        // 156 are left for the menus, the bars and the window's frame.
        QTest::newRow("1024 x 768 with a panel") << QRect(0, 32, 1024, 736) << true;
        // The width would do, 800 against 724, but beside the view's 580 rows only 20 are left,
        // too few for the menus and the bars.
        QTest::newRow("800 x 600") << QRect(0, 0, 800, 600) << false;
    }

    void frameOpensAtThePreviewsSize()
    {
        QFETCH(QRect, available);
        QFETCH(bool, fits);
        // The application from init() is given up first, as this test runs one of its own;
        // cleanup() then finds an empty pointer, which reset() accepts.
        m_app.reset();
        CTrelvaneImageToolWindowApp app(TheApp());
        QVERIFY(app.InitInstance());
        CMainFrame& frame = *app.GetMainWnd();
        // The area is passed in, so screens of different sizes can be tried whatever the real one
        // is.
        frame.ShowOnScreen(available);
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QWidget* view = frame.GetActiveView();
        if (fits) {
            // contentsRect() leaves out the widget's edge. That edge is 2 pixels on each side: 720
            // + 2 * 2 = 724 and 576 + 2 * 2 = 580.
            QCOMPARE(view->contentsRect().size(), QSize(720, 576));
            QCOMPARE(view->size(), QSize(724, 580));
            QVERIFY(!frame.isMaximized());
        } else {
            // Filling the screen is the window manager's part (offscreen, the
            // platform's own screen).
            QVERIFY(frame.isMaximized());
        }
        // The frame is closed and the instance ended by hand, because this application is a local
        // that cleanup() does not know about.
        frame.close();
        app.ExitInstance();
    }

    void exitClosesTheFrame()
    {
        action(*m_app, ID_APP_EXIT).trigger();
        // Exit closes the window but does not destroy it: the frame still belongs to the
        // application and can be asked whether it is visible.
        QVERIFY(!frameOf(*m_app).isVisible());
    }
};

UI_TEST(MainFrameTest)
#include "MainFrameTest.moc"
