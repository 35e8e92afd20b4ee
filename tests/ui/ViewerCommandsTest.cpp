// The viewer's command table against what the window makes of it: the View
// and Help menus, the keys, F1's list and the README's key table; zoom that
// keeps the top-left pixel (keys) or the pixel under the pointer (Ctrl with
// the wheel), and the zoom pane.
#include "UiTestSupport.h"
#include "ViewerTestSupport.h"

#include "base/ViewerKeys.h"
#include "preview/PreviewAssets.h"
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/ViewerCommands.h"
#include "ui/ViewerView.h"
#include "ui/WindowApp.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

using namespace ui;
using namespace uitest;

namespace {

QMenu* menuTitled(CMainFrame& frame, const QString& title)
{
    for (QAction* item : frame.menuBar()->actions())
        if (item->menu() && item->text() == title)
            return item->menu();
    return nullptr;
}

// The key column of the table in the README's section "The viewer".
QStringList readmeViewerKeys()
{
    QFile file(QStringLiteral(TRELVANE_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("README.md cannot be read")};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n## The viewer\n"));
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
    QStringList keys;
    bool inTable = false;
    for (const QString& line : text.mid(start, end - start).split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("| key |"))) {
            inTable = true;
            continue;
        }
        if (!inTable || line.startsWith(QStringLiteral("|---")))
            continue;
        if (!line.startsWith(QStringLiteral("| ")))
            break;
        keys << line.section(QStringLiteral(" | "), 0, 0).mid(2).remove(QLatin1Char('`'));
    }
    return keys;
}

} // namespace

class ViewerCommandsTest : public QObject {
    Q_OBJECT

    QString m_folder;
    QString m_file;
    std::unique_ptr<CTrelvaneImageToolWindowApp> m_app;

private slots:
    void init()
    {
        clearSettings();
        m_folder = tempFolder(QStringLiteral("viewer-commands"));
        m_file = writeRaw(QDir(m_folder).filePath(QStringLiteral("p.img")), patterned(40, 30, 0x77).get());
        m_app = startViewer({m_file}, kPreviewCharacterSet);
        QVERIFY(m_app);
        QVERIFY(waitShown(viewerOf(*m_app), m_file));
    }
    void cleanup()
    {
        m_app.reset();
        QDir(m_folder).removeRecursively();
    }

    // Each row is an action with the row's menu text, keys and prompt, in the
    // View menu (the list of keys in the Help menu); every one of its keys
    // runs it; F1's list and the README's table name the row's keys.
    void tableDrivesMenusKeysAndHelp()
    {
        CMainFrame& frame = frameOf(*m_app);
        ViewerView& viewer = viewerOf(*m_app);
        QMenu* view = menuTitled(frame, QStringLiteral("&View"));
        QMenu* help = menuTitled(frame, QStringLiteral("&Help"));
        QVERIFY(view && help);

        QString helpText;
        ModalAnswerer answerer([&helpText](QWidget* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                helpText = box->text();
            reject(dialog);
        });
        QStringList keyTexts;
        for (const base::ViewerCommandRow& row : base::kViewerCommands) {
            const QString name = QString::fromLatin1(row.menuText);
            QAction* action = frame.Action(viewerCommandId(row.command));
            QVERIFY2(action, qPrintable(name));
            QCOMPARE(action->text(), name);
            QCOMPARE(action->statusTip(), QString::fromLatin1(row.prompt).section(QLatin1Char('\n'), 0, 0));
            QVERIFY2((row.command == base::ViewerCommand::Help ? help : view)->actions().contains(action),
                     qPrintable(name));
            QList<QKeySequence> keys;
            for (const char* key : row.keys)
                if (key)
                    keys << QKeySequence(QString::fromLatin1(key), QKeySequence::PortableText);
            QCOMPARE(action->shortcuts(), keys);
            for (const QKeySequence& key : keys) {
                QSignalSpy triggered(action, &QAction::triggered);
                QTest::keySequence(&viewer, key);
                QVERIFY2(triggered.count() == 1, qPrintable(name + QStringLiteral(": ") + key.toString()));
                // Back to the picture, where letters are commands again.
                viewer.setFontPage(false);
            }
            keyTexts << QString::fromLatin1(row.keyText);
        }
        QTRY_VERIFY(!helpText.isEmpty());
        for (const QString& keyText : keyTexts)
            QVERIFY2(helpText.contains(keyText.toHtmlEscaped()), qPrintable(keyText));
        QCOMPARE(readmeViewerKeys(), keyTexts);
    }

    // Keys and the menu keep the top-left screen pixel where it is; Ctrl
    // with the wheel keeps the one under the pointer. The zoom pane follows.
    void zoomKeepsItsAnchor()
    {
        CMainFrame& frame = frameOf(*m_app);
        ViewerView& viewer = viewerOf(*m_app);
        QCOMPARE(frame.ZoomPane()->text(), QString::fromUtf8("1\u00D7"));
        auto scroll = [&viewer] {
            return QPoint(viewer.horizontalScrollBar()->value(), viewer.verticalScrollBar()->value());
        };
        // From 1 x, the picture at (0, 0) stays in the corner.
        QTest::keyClick(&viewer, Qt::Key_Plus);
        QTest::keyClick(&viewer, Qt::Key_Plus);
        QTest::keyClick(&viewer, Qt::Key_Plus);
        QCOMPARE(viewer.zoom(), 4);
        QCOMPARE(scroll(), QPoint(0, 0));
        QCOMPARE(frame.ZoomPane()->text(), QString::fromUtf8("4\u00D7"));

        // Scrolled to screen pixel (125, 75), half a pixel in.
        viewer.horizontalScrollBar()->setValue(502);
        viewer.verticalScrollBar()->setValue(302);
        frame.Action(viewerCommandId(base::ViewerCommand::ZoomIn))->trigger();
        QCOMPARE(scroll(), QPoint(625, 375));
        QTest::keyClick(&viewer, Qt::Key_Minus);
        QCOMPARE(scroll(), QPoint(500, 300));

        // The pointer at (200, 100) of the viewport is over screen position
        // (175, 100) at 4 x; one notch in makes 5 x with it still there.
        const QPointF at(200, 100);
        QWheelEvent wheel(at, viewer.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer.viewport(), &wheel);
        QCOMPARE(viewer.zoom(), 5);
        QCOMPARE(scroll(), QPoint(175 * 5 - 200, 100 * 5 - 100));
        QCOMPARE(frame.ZoomPane()->text(), QString::fromUtf8("5\u00D7"));
        // Without Ctrl the wheel scrolls.
        QWheelEvent plain(at, viewer.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewer.viewport(), &plain);
        QCOMPARE(viewer.zoom(), 5);
        QVERIFY(scroll().y() > 400);
    }
};

UI_TEST(ViewerCommandsTest)
#include "ViewerCommandsTest.moc"
