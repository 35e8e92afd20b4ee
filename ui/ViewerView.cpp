#include "ViewerView.h"

#include "ViewerCommands.h"
#include "ViewerComposer.h"

#include "base/CodePage1252.h"
#include "base/ViewerKeys.h"
#include "gfx/DibSurface.h"
#include "gfx/GfxScreen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {

// A paint program saves in several writes; the reload waits for a quiet moment.
constexpr int kReloadDelayMs = 150;
// How long the status bar names a typed character the font cannot have.
constexpr int kTypingNoteMs = 4000;

// The library's screen as an image over its own pixels (no copy); null while
// there is none. Valid until the screen is next made.
QImage screenImage()
{
    if (!g_pGfxScreen || !g_pGfxScreen->Pixels())
        return QImage();
    return QImage(reinterpret_cast<const uchar*>(g_pGfxScreen->Pixels()), g_pGfxScreen->Width(),
                  g_pGfxScreen->Height(), qsizetype(g_pGfxScreen->Width()) * 4, QImage::Format_RGB32);
}

QString fromBytes(const std::string& text)
{
    return QFile::decodeName(QByteArray::fromStdString(text));
}

} // namespace

// The screen, each of its pixels a zoom x zoom square of device pixels
// (wider in the television pixel aspects), whatever the window system's
// scale factor: the canvas paints in device pixels, and its logical size is
// what holds them.
class ViewerCanvas : public QWidget {
public:
    explicit ViewerCanvas(ViewerView& view) : QWidget(&view), m_view(view)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
        resizeToScreen();
    }

    // The screen's size in device pixels at the view's zoom and pixel aspect.
    QSize displaySize() const
    {
        return {displayColumn(kGfxScreenWidth, m_view.m_zoom, m_view.m_pixelAspect),
                kGfxScreenHeight * m_view.m_zoom};
    }

    // The widget's size that holds those device pixels (rounded up).
    QSize logicalSize() const
    {
        const QSize device = displaySize();
        const qreal ratio = devicePixelRatioF();
        return {int(std::ceil(device.width() / ratio)), int(std::ceil(device.height() / ratio))};
    }

    void resizeToScreen() { resize(logicalSize()); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const qreal ratio = devicePixelRatioF();
        // Moved to a screen of another scale factor: the size follows.
        if (size() != logicalSize())
            QMetaObject::invokeMethod(this, [this] { resizeToScreen(); }, Qt::QueuedConnection);
        // From here on one unit is one device pixel, and (0, 0) falls on a
        // whole one: the widget's own origin may lie between two.
        painter.scale(1 / ratio, 1 / ratio);
        const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
        m_originShift = QPointF(std::round(origin.x()) - origin.x(), std::round(origin.y()) - origin.y());
        painter.translate(m_originShift);
        const QRect exposed =
            QRectF(QPointF(event->rect().topLeft()) * ratio - m_originShift, QSizeF(event->rect().size()) * ratio)
                .toAlignedRect();
        painter.fillRect(exposed, Qt::black);

        const QImage screen = screenImage();
        const int zoom = m_view.m_zoom;
        if (!screen.isNull()) {
            if (m_view.m_pixelAspect == PixelAspect::Square) {
                // The screen pixels under the exposed part, whole; nearest pixels only.
                const QRect source =
                    QRect(QPoint(std::max(0, exposed.left()) / zoom, std::max(0, exposed.top()) / zoom),
                          QPoint(std::max(0, exposed.right()) / zoom, std::max(0, exposed.bottom()) / zoom))
                        .intersected(screen.rect());
                painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
                painter.drawImage(QRect(source.topLeft() * zoom, source.size() * zoom), screen, source);
            } else {
                // Shown as a television shows it, resampled for the eye only.
                painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
                painter.drawImage(QRect(QPoint(0, 0), displaySize()), screen);
            }
            drawSafeAreas(painter);
        }
        m_view.onCanvasPainted();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The device pixel under the pointer, then the screen pixel shown
        // there; whole pixels (QPoint's own division would round).
        const QPointF device = event->position() * devicePixelRatioF() - m_originShift;
        const QSize display = displaySize();
        if (device.x() < 0 || device.y() < 0 || device.x() >= display.width() || device.y() >= display.height()) {
            m_view.onPointerMoved(std::nullopt);
        } else {
            m_view.onPointerMoved(QPoint(screenColumnAt(device.x(), m_view.m_zoom, m_view.m_pixelAspect),
                                         std::min(int(device.y()) / m_view.m_zoom, kGfxScreenHeight - 1)));
        }
        QWidget::mouseMoveEvent(event);
    }

    void leaveEvent(QEvent* event) override
    {
        m_view.onPointerMoved(std::nullopt);
        QWidget::leaveEvent(event);
    }

private:
    // Each rectangle's outline on its outermost screen pixels, in dashes of
    // a light colour and black, so that it shows on any picture.
    void drawSafeAreas(QPainter& painter) const
    {
        const int zoom = m_view.m_zoom;
        const PixelAspect aspect = m_view.m_pixelAspect;
        // One device pixel thick at 1 x and 2 x, half a screen pixel beyond.
        const int thickness = std::max(1, zoom / 2);
        const int dash = 4 * thickness;
        const QColor light[] = {QColor(0xFF, 0xFF, 0x00), QColor(0x00, 0xFF, 0xFF)};
        int index = 0;
        for (const SafeAreaRect& area : safeAreaRects(m_view.m_safeAreas)) {
            const int left = displayColumn(area.x, zoom, aspect);
            const int right = displayColumn(area.x + area.width, zoom, aspect);
            const int top = area.y * zoom;
            const int bottom = (area.y + area.height) * zoom;
            const QColor colours[] = {light[index++ % 2], Qt::black};
            auto horizontal = [&](int y) {
                for (int x = left; x < right; x += dash)
                    painter.fillRect(x, y, std::min(dash, right - x), thickness, colours[((x - left) / dash) % 2]);
            };
            auto vertical = [&](int x) {
                for (int y = top; y < bottom; y += dash)
                    painter.fillRect(x, y, thickness, std::min(dash, bottom - y), colours[((y - top) / dash) % 2]);
            };
            horizontal(top);
            horizontal(bottom - thickness);
            vertical(left);
            vertical(right - thickness);
        }
    }

    ViewerView& m_view;
    QPointF m_originShift; // where device pixel (0, 0) of the screen lies from the widget's origin
};

bool ViewerView::FileStamp::operator==(const FileStamp& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
           && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
           && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

ViewerView::FileStamp ViewerView::stampOf(const std::string& path)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

ViewerView::ViewerView(const base::AppLoaders& app, ViewerSettings settings, QWidget* parent)
    : QScrollArea(parent), m_document(std::move(settings.files)), m_characterSet(std::move(settings.characterSet)),
      m_fontPage(settings.fontPage), m_textLines{m_characterSet}
{
    setObjectName(QStringLiteral("ViewerView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The screen is black where nothing is drawn; so is the area around it.
    setBackgroundRole(QPalette::Dark);
    m_canvas = new ViewerCanvas(*this);
    setWidget(m_canvas);
    setWidgetResizable(false);
    m_commandActions = createViewerActions(*this);

    m_logTiming = std::getenv("TRELVANE_VIEWER_TIMING") != nullptr;

    m_watcher = new QFileSystemWatcher(this);
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(kReloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &ViewerView::onWatchedChange);
    m_typingNoteTimer.setSingleShot(true);
    m_typingNoteTimer.setInterval(kTypingNoteMs);
    connect(&m_typingNoteTimer, &QTimer::timeout, this, &ViewerView::clearTypingNote);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_reloadTimer.start(); });
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_reloadTimer.start(); });

    // Results arrive on the loader's thread and are taken on this one.
    m_loader = std::make_unique<PictureLoader>(
        app, [this] { QMetaObject::invokeMethod(this, [this] { onResultReady(); }, Qt::QueuedConnection); });

    compose(); // black until the first picture comes
    requestCurrent();
}

ViewerView::~ViewerView()
{
    // No callback may come once the members start to go.
    m_loader.reset();
}

QWidget* ViewerView::canvas() const
{
    return m_canvas;
}

QImage ViewerView::screenCopy() const
{
    return screenImage().copy();
}

QString ViewerView::statusText() const
{
    QStringList parts;
    for (const QString& part : {m_pointerText, m_note, m_typingNote})
        if (!part.isEmpty())
            parts << part;
    // The guides in force, so that a stretched or marked screen is never
    // taken for the picture itself.
    if (m_pixelAspect != PixelAspect::Square)
        parts << QStringLiteral("pixel aspect %1").arg(pixelAspectName(m_pixelAspect));
    if (m_safeAreas != SafeAreas::Off)
        parts << QStringLiteral("safe areas %1").arg(safeAreasName(m_safeAreas));
    return parts.join(QStringLiteral("    "));
}

void ViewerView::setNote(const QString& note)
{
    m_note = note;
    emit statusChanged(statusText());
}

void ViewerView::requestCurrent()
{
    m_requestedPath = m_document.currentFile();
    m_requestedStamp = stampOf(m_requestedPath);
    watch(fromBytes(m_requestedPath));
    m_requestClock.start();
    m_loader->request(m_requestedPath, m_fontPage ? &m_characterSet : nullptr);
    // The place changes at once; the old picture stays until the new one is there.
    emit titleChanged(m_document.title());
    if (m_shownPath != m_requestedPath)
        setNote(QStringLiteral("%1: loading").arg(m_document.currentName()));
}

void ViewerView::onResultReady()
{
    std::optional<PictureLoader::Result> result = m_loader->takeResult();
    // Only the newest request's result is handed over; it may still be for a
    // file left since (the request after it was for this one again).
    if (!result || result->path != m_requestedPath)
        return;
    // The old picture goes before anything else happens.
    m_font.reset();
    m_picture = std::move(result->bitmap);
    m_font = std::move(result->font);
    m_shownPath = result->path;
    ++m_shown;
    m_lastLoadMilliseconds = result->loadMilliseconds;
    m_timingPending = m_logTiming;
    m_error = QString::fromStdString(result->error);
    m_stripRuns = m_font && m_picture ? stripRunCount(*m_picture) : 0;
    compose();
    setNote(pictureNote());
}

QString ViewerView::pictureNote() const
{
    const QString name = m_document.currentName();
    if (!m_picture)
        return QStringLiteral("%1: %2").arg(name, m_error);
    if (!m_fontPage)
        return QStringLiteral("%1: %2 x %3").arg(name).arg(m_picture->width).arg(m_picture->height);
    if (!m_font)
        return QStringLiteral("%1: %2").arg(name, m_error.isEmpty() ? QStringLiteral("no font") : m_error);
    QString note = QStringLiteral("%1: font maxWidth %2, mean width %3, blank width %4, spacing %5")
                       .arg(name)
                       .arg(m_font->maxWidth)
                       .arg(GfxGetFontMeanWidth(m_picture.get(), m_characterSet.c_str()))
                       .arg(m_font->advances[kGfxFontSpace])
                       .arg(m_font->spacing);
    // A strip cut for another set gives its glyphs to the wrong characters.
    const int characters = int(m_characterSet.size());
    if (m_stripRuns != characters)
        note += QStringLiteral("; %1 glyph%2 in the strip, %3 character%4 in the set")
                    .arg(m_stripRuns)
                    .arg(m_stripRuns == 1 ? "" : "s")
                    .arg(characters)
                    .arg(characters == 1 ? "" : "s");
    return note;
}

void ViewerView::compose()
{
    ViewerScene scene;
    scene.picture = m_picture.get();
    scene.font = m_font.get();
    scene.fontPage = m_fontPage;
    scene.colourKey = m_colourKey;
    scene.textLines = &m_textLines;
    scene.characterSet = &m_characterSet;
    scene.stripRuns = m_stripRuns;
    composeViewerScreen(scene);
    // The colour under a pointer that stays may have changed.
    onPointerMoved(m_pointer);
    m_canvas->update();
}

void ViewerView::onCanvasPainted()
{
    if (!m_timingPending)
        return;
    m_timingPending = false;
    std::fprintf(stderr, "TrelvaneImageTool: viewer: %s on screen %.1f ms after the request (loading %.1f ms)\n",
                 m_document.currentName().toLocal8Bit().constData(), double(m_requestClock.nsecsElapsed()) / 1e6,
                 m_lastLoadMilliseconds);
}

void ViewerView::onPointerMoved(std::optional<QPoint> screenPosition)
{
    m_pointer = screenPosition;
    QString text;
    if (m_pointer && g_pGfxScreen && g_pGfxScreen->Pixels()) {
        const GfxColor colour = GfxGetScreenPixel(m_pointer->x(), m_pointer->y());
        text = QStringLiteral("%1, %2  #%3%4%5")
                   .arg(m_pointer->x())
                   .arg(m_pointer->y())
                   .arg(colour & 0xFF, 2, 16, QLatin1Char('0'))
                   .arg((colour >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                   .arg((colour >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                   .toUpper();
    }
    if (text == m_pointerText)
        return;
    m_pointerText = text;
    emit statusChanged(statusText());
}

void ViewerView::watch(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList wanted{QFileInfo(path).absoluteFilePath(), folder};
    QStringList watched = m_watcher->files() + m_watcher->directories();
    for (const QString& old : watched)
        if (!wanted.contains(old))
            m_watcher->removePath(old);
    // A file renamed over, or removed, is no longer watched: it is again once
    // it is there. The folder tells when that is.
    for (const QString& want : wanted)
        if (!watched.contains(want) && QFileInfo::exists(want))
            m_watcher->addPath(want);
}

void ViewerView::onWatchedChange()
{
    watch(fromBytes(m_requestedPath));
    // The folder changes for every file in it: only a change of this one counts.
    if (stampOf(m_requestedPath) == m_requestedStamp)
        return;
    requestCurrent();
}

void ViewerView::step(bool (ViewerDocument::*move)())
{
    if ((m_document.*move)())
        requestCurrent();
}

void ViewerView::setZoom(int zoom, std::optional<QPoint> anchor)
{
    zoom = std::clamp(zoom, 1, kMaxZoom);
    if (zoom == m_zoom)
        return;
    // The screen position under the anchor: exact under the pointer, the
    // corner of the top-left pixel otherwise, so that a picture drawn at
    // (0, 0) stays in sight. Scroll positions are in the widget's units;
    // the screen is laid out in device pixels, widened by the pixel aspect.
    const QPoint at = anchor.value_or(QPoint(0, 0));
    const QPoint onCanvas = at - m_canvas->pos();
    const qreal ratio = m_canvas->devicePixelRatioF();
    const PixelRatio aspect = pixelAspectRatio(m_pixelAspect);
    const double widening = double(aspect.across) / aspect.down;
    auto screenAt = [&](int canvas, double devicePixelsPerScreenPixel) {
        const double exact = canvas * ratio / devicePixelsPerScreenPixel;
        return anchor ? exact : std::floor(exact);
    };
    const double screenX = screenAt(onCanvas.x(), m_zoom * widening);
    const double screenY = screenAt(onCanvas.y(), m_zoom);
    m_zoom = zoom;
    m_canvas->resizeToScreen();
    horizontalScrollBar()->setValue(int(std::lround(screenX * zoom * widening / ratio)) - at.x());
    verticalScrollBar()->setValue(int(std::lround(screenY * zoom / ratio)) - at.y());
    m_canvas->update();
    emit zoomChanged(m_zoom);
}

void ViewerView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // One step a notch (120); a touchpad's small turns add up to one.
    m_wheelAngle += event->angleDelta().y();
    const int steps = m_wheelAngle / 120;
    m_wheelAngle -= steps * 120;
    if (steps != 0)
        setZoom(m_zoom + steps, event->position().toPoint()); // from viewportEvent(): a point of the viewport
    event->accept();
}

void ViewerView::openFiles(const std::vector<std::string>& files)
{
    if (files.empty())
        return;
    // Even when the place stays, the count in the caption may have changed.
    m_document.open(files);
    requestCurrent();
}

void ViewerView::cycleSafeAreas()
{
    m_safeAreas = m_safeAreas == SafeAreas::Off         ? SafeAreas::FourThree
                  : m_safeAreas == SafeAreas::FourThree ? SafeAreas::SixteenNine
                                                        : SafeAreas::Off;
    m_canvas->update();
    emit statusChanged(statusText());
}

void ViewerView::cyclePixelAspect()
{
    m_pixelAspect = m_pixelAspect == PixelAspect::Square      ? PixelAspect::FourThree
                    : m_pixelAspect == PixelAspect::FourThree ? PixelAspect::SixteenNine
                                                              : PixelAspect::Square;
    m_canvas->resizeToScreen();
    m_canvas->update();
    // The pixel under a pointer that stays is another one now.
    m_pointerText.clear();
    m_pointer.reset();
    emit statusChanged(statusText());
}

void ViewerView::toggleColourKey()
{
    m_colourKey = !m_colourKey;
    compose();
}

void ViewerView::setFontPage(bool on)
{
    if (on == m_fontPage)
        return;
    m_fontPage = on;
    if (on && !m_font) {
        // The font is cut on the loader's thread, from the file read again;
        // the picture stays until it comes.
        m_shownPath.clear();
        requestCurrent();
    } else if (m_picture || !m_error.isEmpty()) {
        setNote(pictureNote());
    }
    compose();
}

bool ViewerView::typeText(const QString& text)
{
    // The font's characters are code page 1252 bytes, as the device's text
    // is: each typed character is mapped to its byte, and one the code page
    // lacks is not typed at all.
    std::string bytes;
    const std::u32string typed = text.toStdU32String();
    for (char32_t c : typed) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false; // control keys are not text
        const std::optional<unsigned char> byte = base::codePage1252Byte(c);
        if (!byte) {
            // Said briefly: until the next key, or a few seconds.
            m_typingNote = QStringLiteral("'%1' (U+%2) is not in code page 1252")
                               .arg(QString::fromStdU32String(std::u32string(1, c)))
                               .arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
            emit statusChanged(statusText());
            m_typingNoteTimer.start();
            return true; // handled: nothing else is to happen to the key
        }
        bytes += char(*byte);
    }
    if (bytes.empty())
        return false;
    if (m_sampleText) {
        m_textLines.assign(1, std::string());
        m_sampleText = false;
    }
    m_textLines.back() += bytes;
    return true;
}

QString ViewerView::saveScreen()
{
    const QFileInfo file(fromBytes(m_document.currentFile()));
    const QString path = file.absoluteDir().filePath(file.fileName() + QStringLiteral(".screen.png"));
    QString error;
    if (!writeScreen(path, error)) {
        setNote(QStringLiteral("cannot save %1: %2").arg(QDir::toNativeSeparators(path), error));
        return QString();
    }
    setNote(QStringLiteral("saved %1").arg(QDir::toNativeSeparators(path)));
    return path;
}

bool ViewerView::writeScreen(const QString& path, QString& error) const
{
    const QImage screen = screenCopy();
    // Written to a temporary file beside the target and renamed over it.
    QSaveFile out(path);
    if (screen.isNull()) {
        error = QStringLiteral("there is no screen");
    } else if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
    } else {
        QImageWriter writer(&out, "png");
        if (!writer.write(screen.convertToFormat(QImage::Format_RGB888)))
            error = writer.errorString();
        else if (!out.commit())
            error = out.errorString();
        else
            return true;
    }
    return false;
}

void ViewerView::showHelp()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Viewer keys"),
                    QStringLiteral("<pre>%1</pre>").arg(QString::fromStdString(base::viewerKeysHelp()).toHtmlEscaped()),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.exec();
}

bool ViewerView::editsFontPage(const QKeyEvent& event) const
{
    if (!m_fontPage || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    switch (event.key()) {
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        break;
    }
    // The characters typeText takes.
    const QString text = event.text();
    // Any printable character: one that code page 1252 lacks is refused by
    // typeText with a note, not run as a command.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && !(c.unicode() >= 0x7F && c.unicode() < 0xA0);
    });
}

bool ViewerView::event(QEvent* event)
{
    // Qt asks before a key runs a shortcut: on the font page the letters,
    // digits and signs are text.
    if (event->type() == QEvent::ShortcutOverride && editsFontPage(*static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QScrollArea::event(event);
}

void ViewerView::clearTypingNote()
{
    m_typingNoteTimer.stop();
    if (m_typingNote.isEmpty())
        return;
    m_typingNote.clear();
    emit statusChanged(statusText());
}

void ViewerView::keyPressEvent(QKeyEvent* event)
{
    clearTypingNote();
    // The commands come through their actions' keys (ViewerCommands.cpp);
    // what reaches this handler on the font page edits its text.
    if (!editsFontPage(*event)) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        setFontPage(false);
        return;
    case Qt::Key_Backspace:
        if (m_sampleText) {
            m_textLines.assign(1, std::string());
            m_sampleText = false;
        } else if (!m_textLines.back().empty()) {
            m_textLines.back().pop_back();
        } else if (m_textLines.size() > 1) {
            m_textLines.pop_back();
        }
        compose();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_sampleText = false;
        m_textLines.emplace_back();
        compose();
        return;
    default:
        if (typeText(event->text()))
            compose();
        return;
    }
}

} // namespace ui
