// Checks what the real window shows on a virtual X server, in the server's
// own (device) pixels: grabs the whole screen, finds a picture on it
// unscaled, and checks the guides drawn over the viewer's screen.
//
//   ui_screen_check make PICTURE.img W H     writes a picture whose every pixel differs
//   ui_screen_check find SHOT.png PICTURE.img [--safe-areas 4:3|16:9] [--shown-width N]
//   ui_screen_check shot SHOT.png [X Y W H]   the screen, or a part of it, as a PNG
//
// find grabs the screen into SHOT.png, finds PICTURE pixel for pixel (the
// top-left corner of the viewer's or the preview's screen, less the
// picture's own place given by --at X Y), prints where, and checks the
// options against that corner. Exit code 0 when everything holds.
#include "gfx/GfxOwned.h"
#include "gfx/RawImageFile.h"
#include "ui/ViewerGuides.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

GfxColor patternColour(int x, int y)
{
    // Never black, never the guides' colours, and no two pixels alike in 256 x 256.
    return GfxRgb(x % 256, y % 256, 0x40 + (x / 256) * 16 + (y / 256) * 64);
}

QRgb toRgb(GfxColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

std::optional<QPoint> findPicture(const QImage& shot, const GfxBitmap& picture)
{
    const QRgb first = toRgb(GfxGetPixel(&picture, 0, 0));
    for (int y = 0; y + picture.height <= shot.height(); ++y)
        for (int x = 0; x + picture.width <= shot.width(); ++x) {
            if ((shot.pixel(x, y) & 0xFFFFFF) != (first & 0xFFFFFF))
                continue;
            bool all = true;
            for (int j = 0; j < picture.height && all; ++j)
                for (int i = 0; i < picture.width && all; ++i)
                    all = (shot.pixel(x + i, y + j) & 0xFFFFFF) == (toRgb(GfxGetPixel(&picture, i, j)) & 0xFFFFFF);
            if (all)
                return QPoint(x, y);
        }
    return std::nullopt;
}

bool isGuideLight(QRgb p)
{
    return (qRed(p) == 0xFF && qGreen(p) == 0xFF && qBlue(p) == 0) || (qRed(p) == 0 && qGreen(p) == 0xFF && qBlue(p) == 0xFF);
}

// The outline's left column, top to bottom, is dashed light and black; the
// columns beside it are not part of it.
bool checkSafeAreas(const QImage& shot, QPoint origin, ui::SafeAreas mode)
{
    for (const ui::SafeAreaRect& area : ui::safeAreaRects(mode)) {
        auto lightIn = [&](int column, int fromRow, int toRow) {
            int light = 0;
            for (int y = fromRow; y < toRow; ++y)
                light += isGuideLight(shot.pixel(origin.x() + column, origin.y() + y));
            return light;
        };
        auto lightInRow = [&](int row) {
            int light = 0;
            for (int x = area.x; x < area.x + area.width; ++x)
                light += isGuideLight(shot.pixel(origin.x() + x, origin.y() + row));
            return light;
        };
        const int rows = area.height;
        const int left = lightIn(area.x, area.y, area.y + area.height);
        const int right = lightIn(area.x + area.width - 1, area.y, area.y + area.height);
        const int top = lightInRow(area.y);
        const int bottom = lightInRow(area.y + area.height - 1);
        // Away from the picture's corner the screen is black: the columns
        // next to the outline hold no dash.
        const int beside = lightIn(area.x - 1, 100, area.y + area.height) + lightIn(area.x + 1, 100, area.y + area.height - 1);
        std::printf("%s %d%%: (%d, %d) %d x %d: dashes %d left, %d right, %d top, %d bottom, %d beside\n", area.name,
                    area.percent, area.x, area.y, area.width, area.height, left, right, top, bottom, beside);
        if (left < rows / 3 || right < rows / 3 || top < area.width / 3 || bottom < area.width / 3 || beside != 0)
            return false;
    }
    return true;
}

// How many pixels of the row right of the corner are the picture's: the
// shown screen's width when the picture fills it. The pattern always has
// more blue than green, unlike the black or grey around the screen.
int shownWidth(const QImage& shot, QPoint origin, int row)
{
    int x = origin.x();
    while (x < shot.width() && qBlue(shot.pixel(x, origin.y() + row)) > qGreen(shot.pixel(x, origin.y() + row)))
        ++x;
    return x - origin.x();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
        const int width = std::atoi(argv[3]);
        const int height = std::atoi(argv[4]);
        GfxBitmapPtr picture(GfxCreateBitmap(width, height, 0));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                GfxSetPixel(picture.get(), x, y, patternColour(x, y));
        if (const auto error = GfxWriteRawImage(argv[2], picture.get())) {
            std::fprintf(stderr, "%s: %s\n", argv[2], error->message.c_str());
            return 1;
        }
        return 0;
    }
    if ((argc == 3 || argc == 7) && std::strcmp(argv[1], "shot") == 0) {
        QGuiApplication application(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return 2;
        QImage shot = screen->grabWindow(0).toImage();
        if (argc == 7)
            shot = shot.copy(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
        return shot.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    if (argc < 4 || std::strcmp(argv[1], "find") != 0) {
        std::fprintf(stderr, "usage: ui_screen_check make PICTURE.img W H | find SHOT.png PICTURE.img [options] | shot SHOT.png [X Y W H]\n");
        return 2;
    }
    GfxBitmapPtr picture(GfxReadRawImage(argv[3]));
    if (!picture) {
        std::fprintf(stderr, "%s: cannot be read\n", argv[3]);
        return 2;
    }
    QPoint at(0, 0);
    std::optional<ui::SafeAreas> safeAreas;
    int expectedWidth = 0;
    for (int i = 4; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--at" && i + 2 < argc) {
            at = QPoint(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
            i += 2;
        } else if (option == "--safe-areas" && i + 1 < argc) {
            safeAreas = std::strcmp(argv[++i], "16:9") == 0 ? ui::SafeAreas::SixteenNine : ui::SafeAreas::FourThree;
        } else if (option == "--shown-width" && i + 1 < argc) {
            expectedWidth = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "no screen to grab\n");
        return 2;
    }
    const QImage shot = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QString::fromLocal8Bit(argv[2]));
    if (expectedWidth > 0) {
        // The picture is stretched: its corner pixel leads the way.
        const QRgb first = toRgb(GfxGetPixel(picture.get(), 0, 0)) & 0xFFFFFF;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) == first) {
                    const int width = shownWidth(shot, QPoint(x, y), 10);
                    std::printf("corner at (%d, %d), shown %d pixels wide\n", x, y, width);
                    return width == expectedWidth ? 0 : 1;
                }
        std::printf("the picture's corner is not on the screen\n");
        return 1;
    }
    const std::optional<QPoint> found = findPicture(shot, *picture);
    if (!found) {
        std::printf("%s is not on the screen pixel for pixel\n", argv[3]);
        return 1;
    }
    const QPoint origin = *found - at;
    std::printf("%s at (%d, %d): the screen's corner at (%d, %d)\n", argv[3], found->x(), found->y(), origin.x(),
                origin.y());
    if (safeAreas && !checkSafeAreas(shot, origin, *safeAreas))
        return 1;
    return 0;
}
