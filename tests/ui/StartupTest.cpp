// Starting the window mode: resources, version, the display check and a
// frame that cannot be built.
#include "UiTestSupport.h"

#include "app/TrelvaneImageToolApp.h"
#include "base/Version.h"
#include "ui/DisplayCheck.h"
#include "ui/MainFrame.h"
#include "ui/ResourceTable.h"
#include "ui/WindowApp.h"

#include <QMessageBox>
#include <QTest>

#include <map>

using namespace ui;

// Checks how window mode starts: what the loaded resource table holds, how InitInstance fails once
// the compiled-in resources are gone, and which problem the display check reports for a given
// environment. The tests share one process, so whatever they change there has to be put back.
// Environment changes go through setEnvironment, which keeps the earlier value in
// m_savedEnvironment, and QtTest calls cleanup after each test function and data row to restore
// it. The frame test takes the resources away and registers them again itself.
class StartupTest : public QObject {
    Q_OBJECT

    std::map<QByteArray, QByteArray> m_savedEnvironment;

    void setEnvironment(const char* name, const char* value)
    {
        // Only the first change of a name is saved, so setting the same variable twice in one test
        // still restores the value from before the test.
        if (!m_savedEnvironment.count(name))
            m_savedEnvironment[name] = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }

private slots:
    void cleanup()
    {
        for (const auto& [name, value] : m_savedEnvironment) {
            // qgetenv gives an empty array for a missing variable, so an empty saved value is
            // restored by unsetting the name.
            if (value.isEmpty())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
        m_savedEnvironment.clear();
    }

    void resourcesHoldStringsVersionAndPictures()
    {
        ResourceTable resources;
        QString error;
        QVERIFY2(resources.load(error), qPrintable(error));
        QCOMPARE(resources.string(57344), QStringLiteral("TrelvaneImageTool"));
        QCOMPARE(resources.documentString(0), QStringLiteral("TrelvaneImageTool"));
        QCOMPARE(resources.documentString(2), QStringLiteral("Trelva"));
        QCOMPARE(resources.documentString(6), QStringLiteral("Trelva Document"));
        QCOMPARE(resources.versionField("Version"), QLatin1String(base::kVersion));
        // The file version uses commas where the version uses dots: 1.2.3 would be expected as "1,
        // 2, 3".
        QCOMPARE(resources.versionField("FileVersion"), QString(base::kVersion).replace(".", ", "));
        QCOMPARE(ResourceTable::toolbarImages().size(), QSize(128, 15));
        for (const QIcon& icon : {ResourceTable::applicationIcon(), ResourceTable::documentIcon()}) {
            QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
            QVERIFY(!icon.pixmap(32, 32).isNull());
        }
    }

    void frameThatCannotBeBuiltEndsTheWindowMode()
    {
        // Without its resources the toolbar cannot be made.
        QVERIFY(QFile::exists(":/TrelvaneImageTool/toolbar.png"));
        // This unregisters the resources for the whole process, not just for the app built below.
        Q_CLEANUP_RESOURCE(TrelvaneImageTool);
        QString message;
        CTrelvaneImageToolWindowApp app(TheApp());
        {
            // The answerer must exist before InitInstance runs: a modal box keeps that call
            // waiting in its own event loop until something closes it. Texts are appended because
            // more than one box may open, and the check at the end looks at the last.
            uitest::ModalAnswerer answer([&](QWidget* dialog) {
                if (auto* box = qobject_cast<QMessageBox*>(dialog))
                    message += box->text() + "\n";
                uitest::reject(dialog);
            });
            QVERIFY(!app.InitInstance());
        }
        ui::initResources();
        QVERIFY(!app.GetMainWnd());
        QVERIFY2(message.endsWith("Failed to create empty document.\n"), qPrintable(message));
    }

    void displayCheck_data()
    {
        QTest::addColumn<QByteArray>("platform"); // QT_QPA_PLATFORM
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QString>("problem"); // empty: a display can be had
        // A null array means the variable is unset. QByteArray("") would not do, since
        // displayCheck tests isNull and would then set the variable to an empty value.
        const QByteArray none;
        QTest::newRow("nothing set") << none << none << none
                                     << "no display to connect to (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        QTest::newRow("no X server") << none << QByteArray(":987") << none
                                     << "cannot connect to the X display \":987\"";
        QTest::newRow("no compositor") << none << none << QByteArray("/nonexistent/wayland-9")
                                       << "cannot connect to the Wayland display \"/nonexistent/wayland-9\"";
        QTest::newRow("offscreen") << QByteArray("offscreen") << none << none << "";
        QTest::newRow("xcb without X") << QByteArray("xcb") << none << none << "DISPLAY is not set";
        // One usable entry is enough for a list: Wayland has no display here, yet offscreen leaves
        // no problem to report.
        QTest::newRow("list with offscreen") << QByteArray("wayland;offscreen") << none << none << "";
        QTest::newRow("xcb with options") << QByteArray("xcb:dpi=96") << QByteArray(":987") << none
                                          << "cannot connect to the X display \":987\"";
        QTest::newRow("name in capitals") << QByteArray("OFFSCREEN") << none << none << "";
        QTest::newRow("no such plugin") << QByteArray("bogus") << none << none << "Qt has no platform plugin \"bogus\"";
        // When no entry of a list can start, the message gives the reason for each, in list order.
        QTest::newRow("no such plugin, then xcb without X")
            << QByteArray("bogus;xcb") << none << none
            << "no platform in QT_QPA_PLATFORM can start (bogus: Qt has no platform plugin \"bogus\"; xcb: DISPLAY is not set)";
        QTest::newRow("framebuffer not there") << QByteArray("linuxfb:fb=/nonexistent/fb9") << none << none
                                               << "cannot use the framebuffer device /nonexistent/fb9: No such file or directory";
    }

    void displayCheck()
    {
        QFETCH(QByteArray, platform);
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, wayland);
        QFETCH(QString, problem);
        // The application object already exists, so these changes reach the check but not the
        // platform plugin the test itself runs on.
        setEnvironment("QT_QPA_PLATFORM", platform.isNull() ? nullptr : platform.constData());
        setEnvironment("DISPLAY", display.isNull() ? nullptr : display.constData());
        setEnvironment("WAYLAND_DISPLAY", wayland.isNull() ? nullptr : wayland.constData());
        auto found = findDisplayProblem(chosenPlatform());
        QCOMPARE(QString::fromStdString(found.value_or("")), problem);
    }
};

UI_TEST(StartupTest)
#include "StartupTest.moc"
