// The file commands in the viewer, whose document is the shown files: Open
// and the recent files add pictures and show them; Export writes the shown
// file with the converter's own bytes (.img, .fnt on the font page) or the
// screen as PNG, and never over the shown picture; Print prints the screen;
// New, Cut, Copy and Paste are greyed and say why.
#include "UiTestSupport.h"
#include "ViewerTestSupport.h"

#include "app/TrelvaneImageToolApp.h"
#include "preview/PreviewAssets.h"
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/TrelvaneImageToolView.h"
#include "ui/ViewerExport.h"
#include "ui/ViewerView.h"
#include "ui/WindowApp.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPrinter>
#include <QProcess>
#include <QTest>

using namespace ui;
using namespace uitest;

namespace {

QString fixture(const char* relative)
{
    return QStringLiteral(TRELVANE_FIXTURES_DIR "/") + QString::fromLatin1(relative);
}

// The bytes the program's command line writes for picture, converted in a
// folder of its own.
QByteArray programOutput(const QString& picture, bool font, const QString& folder)
{
    QDir(folder).mkpath(QStringLiteral("reference"));
    const QString copy = QDir(folder).filePath(QStringLiteral("reference/") + QFileInfo(picture).fileName());
    QFile::copy(picture, copy);
    QProcess program;
    program.start(QStringLiteral(TRELVANE_PROGRAM), font ? QStringList{QStringLiteral("-font"), copy} : QStringList{copy});
    if (!program.waitForFinished(60000) || program.exitCode() != 0)
        return QByteArray("the program failed: ") + program.readAllStandardError();
    const QString output = QFileInfo(copy).path() + QLatin1Char('/') + QFileInfo(copy).completeBaseName()
                           + (font ? QStringLiteral(".fnt") : QStringLiteral(".img"));
    return readAll(output);
}

QString caption(CTrelvaneImageToolWindowApp& app)
{
    return frameOf(app).windowTitle();
}

} // namespace

class ViewerFileCommandsTest : public QObject {
    Q_OBJECT

    QString m_folder;
    QString m_shown; // a copy of a PNG fixture, the file the viewer starts on
    std::unique_ptr<CTrelvaneImageToolWindowApp> m_app;

private slots:
    void init()
    {
        clearSettings();
        m_folder = tempFolder(QStringLiteral("viewer-files"));
        m_shown = QDir(m_folder).filePath(QStringLiteral("shown.png"));
        QVERIFY(QFile::copy(fixture("png/palette-trns.png"), m_shown));
        m_app = startViewer({m_shown}, kPreviewCharacterSet);
        QVERIFY(m_app);
        QVERIFY(waitShown(viewerOf(*m_app), m_shown));
    }
    void cleanup()
    {
        m_app.reset();
        QDir(m_folder).removeRecursively();
    }

    // Open (the dialog) and a recent-file entry add the picture, show it and
    // name it in the caption; an entry whose file has gone leaves the list.
    void openAndRecentFilesShowThePicture_data()
    {
        QTest::addColumn<bool>("throughRecentList");
        QTest::newRow("open") << false;
        QTest::newRow("recent file") << true;
    }
    void openAndRecentFilesShowThePicture()
    {
        QFETCH(bool, throughRecentList);
        const QString opened = QDir(m_folder).filePath(QStringLiteral("opened.bmp"));
        QVERIFY(QFile::copy(fixture("bmp/rgb24.bmp"), opened));
        ViewerView& viewer = viewerOf(*m_app);
        if (throughRecentList) {
            QVERIFY(m_app->OpenViewerFiles({opened}));
            viewer.step(&ViewerDocument::first);
            QVERIFY(waitShown(viewer, m_shown));
            QCOMPARE(m_app->RecentFiles().entries().value(0), opened);
            frameOf(*m_app).findChild<QAction*>(QStringLiteral("recent1"))->trigger();
        } else {
            ModalAnswerer answer(choose(opened));
            QTest::keyClick(&viewer, Qt::Key_O, Qt::ControlModifier);
            QCOMPARE(answer.Seen(), QStringList{"QFileDialog"});
        }
        QVERIFY(waitShown(viewer, opened));
        QCOMPARE(viewer.document().count(), 2); // added once, whichever way
        QCOMPARE(caption(*m_app), QStringLiteral("opened.bmp (2 / 2) - TrelvaneImageTool"));
        QCOMPARE(m_app->RecentFiles().entries().value(0), opened);
        kit::Expected<GfxBitmapPtr> decoded = TheApp().LoadImageAsBitmap(opened.toStdString());
        QVERIFY(decoded);
        const GfxBitmapPtr expected = std::move(*decoded);
        const QImage screen = viewer.screenCopy();
        for (int y = 0; y < expected->height; ++y)
            for (int x = 0; x < expected->width; ++x)
                QCOMPARE(screen.pixel(x, y) & 0xFFFFFF, QRgb(GfxGetPixel(expected.get(), x, y) & 0xFF) << 16
                                                            | (GfxGetPixel(expected.get(), x, y) & 0xFF00)
                                                            | (GfxGetPixel(expected.get(), x, y) >> 16 & 0xFF));

        // A listed file that has gone is refused, and leaves the list.
        QVERIFY(QFile::remove(opened));
        ModalAnswerer answer(reject);
        frameOf(*m_app).findChild<QAction*>(QStringLiteral("recent1"))->trigger();
        QCOMPARE(answer.Seen(), QStringList{"QMessageBox"});
        QVERIFY(!m_app->RecentFiles().entries().contains(opened));
        QCOMPARE(viewer.document().count(), 2);
    }

    // Export (Ctrl+S, or Save As's place) proposes NAME.img beside the file,
    // NAME.fnt on the font page; writes the program's bytes, or the screen as
    // PNG; refuses the shown file itself and a picture it cannot convert,
    // leaving nothing behind; the caption keeps naming the shown file.
    void exportWritesTheConvertersBytes_data()
    {
        QTest::addColumn<QString>("typed");   // empty: the proposed name as it stands
        QTest::addColumn<bool>("fontPage");
        QTest::addColumn<QString>("written"); // the file that must exist after, or empty
        QTest::addColumn<QString>("kind");    // img, fnt, png, refused
        QTest::newRow(".img as proposed") << "" << false << "shown.img" << "img";
        QTest::newRow(".fnt on the font page") << "" << true << "shown.fnt" << "fnt";
        QTest::newRow("the screen as PNG") << "screen.png" << false << "screen.png" << "png";
        QTest::newRow("no extension typed") << "plain" << false << "plain.img" << "img";
        QTest::newRow("over the shown picture") << "shown.png" << false << "" << "refused";
        QTest::newRow("over the shown picture as raw") << "shown" << false << "" << "refused-link";
    }
    void exportWritesTheConvertersBytes()
    {
        QFETCH(QString, typed);
        QFETCH(bool, fontPage);
        QFETCH(QString, written);
        QFETCH(QString, kind);
        ViewerView& viewer = viewerOf(*m_app);
        if (fontPage) {
            viewer.setFontPage(true);
            QTRY_VERIFY_WITH_TIMEOUT(statusOf(*m_app).contains(QStringLiteral("maxWidth")), 10000);
        }
        if (kind == QStringLiteral("refused-link"))
            QVERIFY(QFile::link(m_shown, QDir(m_folder).filePath(QStringLiteral("shown.img"))));
        const QByteArray before = readAll(m_shown);
        const QStringList filesBefore = QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

        QString proposed;
        ModalAnswerer answer([&](QWidget* dialog) {
            if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                proposed = files->selectedFiles().value(0);
                choose(QDir(m_folder).filePath(typed.isEmpty() ? QFileInfo(proposed).fileName() : typed))(dialog);
            } else {
                choose({})(dialog); // Qt's "replace it?" is answered Yes; our refusal is closed
            }
        });
        QTest::keyClick(&viewer, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!answer.Seen().isEmpty());
        QTest::qWait(50);
        QCOMPARE(QFileInfo(proposed).fileName(), fontPage ? QStringLiteral("shown.fnt") : QStringLiteral("shown.img"));
        QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(m_shown).absolutePath());

        QCOMPARE(readAll(m_shown), before); // the shown picture is never touched
        QVERIFY2(caption(*m_app).startsWith(QStringLiteral("shown.png (1 / 1)")), qPrintable(caption(*m_app)));
        if (written.isEmpty()) {
            QCOMPARE(answer.Seen().last(), QStringLiteral("QMessageBox"));
            QVERIFY2(statusOf(*m_app).contains(QStringLiteral("shown picture itself")), qPrintable(statusOf(*m_app)));
            QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System), filesBefore);
            return;
        }
        const QString path = QDir(m_folder).filePath(written);
        if (kind == QStringLiteral("png")) {
            QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32),
                     viewer.screenCopy().convertToFormat(QImage::Format_RGB32));
        } else {
            const QByteArray bytes = readAll(path);
            QVERIFY(!bytes.isEmpty());
            QCOMPARE(bytes, programOutput(m_shown, kind == QStringLiteral("fnt"), m_folder));
        }
        QCOMPARE(statusOf(*m_app), QStringLiteral("exported %1").arg(QDir::toNativeSeparators(path)));
    }

    // A picture that cannot be converted leaves no file (not even an empty
    // one) and says why, naming the file.
    void exportOfAnUnreadablePictureWritesNothing()
    {
        const QString garbage = QDir(m_folder).filePath(QStringLiteral("garbage.png"));
        writeAll(garbage, "this is no picture at all");
        ViewerView& viewer = viewerOf(*m_app);
        QVERIFY(m_app->OpenViewerFiles({garbage}));
        QVERIFY(waitShown(viewer, garbage));
        QString message;
        ModalAnswerer answer([&](QWidget* dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                message = box->text();
            choose(QDir(m_folder).filePath(QStringLiteral("garbage.img")))(dialog);
        });
        frameOf(*m_app).Action(ID_FILE_SAVE)->trigger();
        QCOMPARE(answer.Seen(), (QStringList{"QFileDialog", "QMessageBox"}));
        QVERIFY2(message.startsWith(QStringLiteral("Cannot export ") + garbage + QStringLiteral(": ")), qPrintable(message));
        QVERIFY(!QFileInfo::exists(QDir(m_folder).filePath(QStringLiteral("garbage.img"))));
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 (QStringList{QStringLiteral("garbage.png"), QStringLiteral("shown.png")}));
    }

    // A raw image shown (which the command line takes as no picture) is
    // written again with its own bytes, under another name.
    void exportOfARawImageKeepsItsBytes()
    {
        const QString raw = writeRaw(QDir(m_folder).filePath(QStringLiteral("raw.img")), patterned(30, 20, 5).get());
        ViewerView& viewer = viewerOf(*m_app);
        QVERIFY(m_app->OpenViewerFiles({raw}));
        QVERIFY(waitShown(viewer, raw));
        QCOMPARE(QFileInfo(proposedExportName(viewer)).fileName(), QStringLiteral("raw.img"));
        const QString copy = QDir(m_folder).filePath(QStringLiteral("copy.fnt"));
        QString error;
        QVERIFY2(exportTo(viewer, TheApp(), copy, exportFormatOf(copy, ExportFormat::Screen), error), qPrintable(error));
        QCOMPARE(readAll(copy), readAll(raw));
        QVERIFY(!exportTo(viewer, TheApp(), raw, ExportFormat::RawImage, error));
        QVERIFY2(error.endsWith(QStringLiteral("is the shown picture itself; export it under another name")),
                 qPrintable(error));
    }

    // Print gives one page with the screen on it; New, Cut, Copy, Paste are
    // greyed with prompts that say why, and Save is Export.
    void printAndGreyedCommands()
    {
        const QString pdf = QDir(m_folder).filePath(QStringLiteral("screen.pdf"));
        m_app->Printer().setOutputFormat(QPrinter::PdfFormat);
        m_app->Printer().setOutputFileName(pdf);
        QVERIFY(frameOf(*m_app).GetActiveView()->PrintPage(m_app->Printer()));
        QProcess pdfinfo;
        pdfinfo.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(pdfinfo.waitForFinished(30000));
        QVERIFY(QString::fromLatin1(pdfinfo.readAllStandardOutput()).contains(QRegularExpression("Pages:\\s+1\\n")));
        // The page holds the screen: the PDF carries a picture, not an empty page.
        QVERIFY2(QFileInfo(pdf).size() > 5000, qPrintable(QString::number(QFileInfo(pdf).size())));

        CMainFrame& frame = frameOf(*m_app);
        for (int id : {ID_FILE_NEW, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_EDIT_UNDO}) {
            QVERIFY(!frame.Action(id)->isEnabled());
            QVERIFY2(frame.Action(id)->statusTip().contains(QStringLiteral("viewer")),
                     qPrintable(frame.Action(id)->statusTip()));
        }
        QCOMPARE(frame.Action(ID_FILE_SAVE)->text(), QStringLiteral("&Export..."));
        QVERIFY(!frame.Action(ID_FILE_SAVE_AS)->isVisible());
    }
};

UI_TEST(ViewerFileCommandsTest)
#include "ViewerFileCommandsTest.moc"
