/*
 * Exports the shown file under a chosen name, either by handing its path to the converter or by
 * having the viewer write its screen as a PNG. exportShownFile proposes a name, runs the dialog
 * and settles the format from the name's extension, then leaves the writing to exportTo. A failure
 * comes back as one error string, which exportShownFile puts in both the note and the message box.
 */
#include "ViewerExport.h"

#include "FileDialogs.h"
#include "ViewerView.h"

#include "base/ModuleEntryPoints.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <sys/stat.h>

namespace ui {

namespace {

const char kRawImageFilter[] = "Raw image (*.img)";
const char kFontFilter[] = "Font strip (*.fnt)";
const char kScreenFilter[] = "Screen as PNG (*.png)";

// The message buffer of the converter's entry point: a path and a reason.
constexpr std::size_t kMessageSize = 4096;

QString shownPath(const ViewerView& viewer)
{
    return QFile::decodeName(QByteArray::fromStdString(viewer.document().currentFile()));
}

// Whether both names reach one file (the same path, a link to it, a hard link).
bool sameFile(const QString& a, const QString& b)
{
    struct stat first, second;
    // A name that does not exist yet makes stat fail and counts as another file, so an export to a
    // new name goes ahead.
    if (::stat(QFile::encodeName(a).constData(), &first) != 0
        || ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

QString proposedExportName(const ViewerView& viewer)
{
    const QFileInfo shown(shownPath(viewer));
    QString name = shown.fileName();
    // As the converter names its outputs: the last extension replaced; a
    // leading dot starts none.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.bmp" becomes "a.b", while ".bmp" has its dot at 0 and stays whole, giving ".bmp.img".
    if (dot > 0)
        name.truncate(dot);
    name += viewer.isFontPage() ? QStringLiteral(".fnt") : QStringLiteral(".img");
    return shown.absoluteDir().filePath(name);
}

ExportFormat exportFormatOf(const QString& path, ExportFormat fallback)
{
    // Lower case, so that "SHOT.PNG" also asks for the screen.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return ExportFormat::Screen;
    if (suffix == QLatin1String("img") || suffix == QLatin1String("fnt"))
        return ExportFormat::RawImage;
    return fallback;
}

bool exportTo(const ViewerView& viewer, const base::AppLoaders& app, const QString& path, ExportFormat format,
              QString& error)
{
    const QString shown = shownPath(viewer);
    // Replacing the picture with its conversion (or with the screen) would
    // lose it: the viewer shows files, it does not change them.
    if (sameFile(path, shown)) {
        error = QStringLiteral("%1: is the shown picture itself; export it under another name")
                    .arg(QDir::toNativeSeparators(path));
        return false;
    }
    if (format == ExportFormat::Screen) {
        QString reason;
        if (viewer.writeScreen(path, reason))
            return true;
        // writeScreen gives only the reason, so the path is put before it here; the converter's
        // message below already has one.
        error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason);
        return false;
    }
    char message[kMessageSize];
    // The encoded names are temporaries that live until the call returns, so their pointers hold
    // throughout it.
    if (app.ConvertPicture(QFile::encodeName(shown).constData(), QFile::encodeName(path).constData(), message,
                           sizeof message))
        return true;
    error = QString::fromUtf8(message);
    return false;
}

QString exportShownFile(QWidget* parent, ViewerView& viewer, const base::AppLoaders& app)
{
    const QString proposed = proposedExportName(viewer);
    const QStringList filters{QString::fromLatin1(kRawImageFilter), QString::fromLatin1(kFontFilter),
                              QString::fromLatin1(kScreenFilter)};
    QFileDialog dialog(parent, QStringLiteral("Export"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    const int chosen = viewer.isFontPage() ? 1 : 0;
    dialog.selectNameFilter(filters[chosen]);
    // Same order as filters: the index of a filter picks its suffix, and index 2 is tested as the
    // PNG one after the dialog closes. Change them together.
    static const char* const kSuffixes[] = {"img", "fnt", "png"};
    dialog.setDefaultSuffix(QString::fromLatin1(kSuffixes[chosen]));
    // The dialog adds the default suffix to a name typed without one, so it has to follow the
    // chosen filter.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& filter) {
        const qsizetype index = filters.indexOf(filter);
        if (index >= 0)
            dialog.setDefaultSuffix(QString::fromLatin1(kSuffixes[index]));
    });
    dialog.setDirectory(QFileInfo(proposed).absolutePath());
    dialog.selectFile(QFileInfo(proposed).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    const QString path = dialog.selectedFiles().constFirst();
    // Counts only for an extension exportFormatOf does not know: "shot.bin" under the PNG filter
    // still saves the screen.
    const ExportFormat fallback =
        filters.indexOf(dialog.selectedNameFilter()) == 2 ? ExportFormat::Screen : ExportFormat::RawImage;

    QString error;
    if (!exportTo(viewer, app, path, exportFormatOf(path, fallback), error)) {
        viewer.showNote(QStringLiteral("cannot export %1").arg(error));
        QMessageBox::warning(parent, applicationTitle(), QStringLiteral("Cannot export %1").arg(error));
        return QString();
    }
    viewer.showNote(QStringLiteral("exported %1").arg(QDir::toNativeSeparators(path)));
    return path;
}

} // namespace ui
