// Helpers for the viewer's tests: pictures whose every pixel differs, a
// viewer started on files, and waiting for a file's picture on the screen.
#pragma once

#include "gfx/GfxOwned.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class CTrelvaneImageToolWindowApp;
namespace ui {
class ViewerView;
}

namespace uitest {

// Every pixel its own colour and none black, so a misplaced pixel shows.
GfxBitmapPtr patterned(int width, int height, int tint);
// Writes the bitmap as a raw image file; returns path.
QString writeRaw(const QString& path, const GfxBitmap* bitmap);

// A window started as the viewer of files, shown and active.
std::unique_ptr<CTrelvaneImageToolWindowApp> startViewer(const QStringList& files, const std::string& characterSet,
                                                         bool fontPage = false);
ui::ViewerView& viewerOf(CTrelvaneImageToolWindowApp& app);
// The status bar's message pane.
QString statusOf(CTrelvaneImageToolWindowApp& app);
// Waits until the picture of path is on the screen (and, with count, until
// that many results have been shown).
bool waitShown(ui::ViewerView& viewer, const QString& path, int count = 0);

} // namespace uitest
