// New, Open, Save, Save As, the recent-file list and the settings kept
// between runs.
#include "UiTestSupport.h"

#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/TrelvaneImageToolDoc.h"
#include "ui/WindowApp.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTest>

#include <sys/stat.h>

using namespace ui;
using uitest::action;
using uitest::frameOf;

namespace {

// The File menu's recent-file part: the visible entries between the second
// and third separators, with whether each is enabled.
QStringList recentEntries(CTrelvaneImageToolWindowApp& app)
{
    // File is the first menu in the bar, so index 0 finds it without depending on its title.
    QMenu* file = frameOf(app).menuBar()->actions().at(0)->menu();
    QStringList entries;
    int separators = 0;
    for (QAction* item : file->actions()) {
        if (item->isSeparator()) {
            ++separators;
            continue;
        }
        // The count stands at 2 only after the separator below Print Setup and before the one
        // above Exit. Recent entries without a file are hidden actions rather than absent ones, so
        // without the visibility test they would show up here as well.
        if (separators == 2 && item->isVisible())
            entries << item->text() + (item->isEnabled() ? "" : " (greyed)");
    }
    return entries;
}

QString caption(CTrelvaneImageToolWindowApp& app)
{
    return frameOf(app).windowTitle();
}

} // namespace

// Runs the file commands against real files in a folder of the test's own and checks four things
// after them: the caption, the document's path, the recent list and the bytes on disk. Commands
// that ask something are triggered while a ModalAnswerer is in place, because the dialog runs
// inside trigger(); its Seen() then tells which dialogs came up, and in what order. Tests about
// the settings start a second application or read the settings file, to see what the next run
// would find.
class FileCommandsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CTrelvaneImageToolWindowApp> m_app;
    QString m_dir;

    // Creates a file in the test's folder and returns its full path. The default content is 10
    // bytes long and not empty, so a file that was wrongly emptied shows both in its bytes and in
    // its size.
    QString file(const QString& name, const QByteArray& content = "some bytes")
    {
        QString path = QDir(m_dir).filePath(name);
        uitest::writeAll(path, content);
        return path;
    }

private slots:
    void init()
    {
        // The settings go first because the application reads them while starting; entries left by
        // an earlier test would otherwise turn up in the recent list.
        uitest::clearSettings();
        m_dir = uitest::tempFolder(QString::fromLatin1(QTest::currentTestFunction()));
        m_app = uitest::startApp();
        QVERIFY(m_app);
    }
    void cleanup() { m_app.reset(); }

    void openSetsTheCaptionAndTheRecentList()
    {
        // With no file remembered, the menu holds one disabled placeholder instead of numbered
        // entries.
        QCOMPARE(recentEntries(*m_app), QStringList{"Recent File (greyed)"});
        QString path = file(QStringLiteral("picture.png"));
        {
            uitest::ModalAnswerer answer(uitest::choose(path));
            action(*m_app, ID_FILE_OPEN).trigger();
            QCOMPARE(answer.Seen(), QStringList{"QFileDialog"});
        }
        QCOMPARE(caption(*m_app), QStringLiteral("picture.png - TrelvaneImageTool"));
        QCOMPARE(m_app->GetDocument()->GetPathName(), path);
        QCOMPARE(recentEntries(*m_app), QStringList{"&1 " + QDir::toNativeSeparators(path)});
        QCOMPARE(uitest::readAll(path), QByteArray("some bytes")); // opening reads nothing, changes nothing

        // New also drops the path, not just the caption, so that a later Save has to ask for a
        // name.
        action(*m_app, ID_FILE_NEW).trigger();
        QCOMPARE(caption(*m_app), QStringLiteral("Untitled - TrelvaneImageTool"));
        QCOMPARE(m_app->GetDocument()->GetPathName(), QString());
    }

    // Opening never waits (a pipe without a writer would freeze the window)
    // and takes only regular files; the message names the file.
    void openRefusesWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("name"); // in the test's folder; "." is the folder itself
        QTest::addColumn<QString>("reason");
        QTest::newRow("pipe") << "pipe" << "not a regular file";
        QTest::newRow("folder") << "." << "not a regular file";
        QTest::newRow("device") << "/dev/null" << "not a regular file";
        QTest::newRow("missing") << "missing" << "No such file or directory";
    }

    void openRefusesWhatIsNotARegularFile()
    {
        QFETCH(QString, name);
        // An absolute name is taken as it is and any other is put below the test's folder. The
        // message is compared with this same string, so for the folder row it has to name the path
        // with its trailing "/.".
        QString path = name.startsWith('/') ? name : QDir(m_dir).filePath(name);
        if (name == "pipe")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        QString message;
        {
            // The text is copied while the box is still open. If some other dialog came up, the
            // cast would give null and the message would stay empty, but the dialog is still
            // rejected so that the test can go on.
            uitest::ModalAnswerer answer([&](QWidget* dialog) {
                if (auto* box = qobject_cast<QMessageBox*>(dialog))
                    message = box->text();
                uitest::reject(dialog);
            });
            // Calls the application directly instead of going through the file dialog, which
            // leaves the refusal's message box as the only dialog.
            QVERIFY(!m_app->OpenDocumentFile(path));
            QCOMPARE(answer.Seen(), QStringList{"QMessageBox"});
        }
        QFETCH(QString, reason);
        QCOMPARE(message, "Cannot open " + path + ": " + reason);
        QCOMPARE(caption(*m_app), QStringLiteral("Untitled - TrelvaneImageTool"));
        // A refused path must not enter the recent list, and the caption above shows that the
        // current document was not replaced either.
        QCOMPARE(m_app->RecentFiles().entries(), QStringList{});
    }

    void cancellingOpenChangesNothing()
    {
        uitest::ModalAnswerer answer(uitest::reject);
        action(*m_app, ID_FILE_OPEN).trigger();
        QCOMPARE(answer.Seen().size(), 1);
        QCOMPARE(caption(*m_app), QStringLiteral("Untitled - TrelvaneImageTool"));
        QCOMPARE(recentEntries(*m_app), QStringList{"Recent File (greyed)"});
    }

    void recentListKeepsTheLastFourNewestFirst()
    {
        QStringList paths;
        for (const char* name : {"a", "b", "c", "d", "e"})
            paths << file(QString::fromLatin1(name));
        for (const QString& path : paths)
            QVERIFY(m_app->OpenDocumentFile(path));
        QVERIFY(m_app->OpenDocumentFile(paths[2])); // moves up, not in twice
        // Opening a to e in turn leaves e, d, c, b, as a is pushed out by the fifth file. Opening
        // c again moves it to the front: c, e, d, b, which are the indices 2, 4, 3, 1.
        QStringList expected;
        for (int i : {2, 4, 3, 1})
            expected << QDir::toNativeSeparators(paths[i]);
        QCOMPARE(m_app->RecentFiles().entries(), expected);
        QCOMPARE(recentEntries(*m_app).size(), 4);
        // The menu numbers from 1 and the list from 0, so list entry 1 carries the mnemonic "&2".
        QCOMPARE(recentEntries(*m_app)[1], "&2 " + expected[1]);

        // An entry opens its file; one that is gone leaves the list, with a message.
        QAction* second = frameOf(*m_app).findChild<QAction*>(QStringLiteral("recent2"));
        // The second entry is e, and opening it moves it to the front: e, c, d, b. The last place
        // does not change, so "recent4" still stands for b, the file removed next.
        second->trigger();
        QCOMPARE(caption(*m_app), QStringLiteral("e - TrelvaneImageTool"));
        QFile::remove(paths[1]);
        uitest::ModalAnswerer answer(uitest::reject);
        frameOf(*m_app).findChild<QAction*>(QStringLiteral("recent4"))->trigger();
        QCOMPARE(answer.Seen(), QStringList{"QMessageBox"});
        // The entry for b is taken out and nothing fills its place: e, c, d remain, both in the
        // list and in the menu.
        QCOMPARE(m_app->RecentFiles().entries().size(), 3);
        QCOMPARE(recentEntries(*m_app).size(), 3);
    }

    void recentListAndSettingsSurviveARestart()
    {
        // The ampersand in the name is deliberate: a menu text takes a single "&" as the mark of a
        // mnemonic, so the entry has to double it to show the name as it is. The settings keep the
        // plain path.
        QString a = file(QStringLiteral("first & only.png")), b = file(QStringLiteral("second"));
        {
            // The inner block ends this object's life before the application starts, and a
            // QSettings writes its pending changes when it is destroyed.
            QSettings settings(CTrelvaneImageToolWindowApp::kRegistryKey, CTrelvaneImageToolWindowApp::kAppName);
            settings.setValue("Settings/PreviewPages", 2);
            settings.setValue("Recent File List/File1", a);
        }
        // The new application is started before the assignment destroys the old one, so for a
        // moment both exist.
        m_app = uitest::startApp(); // reads them at start
        QCOMPARE(m_app->PreviewPages(), 2);
        QCOMPARE(recentEntries(*m_app), QStringList{"&1 " + QDir::toNativeSeparators(a).replace("&", "&&")});
        QVERIFY(m_app->OpenDocumentFile(b));
        // Leaves through the regular exit before the settings are looked at. The list was b, a by
        // then, b having been opened last.
        m_app->ExitInstance();
        m_app.reset();

        QSettings settings(CTrelvaneImageToolWindowApp::kRegistryKey, CTrelvaneImageToolWindowApp::kAppName);
        QVERIFY(QFileInfo(settings.fileName()).fileName() == "TrelvaneImageTool.conf");
        QVERIFY(settings.fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
        QCOMPARE(settings.value("Recent File List/File1").toString(), b);
        QCOMPARE(settings.value("Recent File List/File2").toString(), a);
        // Two files were remembered, so there must be no third key, not even an empty one.
        QVERIFY(!settings.contains("Recent File List/File3"));
        QCOMPARE(settings.value("Settings/PreviewPages").toInt(), 2);

        m_app = uitest::startApp();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(m_app->RecentFiles().entries(), (QStringList{b, a}));
    }

    // The list is in the settings file as soon as it changes, not only at a
    // clean exit: a program that is killed still remembers it.
    void recentListIsWrittenWhenItChanges()
    {
        // Only the file's name is kept. The checks below read the file's bytes, because QSettings
        // objects in one process share their unsaved changes and a second one could report entries
        // that never reached the disk.
        const QString settingsFile =
            QSettings(CTrelvaneImageToolWindowApp::kRegistryKey, CTrelvaneImageToolWindowApp::kAppName).fileName();
        QString a = file(QStringLiteral("a")), b = file(QStringLiteral("b"));
        QVERIFY(m_app->OpenDocumentFile(a));
        QVERIFY(m_app->OpenDocumentFile(b));
        // Read from the disk, as the next run will.
        QByteArray written = uitest::readAll(settingsFile);
        // File1 is the newest entry, so b, opened last, comes before a.
        QVERIFY2(written.contains("File1=" + b.toUtf8()) && written.contains("File2=" + a.toUtf8()), written.constData());

        // Choosing the entry of a file that is gone removes it from the list, and this change has
        // to be written at once too: a moves up to File1, and the old File2 key must go rather
        // than stay behind as a duplicate.
        QFile::remove(b);
        {
            uitest::ModalAnswerer answer(uitest::reject);
            frameOf(*m_app).findChild<QAction*>(QStringLiteral("recent1"))->trigger();
        }
        written = uitest::readAll(settingsFile);
        QVERIFY2(written.contains("File1=" + a.toUtf8()) && !written.contains("File2="), written.constData());
    }

    void settingsAtExitWithNothingToKeep()
    {
        m_app->ExitInstance();
        QSettings settings(CTrelvaneImageToolWindowApp::kRegistryKey, CTrelvaneImageToolWindowApp::kAppName);
        // childKeys() lists only keys outside any group, so the two grouped keys need checks of
        // their own.
        QVERIFY(settings.childKeys().isEmpty());
        QVERIFY(!settings.contains("Settings/PreviewPages")); // 0 is not written
        QVERIFY(!settings.contains("Recent File List/File1"));
    }

    void saveAsksForANameOnceAndWritesAnEmptyFile()
    {
        QString path = QDir(m_dir).filePath(QStringLiteral("saved.img"));
        {
            // The document has no name yet, so plain Save falls back to the file dialog here.
            uitest::ModalAnswerer answer(uitest::choose(path));
            action(*m_app, ID_FILE_SAVE).trigger();
            QCOMPARE(answer.Seen(), QStringList{"QFileDialog"});
        }
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(caption(*m_app), QStringLiteral("saved.img - TrelvaneImageTool"));
        QCOMPARE(m_app->RecentFiles().entries().value(0), path);

        // The document has its name now, and its file holds it: Save neither
        // asks nor writes, whatever became of the file in between.
        uitest::writeAll(path, "changed behind our back");
        {
            uitest::ModalAnswerer answer(uitest::reject);
            action(*m_app, ID_FILE_SAVE).trigger();
            // A dialog opened late, from the event loop rather than inside trigger(), would be
            // missed without this wait.
            QTest::qWait(50);
            QCOMPARE(answer.Seen(), QStringList{});
        }
        QCOMPARE(uitest::readAll(path), QByteArray("changed behind our back"));
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{"saved.img"}); // nothing left beside it
    }

    // An opened file is never emptied by saving the document over it: the
    // document holds nothing of it. Other names still get the empty document.
    void saveWritesOnlyWhereTheFileDoesNotHoldTheDocument_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("typedName"); // given to the save dialog
        QTest::addColumn<bool>("modified");
        QTest::addColumn<bool>("removedFirst"); // the opened file is gone when saving
        QTest::addColumn<QStringList>("dialogs");
        QTest::addColumn<QByteArray>("openedAfter"); // "<none>": the file does not exist
        QTest::addColumn<QByteArray>("otherAfter");
        // A typed empty list, since the column is declared as QStringList and the data has to
        // match that type exactly.
        const QStringList none;
        const QByteArray kept("some bytes"), missing("<none>");
        QTest::newRow("save") << int(ID_FILE_SAVE) << "" << false << false << none << kept << missing;
        // The same two dialogs as when Save As replaces some other file, yet the bytes stay,
        // because the target is the file that was opened.
        QTest::newRow("save as the same name") << int(ID_FILE_SAVE_AS) << "opened" << false << false
                                               << QStringList{"QFileDialog", "QMessageBox"} << kept << missing;
        QTest::newRow("save as another name") << int(ID_FILE_SAVE_AS) << "other" << false << false
                                              << QStringList{"QFileDialog"} << kept << QByteArray("");
        // Once modified, the document no longer counts as held by its file, so Save writes it
        // without asking, and an empty document leaves an empty file.
        QTest::newRow("save once modified") << int(ID_FILE_SAVE) << "" << true << false << none << QByteArray("")
                                            << missing;
        // An unmodified document is written as well when its file is missing: Save puts it back,
        // empty, under the known name.
        QTest::newRow("save after the file went") << int(ID_FILE_SAVE) << "" << false << true << none
                                                  << QByteArray("") << missing;
    }

    void saveWritesOnlyWhereTheFileDoesNotHoldTheDocument()
    {
        QFETCH(int, command);
        QFETCH(QString, typedName);
        QFETCH(bool, modified);
        QFETCH(bool, removedFirst);
        QString opened = file(QStringLiteral("opened"));
        {
            uitest::ModalAnswerer answer(uitest::choose(opened));
            action(*m_app, ID_FILE_OPEN).trigger(); // Ctrl+O, as a user opens it
            QCOMPARE(answer.Seen(), QStringList{"QFileDialog"});
        }
        // Set after opening, so that the flag belongs to the opened document and not to the one it
        // replaced.
        m_app->GetDocument()->SetModifiedFlag(modified);
        if (removedFirst)
            QVERIFY(QFile::remove(opened));
        {
            // For the plain Save rows the typed name is empty and this path is just the folder; it
            // is not used, as those rows expect no dialog.
            uitest::ModalAnswerer answer(uitest::choose(QDir(m_dir).filePath(typedName)));
            action(*m_app, command).trigger();
            QTest::qWait(50);
            QTEST(answer.Seen(), "dialogs");
        }
        auto content = [](const QString& path) { return QFileInfo::exists(path) ? uitest::readAll(path) : "<none>"; };
        QTEST(content(opened), "openedAfter");
        QTEST(content(QDir(m_dir).filePath(QStringLiteral("other"))), "otherAfter");
        // Holds in each row: either the document was unmodified from the start, or saving it
        // cleared the flag.
        QVERIFY(!m_app->GetDocument()->IsModified());
        // After Save As the document goes by the typed name; after plain Save it keeps the opened
        // one.
        QCOMPARE(caption(*m_app), (typedName.isEmpty() ? QStringLiteral("opened") : typedName) + " - TrelvaneImageTool");
    }

    void saveAsAlwaysAsksAndConfirmsReplacing()
    {
        QString opened = file(QStringLiteral("opened"));
        QVERIFY(m_app->OpenDocumentFile(opened));
        // The 100 bytes make the replacement visible: only a real write brings the size down to 0.
        QString existing = file(QStringLiteral("existing.img"), QByteArray(100, 'x'));
        {
            uitest::ModalAnswerer answer(uitest::choose(existing));
            action(*m_app, ID_FILE_SAVE_AS).trigger();
            QCOMPARE(answer.Seen(), (QStringList{"QFileDialog", "QMessageBox"}));
        }
        QCOMPARE(QFileInfo(existing).size(), 0);
        // The 10 bytes are the default content of file(), so Save As left the previous file alone
        // while the document moved to the new name.
        QCOMPARE(QFileInfo(opened).size(), 10); // the old file stays as it was
        QCOMPARE(caption(*m_app), QStringLiteral("existing.img - TrelvaneImageTool"));
    }

    void saveThatCannotWriteIsReported()
    {
        // The parent folder does not exist, so the file cannot be created there.
        QString path = QDir(m_dir).filePath(QStringLiteral("no-such-folder/out.img"));
        uitest::ModalAnswerer answer(uitest::reject);
        QString error;
        // The reason comes back through the error argument along with a false result. The answerer
        // above is there so that an unexpected dialog would be closed instead of blocking the
        // test.
        QVERIFY(!m_app->GetDocument()->OnSaveDocument(path, error));
        QVERIFY2(error.startsWith("Cannot save " + path + ": "), qPrintable(error));
        // A save that failed must not give the document the name it could not be written to.
        QCOMPARE(caption(*m_app), QStringLiteral("Untitled - TrelvaneImageTool"));
    }
};

UI_TEST(FileCommandsTest)
#include "FileCommandsTest.moc"
