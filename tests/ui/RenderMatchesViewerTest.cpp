// The program's --render against the viewer's saved screen (Ctrl+Shift+S):
// a picture, a keyed picture over the checkerboard the viewer shows through
// it, and a line of text give the same PNG bytes.
#include "UiTestSupport.h"

#include "app/TrelvaneImageToolApp.h"
#include "gfx/GfxOwned.h"
#include "gfx/GfxScreen.h"
#include "gfx/RawImageFile.h"
#include "ui/MainFrame.h"
#include "ui/TrelvaneImageToolView.h"
#include "ui/ViewerComposer.h"
#include "ui/ViewerView.h"
#include "ui/WindowApp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace ui;

namespace {

QString writeRaw(const QString& path, const GfxBitmapPtr& bitmap)
{
    // A failure ends the run through qFatal(), since QVERIFY returns without a value and cannot be
    // used in a function that returns one.
    if (const auto error = GfxWriteRawImage(path.toStdString(), bitmap.get()))
        qFatal("%s: %s", qPrintable(path), error->message.c_str());
    return path;
}

// Every pixel its own colour, with a band of the top-left colour (the key).
GfxBitmapPtr patternedWithKeyBand(int width, int height)
{
    // The key colour (1, 1, 9) fills rows 10 to 19 and column 0. Any other pixel has x + 1 of at
    // least 2 as its red, for example (6, 4, 9) at (5, 3), so none of them is keyed by accident.
    GfxBitmapPtr bitmap(GfxCreateBitmap(width, height, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            GfxSetPixel(bitmap.get(), x, y, (y >= 10 && y < 20) || x == 0 ? GfxRgb(1, 1, 9) : GfxRgb(x + 1, y + 1, 9));
    GfxSetPixel(bitmap.get(), 0, 0, GfxRgb(1, 1, 9));
    return bitmap;
}

// The checkerboard the viewer shows through keyed pixels, as a picture.
GfxBitmapPtr checkerboard()
{
    // Starts out light and darkens the squares whose column and row differ in parity: square (0,
    // 0) stays light, (1, 0) turns dark, (1, 1) is light again. It covers the whole screen because
    // the viewer's board also shows around the picture.
    GfxBitmapPtr bitmap(GfxCreateBitmap(kGfxScreenWidth, kGfxScreenHeight, kCheckerLight));
    for (int y = 0; y < kGfxScreenHeight; ++y)
        for (int x = 0; x < kGfxScreenWidth; ++x)
            if (((x / kCheckerSquare) % 2 == 0) != ((y / kCheckerSquare) % 2 == 0))
                GfxSetPixel(bitmap.get(), x, y, kCheckerDark);
    return bitmap;
}

// A glyph strip 200 rows high for "AB": so tall that, with a second (empty)
// text line, the font page's glyph table falls below the screen and only the
// text is on it.
GfxBitmapPtr tallStrip()
{
    // Two glyphs on a light ground: columns 2 to 13 for "A" and 16 to 34 for "B", with columns 14
    // and 15 left empty between them. Inside a glyph each column has some ink, so neither falls
    // apart into two. The first column of each is solid over all 200 rows, where the pattern alone
    // would leave holes, as at (2, 1).
    GfxBitmapPtr bitmap(GfxCreateBitmap(40, 200, GfxRgb(240, 240, 240)));
    for (int y = 0; y < 200; ++y) {
        for (int x = 2; x < 14; ++x)
            GfxSetPixel(bitmap.get(), x, y, (x + y) % 3 ? GfxRgb(200, 0, 0) : GfxRgb(240, 240, 240));
        GfxSetPixel(bitmap.get(), 2, y, GfxRgb(200, 0, 0));
        for (int x = 16; x < 35; ++x)
            GfxSetPixel(bitmap.get(), x, y, y % 2 ? GfxRgb(0, 0, 150) : GfxRgb(240, 240, 240));
        GfxSetPixel(bitmap.get(), 16, y, GfxRgb(0, 0, 150));
    }
    return bitmap;
}

// Starts the program on one file, as a viewer, inside the test's own process. Gives null when it
// does not start, which savedScreen() turns into empty bytes.
std::unique_ptr<CTrelvaneImageToolWindowApp> startViewer(const QString& file, const std::string& characterSet,
                                                         bool fontPage)
{
    ViewerSettings settings;
    settings.files.push_back(file.toStdString());
    settings.characterSet = characterSet;
    settings.fontPage = fontPage;
    auto app = std::make_unique<CTrelvaneImageToolWindowApp>(TheApp(), std::move(settings));
    if (!app->InitInstance())
        return nullptr;
    app->GetMainWnd()->show();
    return app;
}

ViewerView& viewerOf(CTrelvaneImageToolWindowApp& app)
{
    return *uitest::frameOf(app).GetActiveView()->Viewer();
}

// A file that cannot be opened gives empty bytes, the same as an empty file. Two missing files
// would therefore compare equal, which is why the tests check that the viewer's bytes are not
// empty before comparing.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the program with arguments in folder; its exit code, 0 when it wrote.
int render(const QString& folder, const QStringList& arguments)
{
    // Runs in the given folder, so the arguments can name files without a path. A program that
    // does not start or does not end within 30 seconds gives -1; with any other failure its error
    // output goes into the test log.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(TRELVANE_PROGRAM), arguments);
    if (!process.waitForFinished(30000))
        return -1;
    if (process.exitCode() != 0)
        qWarning("%s", process.readAllStandardError().constData());
    return process.exitCode();
}

} // namespace

// Makes each picture twice from the same files in m_folder: savedScreen() drives a viewer window
// in this process with key strokes, render() starts the program with --render. The two PNG files
// must then agree byte for byte.
class RenderMatchesViewerTest : public QObject {
    Q_OBJECT

    QString m_folder;

    // Ctrl+Shift+S on the viewer showing file, after the given keys; the saved screen's bytes.
    QByteArray savedScreen(const QString& file, const std::string& characterSet, bool fontPage,
                           const std::function<void(ViewerView&)>& keys)
    {
        auto app = startViewer(file, characterSet, fontPage);
        if (!app)
            return {};
        ViewerView& viewer = viewerOf(*app);
        // The file may not be shown yet when the window is, so the keys wait until the viewer
        // names it as shown. The names are compared as text, so file must be the very path the
        // viewer was started with.
        if (!QTest::qWaitFor([&] { return QString::fromStdString(viewer.shownFile()) == file; }, 10000))
            return {};
        keys(viewer);
        QTest::keyClick(&viewer, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // The viewer saves next to the file shown, shot.img as shot.img.screen.png, so a second
        // call for the same picture reads the same name again.
        return contentOf(file + QStringLiteral(".screen.png"));
    }

private slots:
    void init() { m_folder = uitest::tempFolder(QStringLiteral("render")); }
    void cleanup() { QDir(m_folder).removeRecursively(); }

    void pictureKeyedPictureAndTextAreTheViewersBytes()
    {
        const QString picture = writeRaw(QDir(m_folder).filePath(QStringLiteral("shot.img")), patternedWithKeyBand(90, 70));
        // Only the program needs this file; the viewer draws the checkerboard itself.
        writeRaw(QDir(m_folder).filePath(QStringLiteral("checker.img")), checkerboard());
        const QString font = writeRaw(QDir(m_folder).filePath(QStringLiteral("tall.fnt")), tallStrip());

        const QByteArray plain = savedScreen(picture, "", false, [](ViewerView&) {});
        QVERIFY(!plain.isEmpty());
        QCOMPARE(render(m_folder, {QStringLiteral("--render"), QStringLiteral("plain.png"), QStringLiteral("shot.img")}), 0);
        QVERIFY(contentOf(QDir(m_folder).filePath(QStringLiteral("plain.png"))) == plain);

        const QByteArray keyed = savedScreen(picture, "", false, [](ViewerView& viewer) { QTest::keyClick(&viewer, Qt::Key_K); });
        QVERIFY(!keyed.isEmpty());
        // Shows that the K key took effect and that the second save replaced the first, since both
        // go to the same file.
        QVERIFY(keyed != plain);
        // The checkerboard is drawn first and the keyed picture over it, so the board shows
        // through in the key band as it does in the viewer.
        QCOMPARE(render(m_folder, {QStringLiteral("--render"), QStringLiteral("keyed.png"), QStringLiteral("checker.img"),
                                   QStringLiteral("--key"), QStringLiteral("shot.img")}),
                 0);
        QVERIFY(contentOf(QDir(m_folder).filePath(QStringLiteral("keyed.png"))) == keyed);

        const QByteArray text = savedScreen(font, "AB", true, [](ViewerView& viewer) {
            // The Return adds the empty second line that pushes the glyph table off the screen;
            // the program draws no such table and is given the text alone. The space has no glyph
            // in "AB", so both must also treat such a character alike.
            QTest::keyClicks(&viewer, QStringLiteral("BA AB"));
            QTest::keyClick(&viewer, Qt::Key_Return);
        });
        QVERIFY(!text.isEmpty());
        QCOMPARE(render(m_folder, {QStringLiteral("--render"), QStringLiteral("text.png"), QStringLiteral("--font"),
                                   QStringLiteral("tall.fnt"), QStringLiteral("--charset"), QStringLiteral("AB"),
                                   QStringLiteral("--text"), QStringLiteral("BA AB")}),
                 0);
        QVERIFY(contentOf(QDir(m_folder).filePath(QStringLiteral("text.png"))) == text);
    }
};

UI_TEST(RenderMatchesViewerTest)
#include "RenderMatchesViewerTest.moc"
