// The viewer's Export: the shown file converted into a raw image file with
// the converter's own bytes (.img, or .fnt for a font), or the screen as a
// PNG file. It never writes over the shown picture itself, and never leaves
// an empty or partial file.
#pragma once

#include <QString>

class QWidget;

namespace base {
class AppLoaders;
}

namespace ui {

class ViewerView;

enum class ExportFormat {
    RawImage, // the converter's bytes (.img and .fnt are the same format)
    Screen,   // the screen as shown, as PNG
};

// NAME.img beside the shown file, or NAME.fnt on the font page: the name the
// converter gives it (its extension replaced).
QString proposedExportName(const ViewerView& viewer);

// The format a chosen name asks for: by its extension (.png, .img, .fnt),
// else fallback (the dialog's chosen type).
ExportFormat exportFormatOf(const QString& path, ExportFormat fallback);

// Writes the export to path. False, with error set to one line naming the
// file at fault and the reason, when it cannot (path is the shown file, the
// picture cannot be converted, the file cannot be written).
bool exportTo(const ViewerView& viewer, const base::AppLoaders& app, const QString& path, ExportFormat format,
              QString& error);

// The Export command: the save dialog (which asks before replacing another
// file), then exportTo; a failure is shown in a message box and the status
// bar's note. The path written, or empty.
QString exportShownFile(QWidget* parent, ViewerView& viewer, const base::AppLoaders& app);

} // namespace ui
