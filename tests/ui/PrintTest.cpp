// Printing gives one blank page, whether through the dialog, directly or in
// the preview.
#include "UiTestSupport.h"

#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/TrelvaneImageToolView.h"
#include "ui/WindowApp.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QSettings>
#include <QTest>

using namespace ui;
using uitest::action;
using uitest::frameOf;

namespace {

// Gives the program's standard output, or a text saying it failed when it does not finish within
// 30 seconds or exits with another code than 0. Callers get no separate error: pageCount() finds
// no "Pages:" line in such a text and ends at -1.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The page count pdfinfo reports, or -1.
int pageCount(const QString& pdf)
{
    // "Pages:" is six characters long, so for a line "Pages:   1" mid(6) leaves "   1", which
    // trimmed() and toInt() turn into 1.
    for (const QString& line : run(QStringLiteral("pdfinfo"), {pdf}).split('\n')) {
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    return -1;
}

// Whether every pixel of the first page, rendered by poppler, is white.
bool firstPageIsBlank(const QString& pdf)
{
    QString stem = pdf + QStringLiteral(".page");
    // With -singlefile the picture is named stem + ".png", without a page number in it, which is
    // the name read back below. At 20 dots per inch a page is only some hundred pixels each way,
    // so looking at each of them is cheap. The text run() returns is not needed: a failed
    // rendering leaves no picture, and the null image below then counts as not blank.
    run(QStringLiteral("pdftoppm"), {"-png", "-r", "20", "-singlefile", "-f", "1", pdf, stem});
    QImage page(stem + QStringLiteral(".png"));
    if (page.isNull())
        return false;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

} // namespace

// Each test has a program of its own whose printer writes a PDF file into a folder named after the
// test, so pages can be counted and looked at without a real printer. The actions run their
// dialogs inside trigger(), so a test sets up its ModalAnswerer first and checks afterwards what
// it saw and what became of the file.
class PrintTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CTrelvaneImageToolWindowApp> m_app;
    // The file the printer writes to; whether it exists tells if anything was printed.
    QString m_pdf;

private slots:
    void init()
    {
        // The settings are cleared before the program starts, so that it cannot read what an
        // earlier test stored.
        uitest::clearSettings();
        m_app = uitest::startApp();
        QVERIFY(m_app);
        m_pdf = QDir(uitest::tempFolder(QString::fromLatin1(QTest::currentTestFunction()))).filePath("page.pdf");
        m_app->Printer().setOutputFormat(QPrinter::PdfFormat);
        m_app->Printer().setOutputFileName(m_pdf);
    }
    void cleanup() { m_app.reset(); }

    void printGivesOneBlankPage()
    {
        // The answerer must be there before trigger(), which returns only once the dialog is
        // closed; without it nobody would answer the dialog.
        uitest::ModalAnswerer answer([](QWidget* dialog) { uitest::choose({})(dialog); });
        action(*m_app, ID_FILE_PRINT).trigger();
        QCOMPARE(answer.Seen(), QStringList{"QPrintDialog"});
        QCOMPARE(pageCount(m_pdf), 1);
        QVERIFY(firstPageIsBlank(m_pdf));
    }

    void cancelledPrintPrintsNothing()
    {
        uitest::ModalAnswerer answer(uitest::reject);
        action(*m_app, ID_FILE_PRINT).trigger();
        QCOMPARE(answer.Seen(), QStringList{"QPrintDialog"});
        QVERIFY(!QFileInfo::exists(m_pdf));
    }

    void printDirectlyNeedsNoDialog()
    {
        // No dialog is expected here. The answerer closes one that comes up all the same, and the
        // test then fails on the list of seen dialogs instead of hanging.
        uitest::ModalAnswerer answer(uitest::reject);
        action(*m_app, ID_FILE_PRINT_DIRECT).trigger();
        QCOMPARE(answer.Seen(), QStringList{});
        QCOMPARE(pageCount(m_pdf), 1);
    }

    void printToAnUnwritableFileIsReported()
    {
        // Nothing is printed to m_pdf in this test, so it is no folder and the path below it
        // cannot be opened. PrintPage() is called directly, without the print dialog, which leaves
        // the message box as the only dialog to be seen.
        m_app->Printer().setOutputFileName(m_pdf + "/no-such-folder/page.pdf");
        uitest::ModalAnswerer answer(uitest::reject);
        QVERIFY(!frameOf(*m_app).GetActiveView()->PrintPage(m_app->Printer()));
        QCOMPARE(answer.Seen(), QStringList{"QMessageBox"});
    }

    void printPreviewShowsThePage()
    {
        uitest::ModalAnswerer answer(uitest::reject);
        action(*m_app, ID_FILE_PRINT_PREVIEW).trigger();
        QCOMPARE(answer.Seen(), QStringList{"QPrintPreviewDialog"});
    }

    // The preview opens with the page layout the user last left it with, its
    // button pressed, and what the user chooses is in the settings at once.
    void printPreviewRemembersItsPageLayout_data()
    {
        QTest::addColumn<int>("stored"); // 0: none yet
        QTest::addColumn<QString>("shownButton");
        QTest::addColumn<QString>("chosenButton"); // empty: the user changes nothing
        QTest::addColumn<int>("storedAfter");
        QTest::newRow("none yet") << 0 << "singleModeAction" << "facingModeAction"
                                  << int(CTrelvaneImageToolWindowApp::kPreviewTwoPages);
        QTest::newRow("two pages") << 2 << "facingModeAction" << "overviewModeAction"
                                   << int(CTrelvaneImageToolWindowApp::kPreviewAllPages);
        QTest::newRow("all pages") << -1 << "overviewModeAction" << "singleModeAction"
                                   << int(CTrelvaneImageToolWindowApp::kPreviewOnePage);
        // With no button chosen nothing is triggered, so the 1 stored before must still be there
        // afterwards.
        QTest::newRow("one page, kept") << 1 << "singleModeAction" << ""
                                        << int(CTrelvaneImageToolWindowApp::kPreviewOnePage);
        // A value this program never writes: the preview's own first layout.
        QTest::newRow("unknown") << 7 << "singleModeAction" << "facingModeAction"
                                 << int(CTrelvaneImageToolWindowApp::kPreviewTwoPages);
    }

    void printPreviewRemembersItsPageLayout()
    {
        QFETCH(int, stored);
        QFETCH(QString, shownButton);
        QFETCH(QString, chosenButton);
        QFETCH(int, storedAfter);
        // For 0 the key is left out altogether, as init() cleared the settings, and PreviewPages()
        // must then give 0. The block ends the QSettings object, which writes the value out before
        // the program reads it.
        if (stored != 0) {
            QSettings settings(CTrelvaneImageToolWindowApp::kRegistryKey, CTrelvaneImageToolWindowApp::kAppName);
            settings.setValue("Settings/PreviewPages", stored);
        }
        // The program already read its settings in init(), before the value above was stored, so
        // it has to read them again.
        m_app->LoadStdProfileSettings(); // as at start
        // The number is kept as it was read, even the unknown 7; only the layout shown falls back
        // to the single page.
        QCOMPARE(m_app->PreviewPages(), stored);

        QStringList checked;
        qreal zoom = 0;
        // Runs while the preview is open. The pressed button and the zoom are read first, because
        // triggering the chosen button changes both; the dialog is closed last, as its children
        // are needed until then.
        uitest::ModalAnswerer answer([&](QWidget* dialog) {
            for (const char* name : {"singleModeAction", "facingModeAction", "overviewModeAction"})
                if (auto* button = dialog->findChild<QAction*>(QLatin1String(name)); button && button->isChecked())
                    checked << QLatin1String(name);
            zoom = dialog->findChild<QPrintPreviewWidget*>()->zoomFactor();
            if (!chosenButton.isEmpty())
                dialog->findChild<QAction*>(chosenButton)->trigger();
            uitest::reject(dialog);
        });
        action(*m_app, ID_FILE_PRINT_PREVIEW).trigger();
        QCOMPARE(answer.Seen(), QStringList{"QPrintPreviewDialog"});
        // The whole list is compared, so two buttons pressed at once fail as well as none.
        QCOMPARE(checked, QStringList{shownButton});
        // Laid out in the shown dialog: the page fits the view, as when chosen there.
        QVERIFY2(zoom > 0 && zoom < 1, QByteArray::number(zoom));
        QCOMPARE(m_app->PreviewPages(), storedAfter);
        // On the disk, as the next run reads it.
        QSettings settings(CTrelvaneImageToolWindowApp::kRegistryKey, CTrelvaneImageToolWindowApp::kAppName);
        QCOMPARE(settings.value("Settings/PreviewPages").toInt(), storedAfter);
    }

    void printSetupChoosesWithoutPrinting()
    {
        // The printer here is a PDF file, set up in the print dialog.
        QString title;
        // Print Setup uses the same dialog class as printing, so the title is what tells them
        // apart; it is read before the answer closes the dialog. The dialog is accepted here, not
        // cancelled, so the missing file below shows that accepting it prints nothing.
        uitest::ModalAnswerer answer([&title](QWidget* dialog) {
            title = dialog->windowTitle();
            uitest::choose({})(dialog);
        });
        action(*m_app, ID_FILE_PRINT_SETUP).trigger();
        QCOMPARE(answer.Seen(), QStringList{"QPrintDialog"});
        QCOMPARE(title, QStringLiteral("Print Setup"));
        QVERIFY(!QFileInfo::exists(m_pdf));
    }
};

UI_TEST(PrintTest)
#include "PrintTest.moc"
