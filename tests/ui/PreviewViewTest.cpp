// The preview in the view: frames painted from the worker, and the worker
// stopped and torn down whenever the window goes.
#include "UiTestSupport.h"

#include "app/TrelvaneImageToolApp.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxScreen.h"
#include "gfx/RawImageFile.h"
#include "preview/PreviewAssets.h"
#include "preview/PreviewComposer.h"
#include "preview/PreviewDemo.h"
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/TrelvaneImageToolView.h"
#include "ui/WindowApp.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <cstring>

using namespace ui;

namespace {

// Every pixel its own colour and none black, so a misplaced pixel shows.
GfxBitmap* patterned(int width, int height, int tint)
{
    GfxBitmap* bitmap = GfxCreateBitmap(width, height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            GfxSetPixel(bitmap, x, y, GfxRgb(x + 1, y + 1, tint));
    return bitmap;
}

// A glyph strip for the preview's characters: one run of 6 … 8 ink columns
// per character on black, each coloured by its place in the set.
GfxBitmap* glyphStrip()
{
    const int count = int(std::strlen(kPreviewCharacterSet));
    int width = 1;
    for (int i = 0; i < count; ++i)
        width += 6 + i % 3 + 1;
    GfxBitmap* strip = GfxCreateBitmap(width, 10, 0);
    int x = 1;
    for (int i = 0; i < count; ++i) {
        for (int l = 0; l < 6 + i % 3; ++l, ++x)
            for (int m = 0; m < 10; ++m)
                GfxSetPixel(strip, x, m, GfxRgb(i * 3 + 1, l * 20 + m, 0x40));
        ++x;
    }
    return strip;
}

void writeAsset(const QString& folder, const char* name, GfxBitmap* bitmap)
{
    const auto error = GfxWriteRawImage(QDir(folder).filePath(QString::fromLatin1(name)).toStdString(), bitmap);
    GfxFreeBitmap(bitmap);
    QVERIFY2(!error, error ? error->message.c_str() : "");
}

CTrelvaneImageToolView& viewOf(CTrelvaneImageToolWindowApp& app)
{
    auto* view = uitest::frameOf(app).findChild<CTrelvaneImageToolView*>();
    if (!view)
        qFatal("the frame has no view");
    return *view;
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The screen's pixels as they stand against the picture from its top-left
// corner, as far as both reach; the first difference, or an empty string.
QString differenceFromScreen(const QImage& image)
{
    const int width = std::min(image.width(), kGfxScreenWidth);
    const int height = std::min(image.height(), kGfxScreenHeight);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const GfxColor shown = GfxRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
            if (shown != GfxGetScreenPixel(x, y))
                return QStringLiteral("(%1, %2) shows %3, the screen holds %4")
                    .arg(x)
                    .arg(y)
                    .arg(shown, 6, 16, QLatin1Char('0'))
                    .arg(GfxGetScreenPixel(x, y), 6, 16, QLatin1Char('0'));
        }
    }
    return {};
}

} // namespace

class PreviewViewTest : public QObject {
    Q_OBJECT

    QString m_previousFolder;

private slots:
    // Every test runs in a folder holding the three assets.
    void init()
    {
        uitest::clearSettings();
        const QString folder = uitest::tempFolder(QStringLiteral("preview"));
        GfxBitmap* strip = glyphStrip();
        const auto error = GfxWriteRawImage(QDir(folder).filePath(QString::fromLatin1(kPreviewFontFile)).toStdString(), strip);
        GfxFreeBitmap(strip);
        QVERIFY2(!error, error ? error->message.c_str() : "");
        writeAsset(folder, kPreviewBackdropFile, patterned(300, 120, 0x11));
        writeAsset(folder, kPreviewMovingPictureFile, patterned(120, 40, 0x99));
        m_previousFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder));
    }
    void cleanup()
    {
        const QString folder = QDir::currentPath();
        QDir::setCurrent(m_previousFolder);
        QDir(folder).removeRecursively();
    }

    void framesReachTheWidget()
    {
        auto app = uitest::startApp();
        QVERIFY(app);
        uitest::frameOf(*app).resize(1000, 800);
        CTrelvaneImageToolView& view = viewOf(*app);
        QVERIFY(view.IsPreviewRunning());
        QCOMPARE(g_pGfxPresentationWnd == nullptr, false);

        // The worker's frames make the view repaint by themselves.
        PaintCounter counter(view);
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= 5, 20000);

        // Stopped, the worker leaves its last frame in the store; that is what
        // the view paints from now on.
        view.OnDestroy();
        QVERIFY(!view.IsPreviewRunning());
        QVERIFY(!g_pGfxPresentationWnd);
        // The view's edge is sunken: dark along the top and left, light along
        // the bottom and right. The preview lies inside it.
        const QImage whole = view.grab().toImage();
        QCOMPARE(view.contentsRect(), view.rect().adjusted(2, 2, -2, -2));
        const QColor window = view.palette().color(QPalette::Window);
        const QColor topLeft = whole.pixelColor(0, whole.height() / 2), bottomRight = whole.pixelColor(whole.width() - 1, 1);
        QVERIFY(topLeft != window && bottomRight != window);
        QVERIFY(topLeft.lightness() < window.lightness() && bottomRight.lightness() > topLeft.lightness());
        const QImage shown = view.grab(view.contentsRect()).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(shown.height() >= PreviewComposer::kBackdropY + 120, "the view is too small for the backdrop");

        // The same frame, composed on the screen directly: the first frame
        // that matches the picture in every pixel they share.
        PreviewComposer composer(LoadPreviewAssets(TheApp()));
        QString difference;
        int frame = 0;
        do {
            composer.ComposeFrame();
            ++frame;
            difference = differenceFromScreen(shown);
        } while (!difference.isEmpty() && frame < 5000);
        QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("no frame matches the view: ") + difference));
        QVERIFY(frame >= 5);
        // The frame held the assets, not only the sprite.
        const QRgb backdropCorner = shown.pixel(PreviewComposer::kBackdropX, PreviewComposer::kBackdropY);
        QCOMPARE(GfxRgb(qRed(backdropCorner), qGreen(backdropCorner), qBlue(backdropCorner)), GfxRgb(1, 1, 0x11));

        // Beyond the screen, the window colour.
        if (shown.width() > kGfxScreenWidth)
            QCOMPARE(shown.pixelColor(kGfxScreenWidth, 0), view.palette().color(QPalette::Window));
    }

    // Preview files that cannot be loaded are named once in the status bar,
    // in place of "Ready" and alone (no temporary message over it), with the
    // folder they were looked for in.
    void missingAssetsAreNamedOnce_data()
    {
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("damaged");
        QTest::addColumn<QString>("named"); // empty: nothing is said
        QTest::newRow("all there") << QStringList{} << QStringList{} << "";
        QTest::newRow("none there") << QStringList{kPreviewFontFile, kPreviewBackdropFile, kPreviewMovingPictureFile}
                                    << QStringList{} << "font.fnt, dunmerrow.img, tavro.img";
        QTest::newRow("moving picture damaged") << QStringList{} << QStringList{kPreviewMovingPictureFile} << "tavro.img";
    }

    void missingAssetsAreNamedOnce()
    {
        QFETCH(QStringList, removed);
        QFETCH(QStringList, damaged);
        QFETCH(QString, named);
        for (const QString& name : removed)
            QVERIFY(QFile::remove(name));
        for (const QString& name : damaged)
            uitest::writeAll(name, "\x01\x00\x01\x00"); // 256 x 256 promised, no pixels
        auto app = uitest::startApp();
        QVERIFY(app);
        CMainFrame& frame = uitest::frameOf(*app);
        QCOMPARE(frame.statusBar()->currentMessage(), QString());
        QVERIFY(frame.Pane(ID_SEPARATOR)->isVisible());
        QCOMPARE(frame.Pane(ID_SEPARATOR)->text(),
                 named.isEmpty() ? QStringLiteral("Ready")
                                 : "Preview files not loaded from " + QDir::currentPath() + ": " + named);
        // Once a prompt has come and gone, "Ready" stands alone.
        QTest::mouseMove(frame.ToolBar()->widgetForAction(frame.Action(ID_FILE_NEW)));
        QTRY_COMPARE(frame.statusBar()->currentMessage(), QStringLiteral("Create a new document"));
        QTest::mouseMove(frame.GetActiveView());
        QTRY_COMPARE(frame.statusBar()->currentMessage(), QString());
        QCOMPARE(frame.Pane(ID_SEPARATOR)->text(), QStringLiteral("Ready"));
    }

    void closingDuringTheAnimationTearsTheWorkerDown()
    {
        auto app = uitest::startApp();
        QVERIFY(app);
        CTrelvaneImageToolView& view = viewOf(*app);
        PaintCounter counter(view);
        QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= 3, 20000);
        QVERIFY(g_pPreviewFont && g_pPreviewBackdrop && g_pPreviewMovingPicture);

        uitest::frameOf(*app).close();
        app.reset();
        // The worker freed its assets and blacked the screen on its way out.
        QVERIFY(g_bStopPreview);
        QVERIFY(!g_pGfxPresentationWnd);
        QVERIFY(!g_pPreviewFont && !g_pPreviewBackdrop && !g_pPreviewMovingPicture);
        QCOMPARE(GfxGetScreenPixel(PreviewComposer::kBackdropX, PreviewComposer::kBackdropY), GfxColor(0));
        // Repaints the worker posted last are dropped with the view.
        QTest::qWait(50);
    }

    void onlyOneViewAtATimeShowsThePreview()
    {
        auto first = uitest::startApp();
        QVERIFY(first);
        auto second = uitest::startApp();
        QVERIFY(second);
        QVERIFY(viewOf(*first).IsPreviewRunning());
        QVERIFY(!viewOf(*second).IsPreviewRunning());
        second.reset();
        QVERIFY(viewOf(*first).IsPreviewRunning());
        first.reset();
        QVERIFY(!g_pGfxPresentationWnd);
        QVERIFY(!g_pPreviewFont && !g_pPreviewBackdrop && !g_pPreviewMovingPicture);
    }

    void windowCreatedAndClosedManyTimes()
    {
        for (int round = 0; round < 50; ++round) {
            CTrelvaneImageToolWindowApp app(TheApp());
            QVERIFY(app.InitInstance());
            app.GetMainWnd()->show();
            QVERIFY(viewOf(app).IsPreviewRunning());
            // Let some of the worker's repaints be posted and some delivered.
            QTest::qWait(round % 5);
            app.GetMainWnd()->close();
            app.ExitInstance();
        }
        QVERIFY(!g_pGfxPresentationWnd);
        QVERIFY(!g_pPreviewFont && !g_pPreviewBackdrop && !g_pPreviewMovingPicture);
        QTest::qWait(20);
    }
};

UI_TEST(PreviewViewTest)

#include "PreviewViewTest.moc"
