#include "WmfDrawingState.h"

#include "kit/BmpDecoder.h"
#include "kit/ByteReader.h"

#include <QFontMetricsF>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <string>

namespace kit::metafile {

namespace {

constexpr std::uint16_t kTaUpdateCp = 0x0001;
constexpr std::uint16_t kTaRight = 0x0002;
constexpr std::uint16_t kTaCenter = 0x0006;
constexpr std::uint16_t kTaBottom = 0x0008;
constexpr std::uint16_t kTaBaseline = 0x0018;
constexpr std::uint16_t kEtoOpaque = 0x0002;
constexpr std::uint16_t kEtoClipped = 0x0004;

// Saved states beyond this are refused: no drawing needs them, and each costs memory.
constexpr std::size_t kMaxSavedStates = 4096;
// Fonts are drawn at most this many pixels high; larger glyphs would only fill
// the glyph cache, whatever the picture's size.
constexpr double kMaxFontPixels = 2048;

QColor toQColor(wmf::Color color)
{
    return QColor(color.red, color.green, color.blue);
}

Error badObjectIndex(std::uint16_t index)
{
    return badData("a record names object " + std::to_string(index) + ", which does not exist");
}

Error bitmapError(std::uint16_t function, const Error& error)
{
    return Error{error.kind, "the bitmap of record " + wmf::functionName(function) + ": " + error.message};
}

// A DIB decoded into an image of its own, top row first.
struct DibImage {
    QImage image;
    bool bottomUp = true; // as stored: source rectangles count rows from the bottom then
};

Expected<DibImage> decodeDib(std::span<const std::uint8_t> dib, const Limits& limits)
{
    auto created = createDibDecoder(dib, std::nullopt, DibHeight::Plain, limits);
    if (!created)
        return created.error();
    Decoder& decoder = **created;
    // createDibDecoder read the header, so its size and height are there: an
    // OS/2 1.x header's height is unsigned, others' positive for rows stored bottom first.
    ByteReader header(dib);
    std::uint32_t headerSize = 0;
    std::int32_t height = 0;
    header.u32le(headerSize);
    header.skip(4);
    header.s32le(height);
    DibImage out;
    out.bottomUp = headerSize == 12 || height > 0;
    const ImageInfo info = decoder.info();
    if (auto sizeError = checkPictureSize(info.width, info.height, limits))
        return *sizeError;
    QImage image(int(info.width), int(info.height), QImage::Format_RGB32);
    if (image.isNull())
        return outOfMemory("no memory for an embedded bitmap");
    PixelTarget target{reinterpret_cast<std::uint32_t*>(image.bits()), info.width, info.height,
                       std::size_t(image.bytesPerLine()) / 4};
    if (auto decodeError = decoder.decode(target, budgetBeside(info, limits)))
        return *decodeError;
    out.image = std::move(image);
    return out;
}

// The composition for a ternary raster operation's code (its third byte),
// for the operations used in practice; others draw as a copy.
QPainter::CompositionMode ropComposition(std::uint32_t rop)
{
    switch ((rop >> 16) & 0xFF) {
    case 0xEE: // SRCPAINT
    case 0xFA: // PATPAINT-like D | P
        return QPainter::RasterOp_SourceOrDestination;
    case 0x88: // SRCAND
    case 0xA0: // D & P
        return QPainter::RasterOp_SourceAndDestination;
    case 0x66: // SRCINVERT
    case 0x5A: // PATINVERT
        return QPainter::RasterOp_SourceXorDestination;
    case 0x33: // NOTSRCCOPY
    case 0x0F: // NOT P
        return QPainter::RasterOp_NotSource;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

WmfDrawingState::WmfDrawingState(const PlaceableWmfHeader& header, QImage& image, const Limits& limits)
    : m_header(header), m_image(image), m_bitmapLimits(bitmapLimits(limits, image)), m_painter(&image),
      m_objects(header.objectCount), m_work(image.size())
{
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, false);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Until the file says otherwise, the window and the viewport are both the
    // bounding box, so logical units are the header's units.
    const QPointF origin(header.left, header.top);
    const QSizeF extent(header.right - header.left, header.bottom - header.top);
    m_state.windowOrg = m_state.viewportOrg = origin;
    m_state.windowExt = m_state.viewportExt = extent;
    // From the header's units to pixels; the bounding box's sides are not
    // 0, or the picture would have no pixels.
    m_toPixels = QTransform::fromScale(image.width() / extent.width(), image.height() / extent.height());
    m_toPixels.translate(-origin.x(), -origin.y());
}

// Embedded bitmaps are drawn at most at the picture's size, so one far
// larger than the picture only costs memory: a run-length bitmap of a few
// bytes can declare a gigabyte. Up to 16 times the picture's pixels (at
// least 64 MiB) is room for any sensible scan or photo.
Limits WmfDrawingState::bitmapLimits(const Limits& limits, const QImage& image)
{
    Limits bitmap = limits;
    const std::uint64_t pictureBytes = std::uint64_t(image.width()) * std::uint64_t(image.height()) * 4;
    bitmap.maxPixelBytes = std::min(limits.maxPixelBytes, std::max(pictureBytes * 16, std::uint64_t(64) << 20));
    return bitmap;
}

void WmfDrawingState::finish()
{
    while (!m_saved.empty()) {
        m_saved.pop_back();
        m_painter.restore();
    }
    m_painter.end();
}

// --- The device context's state.

std::optional<Error> WmfDrawingState::apply(const wmf::SaveDc&)
{
    if (m_saved.size() >= kMaxSavedStates)
        return badData("more than " + std::to_string(kMaxSavedStates) + " saved states");
    m_saved.push_back(m_state);
    m_painter.save();
    return std::nullopt;
}

void WmfDrawingState::apply(const wmf::RestoreDc& record)
{
    // Negative: so many states back; positive: the state saved as that number.
    const std::int16_t which = record.which;
    std::size_t keep;
    if (which < 0) {
        if (std::size_t(-which) > m_saved.size())
            return;
        keep = m_saved.size() + which;
    } else {
        if (which == 0 || std::size_t(which) > m_saved.size())
            return;
        keep = std::size_t(which) - 1;
    }
    m_state = m_saved[keep];
    while (m_saved.size() > keep) {
        m_saved.pop_back();
        m_painter.restore();
    }
}

void WmfDrawingState::apply(const wmf::SetMapMode& record)
{
    if (record.mode >= MmText && record.mode <= MmAnisotropic)
        m_state.mapMode = record.mode;
}

void WmfDrawingState::apply(const wmf::SetOrigin& record)
{
    const QPointF point(record.point.x, record.point.y);
    QPointF& origin = record.window ? m_state.windowOrg : m_state.viewportOrg;
    origin = record.offset ? origin + point : point;
}

void WmfDrawingState::apply(const wmf::SetExtent& record)
{
    // An extent of 0 would map everything to one line; such records are ignored.
    if (record.width != 0 && record.height != 0)
        (record.window ? m_state.windowExt : m_state.viewportExt) = QSizeF(record.width, record.height);
}

void WmfDrawingState::apply(const wmf::ScaleExtent& record)
{
    const double xNumerator = record.xNumerator, xDenominator = record.xDenominator;
    const double yNumerator = record.yNumerator, yDenominator = record.yDenominator;
    if (yDenominator == 0 || xDenominator == 0 || yNumerator == 0 || xNumerator == 0)
        return;
    QSizeF& extent = record.window ? m_state.windowExt : m_state.viewportExt;
    extent = QSizeF(extent.width() * xNumerator / xDenominator, extent.height() * yNumerator / yDenominator);
}

void WmfDrawingState::apply(const wmf::SetBkMode& record)
{
    m_state.bkOpaque = record.mode == 2; // OPAQUE; 1 is TRANSPARENT
}

void WmfDrawingState::apply(const wmf::SetBkColor& record)
{
    m_state.bkColor = toQColor(record.color);
}

void WmfDrawingState::apply(const wmf::SetTextColor& record)
{
    m_state.textColor = toQColor(record.color);
}

void WmfDrawingState::apply(const wmf::SetTextAlign& record)
{
    m_state.textAlign = record.align;
}

void WmfDrawingState::apply(const wmf::SetPolyFillMode& record)
{
    m_state.fillRule = record.mode == 2 ? Qt::WindingFill : Qt::OddEvenFill; // WINDING : ALTERNATE
}

void WmfDrawingState::apply(const wmf::SetRop2& record)
{
    m_state.rop2 = record.rop;
}

// --- Mapping: logical units to the header's units, then to pixels.

QTransform WmfDrawingState::logicalToPixels() const
{
    const DcState& s = m_state;
    double sx = 1, sy = 1;
    switch (s.mapMode) {
    case MmText:
        break;
    case MmIsotropic:
    case MmAnisotropic: {
        sx = s.viewportExt.width() / s.windowExt.width();
        sy = s.viewportExt.height() / s.windowExt.height();
        if (s.mapMode == MmIsotropic) {
            const double scale = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(scale, sx);
            sy = std::copysign(scale, sy);
        }
        break;
    }
    default: {
        // Fixed units, y up: so many of them to the inch.
        static const double unitsPerInch[] = {254, 2540, 100, 1000, 1440};
        sx = m_header.unitsPerInch / unitsPerInch[s.mapMode - MmLoMetric];
        sy = -sx;
        break;
    }
    }
    QTransform toHeaderUnits(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                             s.viewportOrg.y() - s.windowOrg.y() * sy);
    return toHeaderUnits * m_toPixels;
}

QRectF WmfDrawingState::deviceRect(const wmf::Rect& rect) const
{
    return QRectF(toDevice(QPointF(rect.left, rect.top)), toDevice(QPointF(rect.right, rect.bottom))).normalized();
}

QPolygonF WmfDrawingState::devicePolygon(const std::vector<wmf::Point>& points) const
{
    const QTransform mapping = logicalToPixels();
    QPolygonF polygon;
    polygon.reserve(qsizetype(points.size()));
    for (const wmf::Point& point : points)
        polygon << mapping.map(QPointF(point.x, point.y));
    return polygon;
}

// --- Objects.

std::optional<Error> WmfDrawingState::addObject(Object object)
{
    // A new object takes the lowest free slot.
    for (Object& slot : m_objects) {
        if (slot.kind == Object::Kind::Empty) {
            slot = std::move(object);
            return std::nullopt;
        }
    }
    return badData("more objects than the header's " + std::to_string(m_objects.size()) + " slots");
}

std::optional<Error> WmfDrawingState::apply(const wmf::CreatePen& record)
{
    Object object{Object::Kind::Pen, {}, {}, {}};
    object.pen = Pen{record.style, record.width, toQColor(record.color)};
    return addObject(std::move(object));
}

std::optional<Error> WmfDrawingState::apply(const wmf::CreateBrush& record)
{
    Object object{Object::Kind::Brush, {}, {}, {}};
    object.brush.style = record.style;
    object.brush.color = toQColor(record.color);
    object.brush.hatch = record.hatch;
    return addObject(std::move(object));
}

std::optional<Error> WmfDrawingState::apply(const wmf::CreateDibPatternBrush& record)
{
    Object object{Object::Kind::Brush, {}, {}, {}};
    object.brush.style = 3; // BS_PATTERN
    Expected<DibImage> dib = decodeDib(record.dib, m_bitmapLimits);
    if (!dib)
        return bitmapError(record.function, dib.error());
    object.brush.pattern = dib->image;
    return addObject(std::move(object));
}

std::optional<Error> WmfDrawingState::apply(const wmf::CreateFont& record)
{
    Object object{Object::Kind::Font, {}, {}, {}};
    Font& font = object.font;
    font.height = record.height;
    font.escapement = record.escapement;
    font.weight = record.weight;
    font.italic = record.italic;
    font.underline = record.underline;
    font.strikeOut = record.strikeOut;
    font.face = QString::fromLatin1(reinterpret_cast<const char*>(record.face.data()), qsizetype(record.face.size()));
    return addObject(std::move(object));
}

std::optional<Error> WmfDrawingState::apply(const wmf::CreateUnusedObject&)
{
    return addObject(Object{Object::Kind::Other, {}, {}, {}});
}

std::optional<Error> WmfDrawingState::apply(const wmf::SelectObject& record)
{
    const std::uint16_t index = record.index;
    if (index >= m_objects.size() || m_objects[index].kind == Object::Kind::Empty)
        return badObjectIndex(index);
    const Object& object = m_objects[index];
    switch (object.kind) {
    case Object::Kind::Pen:
        m_state.pen = object.pen;
        break;
    case Object::Kind::Brush:
        m_state.brush = object.brush;
        break;
    case Object::Kind::Font:
        m_state.font = object.font;
        break;
    default:
        break; // palettes and regions change nothing drawn here
    }
    return std::nullopt;
}

std::optional<Error> WmfDrawingState::apply(const wmf::DeleteObject& record)
{
    if (record.index >= m_objects.size())
        return badObjectIndex(record.index);
    m_objects[record.index] = Object{};
    return std::nullopt;
}

// --- Drawing with the selected pen and brush.

// Composition for the binary raster operation; false when nothing is drawn (R2_NOP).
bool WmfDrawingState::applyRop2(QColor& color) const
{
    switch (m_state.rop2) {
    case 1: // R2_BLACK
        color = Qt::black;
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    case 16: // R2_WHITE
        color = Qt::white;
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    case 11: // R2_NOP
        return false;
    case 4: // R2_NOTCOPYPEN
        m_painter.setCompositionMode(QPainter::RasterOp_NotSource);
        return true;
    case 6: // R2_NOT
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        return true;
    case 7: // R2_XORPEN
        m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        return true;
    case 9: // R2_MASKPEN
        m_painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        return true;
    case 15: // R2_MERGEPEN
        m_painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        return true;
    default: // R2_COPYPEN and the operations QPainter has no composition for
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    }
}

QPen WmfDrawingState::makePen(QColor color) const
{
    const Pen& pen = m_state.pen;
    const int style = pen.style & 0x0F;
    if (style == 5) // PS_NULL
        return Qt::NoPen;
    // Widths are logical; GDI draws every pen at least one pixel wide.
    const double width = std::clamp(std::round(std::abs(pen.width * scaleX())), 1.0, 65535.0);
    QPen qpen(color, width);
    qpen.setCosmetic(true);
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                          Qt::DashDotDotLine};
    qpen.setStyle(style < 5 ? styles[style] : Qt::SolidLine);
    static const Qt::PenCapStyle caps[] = {Qt::RoundCap, Qt::SquareCap, Qt::FlatCap};
    qpen.setCapStyle(caps[std::min((pen.style >> 8) & 0x0F, 2)]);
    static const Qt::PenJoinStyle joins[] = {Qt::RoundJoin, Qt::BevelJoin, Qt::MiterJoin};
    qpen.setJoinStyle(joins[std::min((pen.style >> 12) & 0x0F, 2)]);
    return qpen;
}

// The brush, or NoBrush; hatchBackground is set when the gaps between
// hatch lines are filled with the background colour first.
QBrush WmfDrawingState::makeBrush(QColor color, bool& hatchBackground) const
{
    const Brush& brush = m_state.brush;
    hatchBackground = false;
    switch (brush.style) {
    case 0: // BS_SOLID
        return QBrush(color);
    case 2: { // BS_HATCHED
        static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                 Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        hatchBackground = m_state.bkOpaque;
        return QBrush(color, brush.hatch < 6 ? hatches[brush.hatch] : Qt::SolidPattern);
    }
    case 3: // BS_PATTERN, here always from a DIB
    case 5: // BS_DIBPATTERN
        return brush.pattern.isNull() ? QBrush(Qt::NoBrush) : QBrush(brush.pattern);
    default: // BS_NULL and what cannot be drawn
        return Qt::NoBrush;
    }
}

void WmfDrawingState::fillAndStroke(QPainterPath path)
{
    path.setFillRule(m_state.fillRule);
    const double halfPen = std::abs(m_state.pen.width * scaleX()) / 2 + 1;
    if (!m_work.spendArea(path.controlPointRect().adjusted(-halfPen, -halfPen, halfPen, halfPen)))
        return;
    QColor brushColor = m_state.brush.color, penColor = m_state.pen.color;
    if (!applyRop2(brushColor))
        return;
    applyRop2(penColor);
    bool hatchBackground;
    const QBrush brush = makeBrush(brushColor, hatchBackground);
    if (hatchBackground)
        m_painter.fillPath(path, m_state.bkColor);
    if (brush.style() != Qt::NoBrush)
        m_painter.fillPath(path, brush);
    const QPen pen = makePen(penColor);
    if (pen.style() != Qt::NoPen)
        m_painter.strokePath(path, pen);
}

void WmfDrawingState::strokePolyline(const QPolygonF& polygon)
{
    QColor color = m_state.pen.color;
    if (!applyRop2(color))
        return;
    const QPen pen = makePen(color);
    if (pen.style() == Qt::NoPen)
        return;
    double length = 0;
    for (qsizetype i = 1; i < polygon.size(); ++i)
        length += QLineF(polygon[i - 1], polygon[i]).length();
    if (!m_work.spendLine(length, pen.widthF(), polygon.boundingRect()))
        return;
    m_painter.setPen(pen);
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawPolyline(polygon);
}

// Each change copies the clip region and combines the rectangle with it:
// thousands of holes make a region of thousands of rectangles, and the work
// is counted by them.
void WmfDrawingState::apply(const wmf::ClipRect& record)
{
    const QRect rect = deviceRect(record.rect).toAlignedRect();
    const QRegion current = m_painter.hasClipping() ? m_painter.clipRegion() : QRegion(m_image.rect());
    if (!m_work.spendRegion(std::size_t(current.rectCount())))
        return;
    if (!record.exclude)
        m_painter.setClipRect(rect, m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    else
        m_painter.setClipRegion(current.subtracted(rect));
}

void WmfDrawingState::apply(const wmf::MoveTo& record)
{
    m_state.currentPosition = QPointF(record.point.x, record.point.y);
}

void WmfDrawingState::apply(const wmf::LineTo& record)
{
    const QPointF to(record.point.x, record.point.y);
    strokePolyline({toDevice(m_state.currentPosition), toDevice(to)});
    m_state.currentPosition = to;
}

void WmfDrawingState::apply(const wmf::Shape& record)
{
    const QRectF rect = deviceRect(record.rect);
    QPainterPath path;
    if (record.ellipse)
        path.addEllipse(rect);
    else
        path.addRect(rect);
    fillAndStroke(path);
}

void WmfDrawingState::apply(const wmf::RoundRect& record)
{
    const QRectF rect = deviceRect(record.rect);
    const QSizeF corner = QSizeF(std::abs(record.cornerWidth * scaleX()), std::abs(record.cornerHeight * scaleY())) / 2;
    QPainterPath path;
    path.addRoundedRect(rect, corner.width(), corner.height());
    fillAndStroke(path);
}

void WmfDrawingState::apply(const wmf::EllipseArc& record)
{
    const QRectF box = deviceRect(record.box);
    if (box.isEmpty())
        return;
    const QPointF start = toDevice(record.start), end = toDevice(record.end);
    // Angles of the radials through start and end, measured as Qt does
    // (counter-clockwise on screen, in the ellipse's own proportions).
    const QPointF centre = box.center();
    auto angleOf = [&](QPointF point) {
        return std::atan2(-(point.y() - centre.y()) / box.height(), (point.x() - centre.x()) / box.width()) * 180 /
               M_PI;
    };
    const double startAngle = angleOf(start);
    double sweep = angleOf(end) - startAngle;
    if (sweep <= 0)
        sweep += 360; // the same radial twice draws the whole ellipse
    QPainterPath path;
    if (record.kind == wmf::EllipseArc::Kind::Pie) {
        path.moveTo(centre);
        path.arcTo(box, startAngle, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, startAngle);
        path.arcTo(box, startAngle, sweep);
        if (record.kind == wmf::EllipseArc::Kind::Chord)
            path.closeSubpath();
    }
    if (record.kind == wmf::EllipseArc::Kind::Arc) {
        QColor color = m_state.pen.color;
        if (!applyRop2(color))
            return;
        const QPen pen = makePen(color);
        if (pen.style() != Qt::NoPen && m_work.spendLine(path.length(), pen.widthF(), path.controlPointRect()))
            m_painter.strokePath(path, pen);
    } else {
        fillAndStroke(path);
    }
}

void WmfDrawingState::apply(const wmf::Poly& record)
{
    const QPolygonF polygon = devicePolygon(record.points);
    if (!record.closed) {
        strokePolyline(polygon);
        return;
    }
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    fillAndStroke(path);
}

void WmfDrawingState::apply(const wmf::PolyPolygon& record)
{
    QPainterPath path;
    for (const std::vector<wmf::Point>& polygon : record.polygons) {
        path.addPolygon(devicePolygon(polygon));
        path.closeSubpath();
    }
    fillAndStroke(path);
}

void WmfDrawingState::apply(const wmf::SetPixel& record)
{
    const QPointF at = toDevice(record.point);
    if (!m_work.spendArea(QRectF(at, QSizeF(1, 1))))
        return;
    m_painter.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), toQColor(record.color));
}

// --- Text.

QFont WmfDrawingState::makeFont(double& escapementDegrees) const
{
    const Font& f = m_state.font;
    QFont font(f.face.isEmpty() ? QStringLiteral("DejaVu Sans") : f.face);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    // Negative heights are the characters' own height, positive ones the
    // cell's; 0 asks for a default of 12 pixels.
    double pixels = f.height == 0 ? 12 : std::abs(f.height * scaleY());
    pixels = std::clamp(pixels, 1.0, kMaxFontPixels);
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    if (f.height > 0) {
        const double cell = QFontMetricsF(font).height();
        if (cell > 0)
            font.setPixelSize(std::max(1, int(std::lround(std::clamp(pixels * pixels / cell, 1.0, kMaxFontPixels)))));
    }
    font.setWeight(QFont::Weight(std::clamp<int>(f.weight == 0 ? 400 : f.weight, 100, 900)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    escapementDegrees = f.escapement / 10.0;
    return font;
}

// Draws text at a logical point, with the text alignment, the background
// mode and, when given, advances in logical units for each character.
void WmfDrawingState::drawText(QPointF logical, std::span<const std::uint8_t> bytes,
                               const std::vector<std::int16_t>& advances, std::optional<QRectF> clip,
                               std::uint16_t options)
{
    // Text is drawn in pixels, upright whatever the axes' directions.
    const bool useCurrent = m_state.textAlign & kTaUpdateCp;
    const QPointF anchor = toDevice(useCurrent ? m_state.currentPosition : logical);
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    double escapement;
    const QFont font = makeFont(escapement);
    const QFontMetricsF metrics(font);

    std::vector<double> offsets; // each character's start from the anchor, in pixels
    double width = 0;
    if (!advances.empty()) {
        for (double advance : advances) {
            offsets.push_back(width);
            width += std::abs(advance * scaleX());
        }
    } else {
        width = metrics.horizontalAdvance(text);
    }

    // Upright or turned, the text stays within a square of its length around the anchor.
    const double reach = std::abs(width) + metrics.height();
    QRectF covered(anchor - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
    if (clip && (options & kEtoClipped))
        covered = covered.intersected(*clip);
    // Each glyph is drawn on its own, at most its font's widest character by
    // its height, however close the advances put them.
    const double glyphArea = metrics.maxWidth() * metrics.height();
    if (!m_work.spendArea(covered) || !m_work.spendGlyphs(std::size_t(text.size()), glyphArea, covered) ||
        (clip && (options & kEtoOpaque) && !m_work.spendArea(*clip)))
        return;
    // Clipping to the rectangle combines it with the clip region, if any.
    if (clip && (options & kEtoClipped) && m_painter.hasClipping() &&
        !m_work.spendRegion(std::size_t(m_painter.clipRegion().rectCount())))
        return;
    m_painter.save();
    if (clip && (options & kEtoClipped))
        m_painter.setClipRect(*clip, Qt::IntersectClip);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (clip && (options & kEtoOpaque))
        m_painter.fillRect(*clip, m_state.bkColor);
    m_painter.translate(anchor);
    m_painter.rotate(-escapement);
    const std::uint16_t horizontal = m_state.textAlign & kTaCenter;
    const double x = horizontal == kTaCenter ? -width / 2 : horizontal == kTaRight ? -width : 0;
    const std::uint16_t vertical = m_state.textAlign & kTaBaseline;
    const double baseline = vertical == kTaBaseline ? 0 : vertical == kTaBottom ? -metrics.descent() : metrics.ascent();
    if (m_state.bkOpaque)
        m_painter.fillRect(QRectF(x, baseline - metrics.ascent(), width, metrics.height()), m_state.bkColor);
    QColor color = m_state.textColor;
    if (applyRop2(color)) {
        m_painter.setFont(font);
        m_painter.setPen(color);
        if (offsets.empty()) {
            m_painter.drawText(QPointF(x, baseline), text);
        } else {
            for (qsizetype i = 0; i < text.size(); ++i)
                m_painter.drawText(QPointF(x + offsets[std::size_t(i)], baseline), QString(text[i]));
        }
    }
    m_painter.restore();
    if (useCurrent) {
        // The current position moves past the text.
        const double advance = horizontal == kTaCenter ? 0 : horizontal == kTaRight ? -width : width;
        const double scale = scaleX();
        if (scale != 0)
            m_state.currentPosition.rx() += advance / scale;
    }
}

void WmfDrawingState::apply(const wmf::Text& record)
{
    const std::optional<QRectF> rect = record.hasRect ? std::optional<QRectF>(deviceRect(record.rect)) : std::nullopt;
    if (record.extended && record.string.empty()) {
        // Only the opaque rectangle, if any.
        if (rect && (record.options & kEtoOpaque) && m_work.spendArea(*rect)) {
            m_painter.save();
            m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            m_painter.fillRect(*rect, m_state.bkColor);
            m_painter.restore();
        }
        return;
    }
    drawText(QPointF(record.at.x, record.at.y), record.string, record.advances, rect, record.options);
}

// --- Raster operations with bitmaps and the brush.

void WmfDrawingState::patBlt(const QRectF& rect, std::uint32_t rop)
{
    const std::uint32_t code = (rop >> 16) & 0xFF;
    if (!m_work.spendArea(rect))
        return;
    m_painter.save();
    switch (code) {
    case 0xAA: // D: nothing changes
        break;
    case 0x00: // BLACKNESS
    case 0xFF: // WHITENESS
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_painter.fillRect(rect, code ? Qt::white : Qt::black);
        break;
    case 0x55: // DSTINVERT
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        m_painter.fillRect(rect, Qt::black);
        break;
    default: {
        bool hatchBackground;
        const QBrush brush = makeBrush(m_state.brush.color, hatchBackground);
        m_painter.setCompositionMode(ropComposition(rop));
        if (hatchBackground)
            m_painter.fillRect(rect, m_state.bkColor);
        if (brush.style() != Qt::NoBrush)
            m_painter.fillRect(rect, brush);
        break;
    }
    }
    m_painter.restore();
}

void WmfDrawingState::apply(const wmf::PatBlt& record)
{
    patBlt(deviceRect(record.rect), record.rop);
}

std::optional<Error> WmfDrawingState::apply(const wmf::DrawDib& record)
{
    Expected<DibImage> bitmap = decodeDib(record.dib, m_bitmapLimits);
    if (!bitmap)
        return bitmapError(record.function, bitmap.error());
    const QImage& image = bitmap->image;
    QRect source(record.sourceX, record.sourceY, record.sourceWidth, record.sourceHeight);
    const bool mirrorSourceX = source.width() < 0, mirrorSourceY = source.height() < 0;
    source = source.normalized();
    // Source rectangles count rows from the bottom of a bottom-up DIB.
    if (bitmap->bottomUp)
        source.moveTop(image.height() - source.top() - source.height());
    source = source.intersected(image.rect());
    const QPointF origin(record.origin.x, record.origin.y);
    const QPointF corner0 = toDevice(origin);
    const QPointF corner1 = toDevice(origin + QPointF(record.width, record.height));
    const QRectF target = QRectF(corner0, corner1).normalized();
    if (source.isEmpty() || target.isEmpty() || !m_work.spendArea(target))
        return std::nullopt;
    QImage part = image.copy(source);
    const bool flipX = (corner1.x() < corner0.x()) != mirrorSourceX;
    const bool flipY = (corner1.y() < corner0.y()) != mirrorSourceY;
    if (flipX || flipY)
        part = part.mirrored(flipX, flipY);
    m_painter.save();
    m_painter.setCompositionMode(ropComposition(record.rop));
    m_painter.drawImage(target, part);
    m_painter.restore();
    return std::nullopt;
}

} // namespace kit::metafile
