// The viewer: files drawn on the emulated screen as the graphics library
// draws them, stepping, zoom, the colour key, the font page, live reload,
// saving the screen, and files that cannot be read.
#include "UiTestSupport.h"
#include "ViewerTestSupport.h"

#include "app/TrelvaneImageToolApp.h"
#include "base/ViewerKeys.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"
#include "gfx/GfxScreen.h"
#include "gfx/RawImageFile.h"
#include "preview/PreviewAssets.h"
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/TrelvaneImageToolView.h"
#include "ui/ViewerComposer.h"
#include "ui/ViewerGuides.h"
#include "ui/ViewerView.h"
#include "ui/WindowApp.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <memory>

using namespace ui;
using namespace uitest;

namespace {



QString fixture(const char* relative)
{
    return QStringLiteral(TRELVANE_FIXTURES_DIR "/") + QString::fromLatin1(relative);
}

GfxColor colourOf(QRgb pixel)
{
    return GfxRgb(qRed(pixel), qGreen(pixel), qBlue(pixel));
}

// The picture from its top-left corner on a black 720 x 576 screen, cut at
// the screen's edges: where the library is meant to draw it.
QImage onBlackScreen(const GfxBitmap* picture)
{
    QImage image(kGfxScreenWidth, kGfxScreenHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 0; y < std::min(picture->height, kGfxScreenHeight); ++y)
        for (int x = 0; x < std::min(picture->width, kGfxScreenWidth); ++x) {
            const GfxColor c = GfxGetPixel(picture, x, y);
            image.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
    return image;
}

// The first pixel where the two differ, or an empty string.
QString difference(const QImage& shown, const QImage& expected)
{
    if (shown.size() != expected.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (colourOf(shown.pixel(x, y)) != colourOf(expected.pixel(x, y)))
                return QStringLiteral("(%1, %2) shows %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(colourOf(shown.pixel(x, y)), 6, 16, QLatin1Char('0'))
                    .arg(colourOf(expected.pixel(x, y)), 6, 16, QLatin1Char('0'));
    return {};
}


} // namespace

class ViewerTest : public QObject {
    Q_OBJECT

    QString m_folder;

private slots:
    void init()
    {
        uitest::clearSettings();
        m_folder = uitest::tempFolder(QStringLiteral("viewer"));
    }
    void cleanup() { QDir(m_folder).removeRecursively(); }

    // Each format as the converter decodes it, from (0, 0), clipped at the
    // screen's edges; Right steps through them, the caption names each.
    void filesOfSeveralFormatsAreDrawnAsTheLibraryDraws()
    {
        GfxBitmapPtr big = patterned(800, 600, 0x33); // wider and taller than the screen
        const QStringList files{
            fixture("png/palette-trns.png"),
            fixture("jpeg/baseline-420.jpg"),
            fixture("gif/plain.gif"),
            fixture("bmp/rgb24.bmp"),
            fixture("tiff/rgb-lzw-predictor.tif"), // decoded in its module, on the loader's thread
            fixture("wmf/text.wmf"), // drawn with Qt's renderer off the window's thread
            writeRaw(QDir(m_folder).filePath(QStringLiteral("big.img")), big.get()),
            writeRaw(QDir(m_folder).filePath(QStringLiteral("strip.fnt")), patterned(30, 12, 0x44).get()),
        };
        auto app = startViewer(files, kPreviewCharacterSet);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        for (int i = 0; i < files.size(); ++i) {
            if (i > 0)
                QTest::keyClick(&viewer, Qt::Key_Right);
            QVERIFY2(waitShown(viewer, files[i]), qPrintable(files[i]));
            GfxBitmapPtr expected;
            if (files[i].endsWith(QStringLiteral("img")) || files[i].endsWith(QStringLiteral("fnt")))
                expected.reset(GfxReadRawImage(files[i].toStdString()));
            else if (kit::Expected<GfxBitmapPtr> decoded = TheApp().LoadImageAsBitmap(files[i].toStdString()))
                expected = std::move(*decoded);
            QVERIFY(expected);
            const QString diff = difference(viewer.screenCopy(), onBlackScreen(expected.get()));
            QVERIFY2(diff.isEmpty(), qPrintable(files[i] + QStringLiteral(": ") + diff));
            QCOMPARE(uitest::frameOf(*app).windowTitle(), QStringLiteral("%1 (%2 / %3) - TrelvaneImageTool")
                                                              .arg(QFileInfo(files[i]).fileName())
                                                              .arg(i + 1)
                                                              .arg(files.size()));
            QVERIFY2(statusOf(*app).contains(QStringLiteral("%1 x %2").arg(expected->width).arg(expected->height)),
                     qPrintable(statusOf(*app)));
        }
        // At the end Right stays; Home, End, Page Up and Page Down, Left.
        const struct {
            Qt::Key key;
            int place;
        } steps[] = {{Qt::Key_Right, 7}, {Qt::Key_Home, 0}, {Qt::Key_Left, 0}, {Qt::Key_PageDown, 1},
                     {Qt::Key_End, 7},   {Qt::Key_PageUp, 6}, {Qt::Key_Left, 5}};
        for (const auto& step : steps) {
            QTest::keyClick(&viewer, step.key);
            QCOMPARE(viewer.document().current(), step.place);
            QVERIFY(waitShown(viewer, files[step.place]));
        }
    }

    // The reason goes to the status bar and the screen stays black; the
    // other files still show.
    void fileThatCannotBeReadShowsWhy()
    {
        const QString garbage = QDir(m_folder).filePath(QStringLiteral("garbage.png"));
        uitest::writeAll(garbage, QByteArray("this is no picture at all"));
        const QString missing = QDir(m_folder).filePath(QStringLiteral("missing.jpg"));
        const QString good = writeRaw(QDir(m_folder).filePath(QStringLiteral("good.img")), patterned(20, 10, 1).get());
        auto app = startViewer({good, garbage, missing}, kPreviewCharacterSet);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QVERIFY(waitShown(viewer, good));

        QImage black(kGfxScreenWidth, kGfxScreenHeight, QImage::Format_RGB32);
        black.fill(Qt::black);
        QTest::keyClick(&viewer, Qt::Key_Right);
        QVERIFY(waitShown(viewer, garbage));
        QCOMPARE(difference(viewer.screenCopy(), black), QString());
        QVERIFY2(statusOf(*app).startsWith(QStringLiteral("garbage.png: ")) && statusOf(*app).size() > 20,
                 qPrintable(statusOf(*app)));
        QVERIFY(!statusOf(*app).contains(QLatin1Char('\n')));

        QTest::keyClick(&viewer, Qt::Key_Right);
        QVERIFY(waitShown(viewer, missing));
        QCOMPARE(statusOf(*app), QStringLiteral("missing.jpg: cannot open: No such file or directory"));
        QCOMPARE(difference(viewer.screenCopy(), black), QString());

        QTest::keyClick(&viewer, Qt::Key_Home);
        QVERIFY(waitShown(viewer, good));
        QVERIFY(viewer.screenCopy().pixel(0, 0) != black.pixel(0, 0));
    }

    // Whole factors 1 to 8 with nearest pixels: a 3 x pixel covers exactly
    // 3 x 3 widget pixels. The view scrolls, and the status bar names the
    // screen pixel under the pointer.
    void zoomScrollAndPointer()
    {
        const QString file = writeRaw(QDir(m_folder).filePath(QStringLiteral("p.img")), patterned(40, 30, 0x77).get());
        auto app = startViewer({file}, kPreviewCharacterSet);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QVERIFY(waitShown(viewer, file));
        const QImage screen = viewer.screenCopy();

        QTest::keyClick(&viewer, Qt::Key_Plus);
        QTest::keyClick(&viewer, Qt::Key_Equal);
        QCOMPARE(viewer.zoom(), 3);
        QCOMPARE(viewer.canvas()->size(), QSize(3 * kGfxScreenWidth, 3 * kGfxScreenHeight));
        const QImage shown = viewer.canvas()->grab(QRect(0, 0, 3 * 42, 3 * 32)).toImage();
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 42; ++x)
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        if (colourOf(shown.pixel(3 * x + i, 3 * y + j)) != colourOf(screen.pixel(x, y)))
                            QFAIL(qPrintable(QStringLiteral("widget pixel (%1, %2) is not screen pixel (%3, %4)")
                                                 .arg(3 * x + i)
                                                 .arg(3 * y + j)
                                                 .arg(x)
                                                 .arg(y)));
        QVERIFY(viewer.horizontalScrollBar()->maximum() > 0 && viewer.verticalScrollBar()->maximum() > 0);

        // The pointer on widget pixel (17, 22) at 3 x is over screen pixel (5, 7).
        QMouseEvent move(QEvent::MouseMove, QPointF(17, 22), viewer.canvas()->mapToGlobal(QPointF(17, 22)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.canvas(), &move);
        QVERIFY2(statusOf(*app).startsWith(QStringLiteral("5, 7  #060877")), qPrintable(statusOf(*app)));

        for (int i = 0; i < 10; ++i)
            QTest::keyClick(&viewer, Qt::Key_Plus);
        QCOMPARE(viewer.zoom(), 8);
        QTest::keyClick(&viewer, Qt::Key_Minus);
        QCOMPARE(viewer.zoom(), 7);
        QTest::keyClick(&viewer, Qt::Key_0);
        QCOMPARE(viewer.zoom(), 1);
        QTest::keyClick(&viewer, Qt::Key_Minus);
        QCOMPARE(viewer.zoom(), 1);
    }

    // K: pixels of the top-left colour are skipped and the checkerboard
    // shows through; K again brings the plain picture back.
    void colourKeyShowsTheCheckerboardThrough()
    {
        GfxBitmapPtr picture = patterned(40, 30, 0x55);
        const GfxColor key = GfxRgb(0xFF, 0, 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if ((x + y) % 5 == 0)
                    GfxSetPixel(picture.get(), x, y, key);
        const QString file = writeRaw(QDir(m_folder).filePath(QStringLiteral("keyed.img")), picture.get());
        auto app = startViewer({file}, kPreviewCharacterSet);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QVERIFY(waitShown(viewer, file));

        QTest::keyClick(&viewer, Qt::Key_K);
        QVERIFY(viewer.isColourKeyOn());
        QImage expected(kGfxScreenWidth, kGfxScreenHeight, QImage::Format_RGB32);
        for (int y = 0; y < kGfxScreenHeight; ++y)
            for (int x = 0; x < kGfxScreenWidth; ++x) {
                const bool light = (x / kCheckerSquare + y / kCheckerSquare) % 2 == 0;
                GfxColor c = light ? kCheckerLight : kCheckerDark;
                if (x < 40 && y < 30 && GfxGetPixel(picture.get(), x, y) != key)
                    c = GfxGetPixel(picture.get(), x, y);
                expected.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            }
        QCOMPARE(difference(viewer.screenCopy(), expected), QString());

        QTest::keyClick(&viewer, Qt::Key_K);
        QCOMPARE(difference(viewer.screenCopy(), onBlackScreen(picture.get())), QString());
    }

    // F: the file cut into a font; the text line at (10, 10) drawn glyph by
    // glyph with the gaps, typed text replacing it, Enter a line 1.5 x the
    // glyph height lower, the set's glyphs on a grid of GfxTextWidth's pitch,
    // and the font's figures in the status bar.
    void fontPage()
    {
        // Runs of 10, 20 and 30 columns on a dark blue background.
        const GfxColor background = GfxRgb(0, 0, 40);
        const int widths[] = {10, 20, 30};
        GfxBitmapPtr strip(GfxCreateBitmap(1 + 10 + 1 + 20 + 1 + 30 + 1, 12, background));
        for (int run = 0, x = 1; run < 3; ++run, ++x)
            for (int l = 0; l < widths[run]; ++l, ++x)
                for (int m = 0; m < 12; ++m)
                    GfxSetPixel(strip.get(), x, m, GfxRgb(run * 80 + 40, l * 8, m * 20));
        const QString file = writeRaw(QDir(m_folder).filePath(QStringLiteral("abc.fnt")), strip.get());
        auto app = startViewer({file}, "ABC");
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QVERIFY(waitShown(viewer, file));
        QTest::keyClick(&viewer, Qt::Key_F);
        QVERIFY(viewer.isFontPage());
        QTRY_VERIFY_WITH_TIMEOUT(
            statusOf(*app).endsWith(QStringLiteral("maxWidth 30, mean width 22, blank width 11, spacing 2")), 10000);

        GfxFontPtr font(GfxCreateFont(strip.get(), "ABC"));
        QVERIFY(font);
        const int lineStep = 18; // 1.5 x 12
        // Text drawn from (x, y): each glyph's pixels, then a gap of the background.
        auto checkText = [&](const QImage& screen, int x, int y, const char* text, bool gaps = true) -> QString {
            for (const char* p = text; *p; ++p) {
                const GfxBitmap* glyph = font->glyphs[static_cast<unsigned char>(*p)];
                for (int m = 0; m < 12; ++m)
                    for (int l = 0; l < glyph->width + (gaps ? font->spacing : 0); ++l) {
                        const GfxColor want = l < glyph->width ? GfxGetPixel(glyph, l, m) : background;
                        if (colourOf(screen.pixel(x + l, y + m)) != want)
                            return QStringLiteral("'%1' at (%2, %3)").arg(QLatin1Char(*p)).arg(x + l).arg(y + m);
                    }
                x += glyph->width + font->spacing;
            }
            return {};
        };
        QCOMPARE(checkText(viewer.screenCopy(), 10, 10, "ABC"), QString()); // the set is the first sample

        // Typing replaces the sample; the plain keys are letters here.
        QTest::keyClicks(&viewer, QStringLiteral("CAK"));
        QTest::keyClick(&viewer, Qt::Key_Backspace);
        QTest::keyClick(&viewer, Qt::Key_Return);
        QTest::keyClicks(&viewer, QStringLiteral("B"));
        QCOMPARE(viewer.textLines(), (std::vector<std::string>{"CA", "B"}));
        QImage screen = viewer.screenCopy();
        QCOMPARE(checkText(screen, 10, 10, "CA"), QString());
        QCOMPARE(checkText(screen, 10, 10 + lineStep, "B"), QString());
        QVERIFY(!viewer.isColourKeyOn() && viewer.zoom() == 1);

        // The glyphs in the set's order under the two lines, each with its
        // width written under it in the small white digits.
        const int pitch = std::max(GfxTextWidth(font.get(), " "), 11) + 6;
        const int top = 10 + 2 * lineStep + 10;
        for (int k = 0; k < 3; ++k) {
            const char ch[] = {"ABC"[k], '\0'};
            QCOMPARE(checkText(screen, 10 + k * pitch, top, ch, false), QString());
            int white = 0;
            for (int y = top + 14; y < top + 14 + kWidthDigitHeight; ++y)
                for (int x = 10 + k * pitch; x < 10 + k * pitch + 7; ++x)
                    white += colourOf(screen.pixel(x, y)) == kWidthDigitColour;
            QVERIFY2(white >= 10, qPrintable(QStringLiteral("no width under glyph %1").arg(k)));
        }

        // Ctrl makes the keys commands on the font page; Escape leaves it.
        QTest::keyClick(&viewer, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(viewer.zoom(), 2);
        QTest::keyClick(&viewer, Qt::Key_Escape);
        QVERIFY(!viewer.isFontPage());
        QCOMPARE(difference(viewer.screenCopy(), onBlackScreen(strip.get())), QString());
        QCOMPARE(viewer.textLines(), (std::vector<std::string>{"CA", "B"}));
    }

    // A new file renamed over the shown one is seen without a key, and the
    // zoom and place stay.
    void reloadAfterARenameOverTheFile()
    {
        const QString file = writeRaw(QDir(m_folder).filePath(QStringLiteral("live.img")), patterned(50, 40, 1).get());
        const QString other = writeRaw(QDir(m_folder).filePath(QStringLiteral("other.img")), patterned(5, 5, 2).get());
        auto app = startViewer({other, file}, kPreviewCharacterSet);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QTest::keyClick(&viewer, Qt::Key_End);
        QVERIFY(waitShown(viewer, file));
        QTest::keyClick(&viewer, Qt::Key_Plus);
        const int shown = viewer.shownCount();

        GfxBitmapPtr replacement = patterned(60, 20, 0xEE);
        const QString temporary = QDir(m_folder).filePath(QStringLiteral(".live.img.new"));
        writeRaw(temporary, replacement.get());
        QVERIFY(std::rename(temporary.toLocal8Bit().constData(), file.toLocal8Bit().constData()) == 0);
        QVERIFY(waitShown(viewer, file, shown + 1));
        QCOMPARE(difference(viewer.screenCopy(), onBlackScreen(replacement.get())), QString());
        QCOMPARE(viewer.zoom(), 2);
        QCOMPARE(viewer.document().current(), 1);

        // And again: the file is watched anew after the rename.
        GfxBitmapPtr third = patterned(10, 70, 0x12);
        writeRaw(temporary, third.get());
        QVERIFY(std::rename(temporary.toLocal8Bit().constData(), file.toLocal8Bit().constData()) == 0);
        QVERIFY(waitShown(viewer, file, shown + 2));
        QCOMPARE(difference(viewer.screenCopy(), onBlackScreen(third.get())), QString());
    }

    // Ctrl+Shift+S: the screen as NAME.screen.png beside the file, with no
    // temporary file left; F1 lists the keys.
    void savedScreenEqualsTheScreenAndHelpListsTheKeys()
    {
        const QString file = writeRaw(QDir(m_folder).filePath(QStringLiteral("shot.img")), patterned(90, 70, 9).get());
        auto app = startViewer({file}, kPreviewCharacterSet);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QVERIFY(waitShown(viewer, file));
        QTest::keyClick(&viewer, Qt::Key_K); // the checkerboard is saved too

        QTest::keyClick(&viewer, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        const QString saved = QDir(m_folder).filePath(QStringLiteral("shot.img.screen.png"));
        QCOMPARE(statusOf(*app), QStringLiteral("saved %1").arg(QDir::toNativeSeparators(saved)));
        const QImage image(saved);
        QCOMPARE(image.size(), QSize(kGfxScreenWidth, kGfxScreenHeight));
        QCOMPARE(difference(image, viewer.screenCopy()), QString());
        QCOMPARE(QDir(m_folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("shot.img"), QStringLiteral("shot.img.screen.png")}));

        QString helpText;
        {
            uitest::ModalAnswerer answerer([&helpText](QWidget* dialog) {
                if (auto* box = qobject_cast<QMessageBox*>(dialog))
                    helpText = box->text();
                uitest::reject(dialog);
            });
            QTest::keyClick(&viewer, Qt::Key_F1);
            QCOMPARE(answerer.Seen(), QStringList{QStringLiteral("QMessageBox")});
        }
        QVERIFY2(helpText.contains(QStringLiteral("Ctrl+Shift+S")) && helpText.contains(QStringLiteral("Page Down")),
                 qPrintable(helpText));
    }

    // The safe areas' rectangles as the README lists them, and the widths
    // of the pixel aspects.
    void safeAreaRectangles_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("4:3 action-safe 90 %") << int(SafeAreas::FourThree) << 0 << "action-safe" << QRect(36, 29, 648, 518);
        QTest::newRow("4:3 title-safe 80 %") << int(SafeAreas::FourThree) << 1 << "title-safe" << QRect(72, 58, 576, 460);
        QTest::newRow("16:9 action-safe 93 %") << int(SafeAreas::SixteenNine) << 0 << "action-safe" << QRect(25, 20, 670, 536);
        QTest::newRow("16:9 graphics-safe 90 %")
            << int(SafeAreas::SixteenNine) << 1 << "graphics-safe" << QRect(36, 29, 648, 518);
    }
    void safeAreaRectangles()
    {
        QFETCH(int, mode);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        const std::vector<SafeAreaRect> rects = safeAreaRects(SafeAreas(mode));
        QCOMPARE(rects.size(), std::size_t(2));
        const SafeAreaRect& area = rects[std::size_t(index)];
        QCOMPARE(QString::fromLatin1(area.name), name);
        QCOMPARE(QRect(area.x, area.y, area.width, area.height), rect);
        QVERIFY(safeAreaRects(SafeAreas::Off).empty());
    }

    void pixelAspectWidths()
    {
        const struct {
            PixelAspect mode;
            int width; // of 720 pixels at 1 x
        } cases[] = {{PixelAspect::Square, 720}, {PixelAspect::FourThree, 768}, {PixelAspect::SixteenNine, 1024}};
        for (const auto& c : cases)
            for (int zoom = 1; zoom <= ViewerView::kMaxZoom; ++zoom) {
                QCOMPARE(displayColumn(kGfxScreenWidth, zoom, c.mode), c.width * zoom);
                // Every device column maps back to the screen column drawn there.
                for (int x = 0; x < kGfxScreenWidth; ++x) {
                    const int start = displayColumn(x, zoom, c.mode);
                    const int end = displayColumn(x + 1, zoom, c.mode);
                    QVERIFY(end > start);
                    QCOMPARE(screenColumnAt(start, zoom, c.mode), x);
                    QCOMPARE(screenColumnAt(end - 0.5, zoom, c.mode), x);
                }
            }
    }

    // S and A draw over the screen in the window only: the screen, and so a
    // saved screen, stays the picture. The status bar names the modes, the
    // canvas takes the aspect's width, and the pointer still reads screen
    // pixels.
    void guidesAreDrawnOverTheScreenOnly()
    {
        GfxBitmapPtr picture = patterned(200, 150, 0x33);
        const QString file = writeRaw(QDir(m_folder).filePath(QStringLiteral("g.img")), picture.get());
        auto app = startViewer({file}, kPreviewCharacterSet);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QVERIFY(waitShown(viewer, file));
        const QString plain = statusOf(*app);

        QTest::keyClick(&viewer, Qt::Key_S);
        QCOMPARE(viewer.safeAreaMode(), SafeAreas::FourThree);
        QVERIFY2(statusOf(*app).endsWith(QStringLiteral("safe areas 4:3")), qPrintable(statusOf(*app)));
        QTest::keyClick(&viewer, Qt::Key_A);
        QTest::keyClick(&viewer, Qt::Key_A);
        QCOMPARE(viewer.pixelAspectMode(), PixelAspect::SixteenNine);
        QVERIFY2(statusOf(*app).contains(QStringLiteral("pixel aspect 16:9")), qPrintable(statusOf(*app)));
        const qreal ratio = viewer.canvas()->devicePixelRatioF();
        QCOMPARE(QSizeF(viewer.canvas()->size()) * ratio, QSizeF(1024, 576));
        QCOMPARE(difference(viewer.screenCopy(), onBlackScreen(picture.get())), QString());

        // The action-safe outline's left edge, dashed, on the device column of
        // screen column 36, below the picture.
        const QImage shown = viewer.canvas()->grab().toImage();
        const int column = displayColumn(36, 1, PixelAspect::SixteenNine);
        int yellow = 0;
        for (int y = 200; y < 29 + 518; ++y) {
            const QRgb p = shown.pixel(column, y) & 0xFFFFFF;
            QVERIFY(p == 0xFFFF00 || p == 0);
            yellow += p == 0xFFFF00;
            QCOMPARE(shown.pixel(column - 1, y) & 0xFFFFFF, 0u);
        }
        QVERIFY(yellow > 100);

        // Device column 100 of the stretched screen shows screen column 70.
        QMouseEvent move(QEvent::MouseMove, QPointF(100.5, 7.5), viewer.canvas()->mapToGlobal(QPointF(100.5, 7.5)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewer.canvas(), &move);
        QVERIFY2(statusOf(*app).startsWith(QStringLiteral("70, 7  #470833")), qPrintable(statusOf(*app)));

        QTest::keyClick(&viewer, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(difference(QImage(QDir(m_folder).filePath(QStringLiteral("g.img.screen.png"))),
                            onBlackScreen(picture.get())),
                 QString());
        QTest::keyClick(&viewer, Qt::Key_S);
        QTest::keyClick(&viewer, Qt::Key_S);
        QTest::keyClick(&viewer, Qt::Key_A);
        QCOMPARE(viewer.safeAreaMode(), SafeAreas::Off);
        QCOMPARE(viewer.pixelAspectMode(), PixelAspect::Square);
        QCOMPARE(QSizeF(viewer.canvas()->size()) * ratio, QSizeF(720, 576));
    }

    // A strip with fewer runs than the set: the status bar says how many of
    // each, the characters without a run have their cells crossed out, every
    // cell has its character written under it, and typing maps to code page
    // 1252 (a character it lacks is refused with a note).
    void fontWhoseStripAndSetDiffer()
    {
        const GfxColor background = GfxRgb(0, 0, 40);
        GfxBitmapPtr strip(GfxCreateBitmap(1 + 8 + 1 + 8 + 1 + 8 + 1, 12, background));
        for (int run = 0; run < 3; ++run)
            for (int l = 0; l < 8; ++l)
                for (int m = 0; m < 12; ++m)
                    GfxSetPixel(strip.get(), 1 + run * 9 + l, m, GfxRgb(200, 100 + run * 40, 20));
        const QString file = writeRaw(QDir(m_folder).filePath(QStringLiteral("three.fnt")), strip.get());
        const std::string set = "A\x80" "CDE"; // the euro sign is 0x80 in code page 1252
        auto app = startViewer({file}, set, true);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QVERIFY(waitShown(viewer, file));
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(*app).endsWith(QStringLiteral("; 3 glyphs in the strip, 5 characters in the set")),
                                 10000);

        GfxFontPtr font(GfxCreateFont(strip.get(), set.c_str()));
        const QImage screen = viewer.screenCopy();
        for (int k = 0; k < 5; ++k) {
            const FontPageCell cell = fontPageGlyphCell(*font, k, 1);
            // The mark's top-left pixel is its outline's; a glyph's is its own ink.
            const bool marked = colourOf(screen.pixel(cell.x, cell.y)) == kMissingGlyphColour;
            QVERIFY2(marked == (k >= 3), qPrintable(QStringLiteral("cell %1").arg(k)));
            int label = 0;
            for (int y = cell.y + font->height; y < cell.y + font->height + kCharacterLabelHeight; ++y)
                for (int x = cell.x; x < cell.x + 30; ++x)
                    label += colourOf(screen.pixel(x, y)) == kCharacterLabelColour;
            QVERIFY2(label >= 4, qPrintable(QStringLiteral("no character under cell %1").arg(k)));
        }

        auto type = [&viewer](const QString& text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
            QApplication::sendEvent(&viewer, &press);
        };
        QTest::keyClicks(&viewer, QStringLiteral("A"));
        type(QStringLiteral("\u20AC"));
        QCOMPARE(viewer.textLines(), (std::vector<std::string>{"A\x80"}));
        type(QStringLiteral("\u03A9"));
        QCOMPARE(viewer.textLines(), (std::vector<std::string>{"A\x80"}));
        QVERIFY2(statusOf(*app).contains(QStringLiteral("'\u03A9' (U+03A9) is not in code page 1252")),
                 qPrintable(statusOf(*app)));
        QTest::keyClicks(&viewer, QStringLiteral("C"));
        QCOMPARE(viewer.textLines(), (std::vector<std::string>{"A\x80" "C"}));
        QVERIFY(!statusOf(*app).contains(QStringLiteral("code page")));
    }

    // A FIFO among the files is refused at once: it never holds the loader.
    void fifoIsRefusedNotWaitedOn()
    {
        const QString fifo = QDir(m_folder).filePath(QStringLiteral("pipe.png"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString good = writeRaw(QDir(m_folder).filePath(QStringLiteral("after.img")), patterned(20, 10, 1).get());
        auto app = startViewer({fifo, good}, kPreviewCharacterSet);
        QVERIFY(app);
        ViewerView& viewer = viewerOf(*app);
        QVERIFY(waitShown(viewer, fifo));
        QCOMPARE(statusOf(*app), QStringLiteral("pipe.png: not a regular file"));
        QTest::keyClick(&viewer, Qt::Key_Right);
        QVERIFY(waitShown(viewer, good));
    }
};

UI_TEST(ViewerTest)
#include "ViewerTest.moc"
