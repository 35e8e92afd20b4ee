/*
 * Prepares test pictures and runs a viewer window on them. A test usually draws a bitmap, saves
 * it, starts the viewer on the returned path, and waits for that path to appear before it reads
 * the viewer or the status text. A picture that cannot be written or a view without a viewer ends
 * the run through qFatal, while a failed start or a timeout is handed back to the caller.
 */
#include "ViewerTestSupport.h"

#include "UiTestSupport.h"

#include "app/TrelvaneImageToolApp.h"
#include "gfx/RawImageFile.h"
#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/TrelvaneImageToolView.h"
#include "ui/ViewerView.h"
#include "ui/WindowApp.h"

#include <QLabel>
#include <QTest>

using namespace ui;

namespace uitest {

// Pixel (0, 0) gets GfxRgb(1, 1, tint) and pixel (4, 2) gets GfxRgb(5, 3, tint); adding one keeps
// the first row and column from zero.
GfxBitmapPtr patterned(int width, int height, int tint)
{
    GfxBitmapPtr bitmap(GfxCreateBitmap(width, height, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            GfxSetPixel(bitmap.get(), x, y, GfxRgb(x + 1, y + 1, tint));
    return bitmap;
}

QString writeRaw(const QString& path, const GfxBitmap* bitmap)
{
    if (const auto error = GfxWriteRawImage(path.toStdString(), const_cast<GfxBitmap*>(bitmap)))
        qFatal("%s: %s", qPrintable(path), error->message.c_str());
    return path;
}

std::unique_ptr<CTrelvaneImageToolWindowApp> startViewer(const QStringList& files, const std::string& characterSet,
                                                         bool fontPage)
{
    ViewerSettings settings;
    for (const QString& file : files)
        settings.files.push_back(file.toStdString());
    settings.characterSet = characterSet;
    settings.fontPage = fontPage;
    auto app = std::make_unique<CTrelvaneImageToolWindowApp>(TheApp(), std::move(settings));
    // Callers must check for null, which is what a failed start gives them.
    if (!app->InitInstance())
        return nullptr;
    app->GetMainWnd()->resize(800, 700);
    app->GetMainWnd()->show();
    app->GetMainWnd()->activateWindow();
    if (!QTest::qWaitForWindowActive(app->GetMainWnd()))
        qWarning("the frame did not become active");
    return app;
}

ViewerView& viewerOf(CTrelvaneImageToolWindowApp& app)
{
    ViewerView* viewer = uitest::frameOf(app).GetActiveView()->Viewer();
    if (!viewer)
        qFatal("the view has no viewer");
    return *viewer;
}

QString statusOf(CTrelvaneImageToolWindowApp& app)
{
    return uitest::frameOf(app).Pane(ID_SEPARATOR)->text();
}

bool waitShown(ViewerView& viewer, const QString& path, int count)
{
    // Polls while events keep running, for at most 10 seconds; a count of 0 leaves only the path
    // to match.
    return QTest::qWaitFor(
        [&] {
            return QString::fromStdString(viewer.shownFile()) == path && (count == 0 || viewer.shownCount() >= count);
        },
        10000);
}

} // namespace uitest
