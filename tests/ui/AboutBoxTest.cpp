// Help, About: the modal About box and the three ways to dismiss it.
#include "UiTestSupport.h"

#include "base/Version.h"
#include "ui/AboutDialog.h"
#include "ui/CommandIds.h"
#include "ui/WindowApp.h"

#include <QAction>
#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace ui;
using uitest::action;

// Opens the About box through its command and checks what it shows and how it goes away. The box
// is modal, so trigger() does not return while it is open; each test therefore sets up a
// ModalAnswerer beforehand, whose callback reads or dismisses the dialog from inside that call.
// Each test and each data row gets a fresh application started on cleared settings.
class AboutBoxTest : public QObject {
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

    void showsIconNameVersionAndRights()
    {
        QStringList texts;
        bool hasIcon = false, modal = false;
        QString title;
        // The callback only records and then clicks OK; the checks wait until trigger() has
        // returned. A failing QCOMPARE returns from the function it stands in, so inside the
        // callback it would skip the click and leave the box open.
        uitest::ModalAnswerer answer([&](QWidget* dialog) {
            title = dialog->windowTitle();
            modal = dialog->isModal();
            hasIcon = !dialog->findChild<QLabel*>("icon")->pixmap().isNull();
            for (const char* name : {"version", "rights"})
                texts << dialog->findChild<QLabel*>(name)->text();
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        action(*m_app, ID_APP_ABOUT).trigger();
        QCOMPARE(answer.Seen(), QStringList{"CAboutDialog"});
        QCOMPARE(title, QStringLiteral("About TrelvaneImageTool"));
        QVERIFY(modal);
        QVERIFY(hasIcon);
        QCOMPARE(texts.value(0), QStringLiteral("TrelvaneImageTool Version ") + QLatin1String(base::kVersionMajorMinor));
        QVERIFY2(texts.value(1).contains("Copyright"), qPrintable(texts.value(1)));
    }

    void dismissedByOkEscapeOrTheCloseBox_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("OK") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close box") << 2;
    }

    void dismissedByOkEscapeOrTheCloseBox()
    {
        QFETCH(int, how);
        // Copies the row's number: 0 goes through the default button, 1 through the dialog's
        // reject key, 2 through the window's own close.
        uitest::ModalAnswerer answer([how](QWidget* dialog) {
            if (how == 0)
                QTest::keyClick(dialog, Qt::Key_Return); // OK is the default button
            else if (how == 1)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                dialog->close();
        });
        action(*m_app, ID_APP_ABOUT).trigger(); // returns only once the box is gone
        QCOMPARE(answer.Seen(), QStringList{"CAboutDialog"});
        QVERIFY(!QApplication::activeModalWidget());
    }
};

UI_TEST(AboutBoxTest)
#include "AboutBoxTest.moc"
