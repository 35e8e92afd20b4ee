// The viewer: the emulated screen with the file chosen on the command line
// drawn on it, zoomed by whole factors and scrolled; stepping through the
// files, the colour key, the font page, live reload and saving the screen.
// Decoding runs on the PictureLoader's thread; the screen is composed here,
// on the window's thread, with the graphics library.
#pragma once

#include "PictureLoader.h"
#include "ViewerDocument.h"
#include "ViewerGuides.h"

#include "base/ModuleEntryPoints.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QScrollArea>
#include <QTimer>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QFileSystemWatcher;

namespace ui {

class ViewerCanvas;

class ViewerView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kMaxZoom = 8;

    ViewerView(const base::AppLoaders& app, ViewerSettings settings, QWidget* parent);
    ~ViewerView() override;

    // The caption's document title ("NAME (3 / 12)") and the status bar's text.
    QString title() const { return m_document.title(); }
    QString statusText() const;

    // The screen as it stands (a copy), 720 x 576.
    QImage screenCopy() const;
    const ViewerDocument& document() const { return m_document; }
    int zoom() const { return m_zoom; }
    bool isFontPage() const { return m_fontPage; }
    bool isColourKeyOn() const { return m_colourKey; }
    const std::vector<std::string>& textLines() const { return m_textLines; }
    // The file whose picture is on the screen (empty before the first arrives)
    // and how many results have been shown so far.
    const std::string& shownFile() const { return m_shownPath; }
    int shownCount() const { return m_shown; }
    QWidget* canvas() const;

    // The commands behind the keys (see ViewerCommands.h).
    void step(bool (ViewerDocument::*move)());
    // Zooms so that the screen pixel under anchor (a point of the viewport)
    // stays under it, or, without one, the pixel at the viewport's top-left
    // corner stays there, as far as the scroll range allows.
    void setZoom(int zoom, std::optional<QPoint> anchor = std::nullopt);
    void toggleColourKey();
    void setFontPage(bool on);
    // Writes the screen as NAME.screen.png beside the current file; the path
    // written, or empty after showing why not.
    QString saveScreen();
    // Writes the screen as a PNG file at path, whole or not at all. False,
    // with error set, when it cannot.
    bool writeScreen(const QString& path, QString& error) const;
    // Says something of the shown file in the status bar (after the pointer's place).
    void showNote(const QString& note) { setNote(note); }
    void showHelp();
    // The guides over the screen: S cycles the safe areas off, 4:3, 16:9; A
    // the pixel aspect square, 4:3, 16:9. Neither touches the screen's pixels.
    void cycleSafeAreas();
    void cyclePixelAspect();
    SafeAreas safeAreaMode() const { return m_safeAreas; }
    PixelAspect pixelAspectMode() const { return m_pixelAspect; }

    // Adds the files to the list (see ViewerDocument::open) and shows the
    // first of them.
    void openFiles(const std::vector<std::string>& files);
    // The commands' actions, in the order of the command table.
    const QList<QAction*>& commandActions() const { return m_commandActions; }

signals:
    void titleChanged(const QString& title);
    void statusChanged(const QString& text);
    void zoomChanged(int zoom);

protected:
    // On the font page a key that types a character types it, before any
    // command it would run elsewhere.
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Ctrl with the wheel zooms around the pointer.
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class ViewerCanvas;

    // Asks the loader for the current file (with a font on the font page).
    void requestCurrent();
    void onResultReady();
    // What the status bar says of the file shown.
    QString pictureNote() const;
    void compose();
    void watch(const QString& path);
    void onWatchedChange();
    void setNote(const QString& note);
    void onPointerMoved(std::optional<QPoint> screenPosition);
    void onCanvasPainted();
    bool typeText(const QString& text);
    // Whether the key edits the font page's text rather than running a command.
    bool editsFontPage(const QKeyEvent& event) const;
    void clearTypingNote();

    ViewerDocument m_document;
    std::string m_characterSet;
    int m_zoom = 1;
    SafeAreas m_safeAreas = SafeAreas::Off;
    PixelAspect m_pixelAspect = PixelAspect::Square;
    bool m_colourKey = false;
    bool m_fontPage = false;
    std::vector<std::string> m_textLines;
    bool m_sampleText = true; // the first key typed replaces the sample line

    // The picture shown, its font, and what the loader was last asked for.
    GfxBitmapPtr m_picture;
    GfxFontPtr m_font;
    int m_stripRuns = 0; // glyph runs in the picture, counted when its font comes
    std::string m_shownPath;
    QString m_error; // why the file shown has no picture (or no font)
    int m_shown = 0;
    QString m_note; // the file's state, after the pointer's place in the status bar
    QString m_pointerText;
    QString m_typingNote; // a typed character the font's code page lacks
    QTimer m_typingNoteTimer;
    std::optional<QPoint> m_pointer;

    // The file as it was when last requested, to tell a change from a touch
    // of its folder.
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        bool operator==(const FileStamp& other) const;
    };
    static FileStamp stampOf(const std::string& path);
    FileStamp m_requestedStamp;
    std::string m_requestedPath;

    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_reloadTimer;
    ViewerCanvas* m_canvas = nullptr;
    QList<QAction*> m_commandActions;
    int m_wheelAngle = 0; // the wheel's turn not yet taken as whole zoom steps

    // With TRELVANE_VIEWER_TIMING set, the time from a request to the paint
    // that shows its picture goes to standard error.
    bool m_logTiming = false;
    QElapsedTimer m_requestClock;
    bool m_timingPending = false;
    double m_lastLoadMilliseconds = 0;

    // Last: its thread calls back into this object until it is destroyed.
    std::unique_ptr<PictureLoader> m_loader;
};

} // namespace ui
