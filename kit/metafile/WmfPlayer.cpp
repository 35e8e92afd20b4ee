#include "WmfPlayer.h"

#include "WmfRecords.h"

#include "kit/BmpDecoder.h"
#include "kit/ByteReader.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kit::metafile {

namespace {

// Record functions ([MS-WMF] 2.1.1.1 RecordType).
enum Function : std::uint16_t {
    MetaSaveDc = 0x001E,
    MetaRealizePalette = 0x0035,
    MetaCreatePalette = 0x00F7,
    MetaSetBkMode = 0x0102,
    MetaSetMapMode = 0x0103,
    MetaSetRop2 = 0x0104,
    MetaSetPolyFillMode = 0x0106,
    MetaRestoreDc = 0x0127,
    MetaSelectObject = 0x012D,
    MetaSetTextAlign = 0x012E,
    MetaDibCreatePatternBrush = 0x0142,
    MetaDeleteObject = 0x01F0,
    MetaCreatePatternBrush = 0x01F9,
    MetaSetBkColor = 0x0201,
    MetaSetTextColor = 0x0209,
    MetaSetWindowOrg = 0x020B,
    MetaSetWindowExt = 0x020C,
    MetaSetViewportOrg = 0x020D,
    MetaSetViewportExt = 0x020E,
    MetaOffsetWindowOrg = 0x020F,
    MetaOffsetViewportOrg = 0x0211,
    MetaLineTo = 0x0213,
    MetaMoveTo = 0x0214,
    MetaCreatePenIndirect = 0x02FA,
    MetaCreateFontIndirect = 0x02FB,
    MetaCreateBrushIndirect = 0x02FC,
    MetaPolygon = 0x0324,
    MetaPolyline = 0x0325,
    MetaScaleWindowExt = 0x0410,
    MetaScaleViewportExt = 0x0412,
    MetaExcludeClipRect = 0x0415,
    MetaIntersectClipRect = 0x0416,
    MetaEllipse = 0x0418,
    MetaRectangle = 0x041B,
    MetaSetPixel = 0x041F,
    MetaTextOut = 0x0521,
    MetaPolyPolygon = 0x0538,
    MetaRoundRect = 0x061C,
    MetaPatBlt = 0x061D,
    MetaCreateRegion = 0x06FF,
    MetaArc = 0x0817,
    MetaPie = 0x081A,
    MetaChord = 0x0830,
    MetaDibBitBlt = 0x0940,
    MetaExtTextOut = 0x0A32,
    MetaDibStretchBlt = 0x0B41,
    MetaSetDibToDev = 0x0D33,
    MetaStretchDib = 0x0F43,
};

enum MapMode { MmText = 1, MmLoMetric, MmHiMetric, MmLoEnglish, MmHiEnglish, MmTwips, MmIsotropic, MmAnisotropic };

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

struct WmfPen {
    std::uint16_t style = 0; // PS_SOLID
    std::int16_t width = 0;  // logical units; 0 is one pixel
    QColor color = Qt::black;
};

struct WmfBrush {
    std::uint16_t style = 0; // BS_SOLID
    QColor color = Qt::white;
    std::uint16_t hatch = 0;
    QImage pattern; // for pattern brushes
};

struct WmfFont {
    std::int16_t height = 0;
    std::int16_t escapement = 0; // tenths of a degree, counter-clockwise
    std::int16_t weight = 400;
    bool italic = false, underline = false, strikeOut = false;
    QString face;
};

struct WmfObject {
    enum class Kind { Empty, Pen, Brush, Font, Other } kind = Kind::Empty;
    WmfPen pen;
    WmfBrush brush;
    WmfFont font;
};

// The device context's state: what SaveDC keeps and RestoreDC brings back.
struct DcState {
    int mapMode = MmAnisotropic;
    QPointF windowOrg, viewportOrg;
    QSizeF windowExt, viewportExt;
    WmfPen pen;
    WmfBrush brush;
    WmfFont font;
    bool bkOpaque = true;
    QColor bkColor = Qt::white;
    QColor textColor = Qt::black;
    std::uint16_t textAlign = 0;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    int rop2 = 13; // R2_COPYPEN
    QPointF currentPosition;
};

// The parameters of one record, read as 16-bit words by index, each read checked.
class Params {
public:
    explicit Params(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::size_t size() const { return m_bytes.size(); }
    bool has(std::size_t words) const { return words * 2 <= m_bytes.size(); }
    std::int16_t s16(std::size_t word) const { return std::int16_t(loadU16le(m_bytes.data() + word * 2)); }
    std::uint16_t u16(std::size_t word) const { return loadU16le(m_bytes.data() + word * 2); }
    std::uint32_t u32(std::size_t word) const { return loadU32le(m_bytes.data() + word * 2); }
    QColor color(std::size_t word) const
    {
        const std::uint8_t* p = m_bytes.data() + word * 2;
        return QColor(p[0], p[1], p[2]);
    }
    std::span<const std::uint8_t> from(std::size_t byte) const
    {
        return byte <= m_bytes.size() ? m_bytes.subspan(byte) : std::span<const std::uint8_t>();
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

std::string hex(std::uint16_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x0000";
    for (int i = 0; i < 4; ++i)
        text[5 - i] = digits[(value >> (4 * i)) & 0xF];
    return text;
}

Error shortRecord(std::uint16_t function)
{
    return badData("record " + hex(function) + " is too short for its parameters");
}

// A DIB decoded into an image of its own, top row first.
struct DibImage {
    QImage image;
    bool bottomUp = true; // as stored: source rectangles count rows from the bottom then
};

std::optional<Error> decodeDib(std::span<const std::uint8_t> dib, const Limits& limits, DibImage& out)
{
    auto created = createDibDecoder(dib, std::nullopt, DibHeight::Plain, limits);
    if (!created)
        return created.error();
    Decoder* decoder = created->get();
    // createDibDecoder read the header, so its first fields are there.
    out.bottomUp = loadU32le(dib.data()) == 12 || std::int32_t(loadU32le(dib.data() + 8)) > 0;
    const ImageInfo info = decoder->info();
    if (auto sizeError = checkPictureSize(info.width, info.height, limits))
        return sizeError;
    QImage image(int(info.width), int(info.height), QImage::Format_RGB32);
    if (image.isNull())
        return outOfMemory("no memory for an embedded bitmap");
    PixelTarget target{reinterpret_cast<std::uint32_t*>(image.bits()), info.width, info.height,
                       std::size_t(image.bytesPerLine()) / 4};
    if (auto decodeError = decoder->decode(target))
        return decodeError;
    out.image = std::move(image);
    return std::nullopt;
}

class WmfPlayer {
public:
    WmfPlayer(const PlaceableWmfHeader& header, QImage& image, const Limits& limits)
        : m_header(header), m_image(image), m_bitmapLimits(bitmapLimits(limits, image)), m_painter(&image),
          m_objects(header.objectCount)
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
    static Limits bitmapLimits(const Limits& limits, const QImage& image)
    {
        Limits bitmap = limits;
        const std::uint64_t pictureBytes = std::uint64_t(image.width()) * std::uint64_t(image.height()) * 4;
        bitmap.maxPixelBytes = std::min(limits.maxPixelBytes, std::max(pictureBytes * 16, std::uint64_t(64) << 20));
        return bitmap;
    }

    std::optional<Error> play(std::span<const std::uint8_t> bytes)
    {
        auto result = walkWmfRecords(bytes, m_header.recordsOffset,
                                     [this](const WmfRecord& record) { return playRecord(record); });
        while (!m_saved.empty()) {
            m_saved.pop_back();
            m_painter.restore();
        }
        m_painter.end();
        return result;
    }

private:
    std::optional<Error> playRecord(const WmfRecord& record)
    {
        const Params p(record.params);
        const std::uint16_t f = record.function;
        // The fewest parameter words each record needs; the readers below stay within them.
        auto need = [&](std::size_t words) { return p.has(words); };
        switch (f) {
        case MetaSaveDc:
            if (m_saved.size() >= kMaxSavedStates)
                return badData("more than " + std::to_string(kMaxSavedStates) + " saved states");
            m_saved.push_back(m_state);
            m_painter.save();
            return std::nullopt;
        case MetaRestoreDc:
            if (!need(1))
                return shortRecord(f);
            restoreDc(p.s16(0));
            return std::nullopt;
        case MetaSetMapMode:
            if (!need(1))
                return shortRecord(f);
            if (p.u16(0) >= MmText && p.u16(0) <= MmAnisotropic)
                m_state.mapMode = p.u16(0);
            return std::nullopt;
        case MetaSetWindowOrg:
        case MetaSetViewportOrg:
        case MetaOffsetWindowOrg:
        case MetaOffsetViewportOrg: {
            if (!need(2))
                return shortRecord(f);
            const QPointF point(p.s16(1), p.s16(0));
            QPointF& origin = (f == MetaSetWindowOrg || f == MetaOffsetWindowOrg) ? m_state.windowOrg
                                                                                   : m_state.viewportOrg;
            origin = (f == MetaSetWindowOrg || f == MetaSetViewportOrg) ? point : origin + point;
            return std::nullopt;
        }
        case MetaSetWindowExt:
        case MetaSetViewportExt:
            if (!need(2))
                return shortRecord(f);
            // An extent of 0 would map everything to one line; such records are ignored.
            if (p.s16(0) != 0 && p.s16(1) != 0)
                (f == MetaSetWindowExt ? m_state.windowExt : m_state.viewportExt) = QSizeF(p.s16(1), p.s16(0));
            return std::nullopt;
        case MetaScaleWindowExt:
        case MetaScaleViewportExt: {
            if (!need(4))
                return shortRecord(f);
            const double yDenominator = p.s16(0), yNumerator = p.s16(1), xDenominator = p.s16(2), xNumerator = p.s16(3);
            if (yDenominator == 0 || xDenominator == 0 || yNumerator == 0 || xNumerator == 0)
                return std::nullopt;
            QSizeF& extent = f == MetaScaleWindowExt ? m_state.windowExt : m_state.viewportExt;
            extent = QSizeF(extent.width() * xNumerator / xDenominator, extent.height() * yNumerator / yDenominator);
            return std::nullopt;
        }
        case MetaSetBkMode:
            if (!need(1))
                return shortRecord(f);
            m_state.bkOpaque = p.u16(0) == 2; // OPAQUE; 1 is TRANSPARENT
            return std::nullopt;
        case MetaSetBkColor:
        case MetaSetTextColor:
            if (!need(2))
                return shortRecord(f);
            (f == MetaSetBkColor ? m_state.bkColor : m_state.textColor) = p.color(0);
            return std::nullopt;
        case MetaSetTextAlign:
            if (!need(1))
                return shortRecord(f);
            m_state.textAlign = p.u16(0);
            return std::nullopt;
        case MetaSetPolyFillMode:
            if (!need(1))
                return shortRecord(f);
            m_state.fillRule = p.u16(0) == 2 ? Qt::WindingFill : Qt::OddEvenFill; // WINDING : ALTERNATE
            return std::nullopt;
        case MetaSetRop2:
            if (!need(1))
                return shortRecord(f);
            m_state.rop2 = p.u16(0);
            return std::nullopt;

        case MetaCreatePenIndirect: {
            if (!need(5))
                return shortRecord(f);
            WmfObject object{WmfObject::Kind::Pen, {}, {}, {}};
            object.pen = WmfPen{p.u16(0), p.s16(1), p.color(3)};
            return addObject(std::move(object));
        }
        case MetaCreateBrushIndirect: {
            if (!need(4))
                return shortRecord(f);
            WmfObject object{WmfObject::Kind::Brush, {}, {}, {}};
            object.brush.style = p.u16(0);
            object.brush.color = p.color(1);
            object.brush.hatch = p.u16(3);
            return addObject(std::move(object));
        }
        case MetaDibCreatePatternBrush: {
            if (!need(2))
                return shortRecord(f);
            WmfObject object{WmfObject::Kind::Brush, {}, {}, {}};
            object.brush.style = 3; // BS_PATTERN
            DibImage dib;
            if (auto error = decodeDib(p.from(4), m_bitmapLimits, dib))
                return bitmapError(f, *error);
            object.brush.pattern = dib.image;
            return addObject(std::move(object));
        }
        case MetaCreateFontIndirect: {
            if (!need(9))
                return shortRecord(f);
            WmfObject object{WmfObject::Kind::Font, {}, {}, {}};
            WmfFont& font = object.font;
            font.height = p.s16(0);
            font.escapement = p.s16(2);
            font.weight = p.s16(4);
            auto flags = p.from(10);
            font.italic = flags[0] != 0;
            font.underline = flags[1] != 0;
            font.strikeOut = flags[2] != 0;
            // The face name: up to 32 bytes, ended by a 0 byte.
            auto face = p.from(18);
            face = face.first(std::min<std::size_t>(face.size(), 32));
            const auto end = std::find(face.begin(), face.end(), std::uint8_t(0));
            font.face = QString::fromLatin1(reinterpret_cast<const char*>(face.data()), end - face.begin());
            return addObject(std::move(object));
        }
        case MetaCreatePalette:
        case MetaCreatePatternBrush:
        case MetaCreateRegion:
            // Not drawn with, but each takes a slot of the object table.
            return addObject(WmfObject{WmfObject::Kind::Other, {}, {}, {}});
        case MetaSelectObject:
            if (!need(1))
                return shortRecord(f);
            return selectObject(p.u16(0));
        case MetaDeleteObject:
            if (!need(1))
                return shortRecord(f);
            if (p.u16(0) >= m_objects.size())
                return badObjectIndex(p.u16(0));
            m_objects[p.u16(0)] = WmfObject{};
            return std::nullopt;

        case MetaIntersectClipRect:
        case MetaExcludeClipRect: {
            if (!need(4))
                return shortRecord(f);
            const QRect rect = logicalRect(p.s16(3), p.s16(2), p.s16(1), p.s16(0)).toAlignedRect();
            if (f == MetaIntersectClipRect) {
                m_painter.setClipRect(rect, m_painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
            } else {
                const QRegion current = m_painter.hasClipping() ? m_painter.clipRegion() : QRegion(m_image.rect());
                m_painter.setClipRegion(current.subtracted(rect));
            }
            return std::nullopt;
        }

        case MetaMoveTo:
            if (!need(2))
                return shortRecord(f);
            m_state.currentPosition = QPointF(p.s16(1), p.s16(0));
            return std::nullopt;
        case MetaLineTo: {
            if (!need(2))
                return shortRecord(f);
            const QPointF to(p.s16(1), p.s16(0));
            strokePolyline({toDevice(m_state.currentPosition), toDevice(to)});
            m_state.currentPosition = to;
            return std::nullopt;
        }
        case MetaRectangle:
        case MetaEllipse: {
            if (!need(4))
                return shortRecord(f);
            const QRectF rect = logicalRect(p.s16(3), p.s16(2), p.s16(1), p.s16(0));
            QPainterPath path;
            if (f == MetaRectangle)
                path.addRect(rect);
            else
                path.addEllipse(rect);
            fillAndStroke(path);
            return std::nullopt;
        }
        case MetaRoundRect: {
            if (!need(6))
                return shortRecord(f);
            const QRectF rect = logicalRect(p.s16(5), p.s16(4), p.s16(3), p.s16(2));
            const QSizeF corner = QSizeF(std::abs(p.s16(1) * scaleX()), std::abs(p.s16(0) * scaleY())) / 2;
            QPainterPath path;
            path.addRoundedRect(rect, corner.width(), corner.height());
            fillAndStroke(path);
            return std::nullopt;
        }
        case MetaArc:
        case MetaPie:
        case MetaChord:
            if (!need(8))
                return shortRecord(f);
            drawArc(f, logicalRect(p.s16(7), p.s16(6), p.s16(5), p.s16(4)), toDevice(QPointF(p.s16(3), p.s16(2))),
                    toDevice(QPointF(p.s16(1), p.s16(0))));
            return std::nullopt;
        case MetaPolygon:
        case MetaPolyline: {
            if (!need(1) || p.s16(0) < 0 || !need(1 + 2 * std::size_t(p.s16(0))))
                return shortRecord(f);
            QPolygonF polygon = points(p, 1, std::size_t(p.s16(0)));
            if (f == MetaPolyline) {
                strokePolyline(polygon);
            } else {
                QPainterPath path;
                path.addPolygon(polygon);
                path.closeSubpath();
                fillAndStroke(path);
            }
            return std::nullopt;
        }
        case MetaPolyPolygon:
            return polyPolygon(p, f);
        case MetaSetPixel:
            if (!need(4))
                return shortRecord(f);
            {
                const QPointF at = toDevice(QPointF(p.s16(3), p.s16(2)));
                m_painter.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), p.color(0));
            }
            return std::nullopt;

        case MetaTextOut: {
            if (!need(1) || p.s16(0) < 0)
                return shortRecord(f);
            const std::size_t length = std::size_t(p.s16(0));
            const std::size_t stringWords = (length + 1) / 2;
            if (!need(1 + stringWords + 2))
                return shortRecord(f);
            const QPointF at(p.s16(1 + stringWords + 1), p.s16(1 + stringWords));
            drawText(at, p.from(2).first(length), {}, std::nullopt, 0);
            return std::nullopt;
        }
        case MetaExtTextOut:
            return extTextOut(p, f);

        case MetaPatBlt:
            if (!need(6))
                return shortRecord(f);
            patBlt(logicalRect(p.s16(5), p.s16(4), p.s16(5) + p.s16(3), p.s16(4) + p.s16(2)), p.u32(0));
            return std::nullopt;
        case MetaStretchDib:
            // Raster operation, colour usage, source height, width, y, x, then the destination's.
            if (!need(11))
                return shortRecord(f);
            return drawDib(f, p.from(22), p.u32(0), QRect(p.s16(6), p.s16(5), p.s16(4), p.s16(3)),
                           QPointF(p.s16(10), p.s16(9)), QSizeF(p.s16(8), p.s16(7)));
        case MetaDibStretchBlt:
            if (!need(10))
                return shortRecord(f);
            // Without a bitmap the record is a pattern blit, with a reserved word before the destination.
            if (record.params.size() == 22) {
                patBlt(logicalRect(p.s16(10), p.s16(9), p.s16(10) + p.s16(8), p.s16(9) + p.s16(7)), p.u32(0));
                return std::nullopt;
            }
            return drawDib(f, p.from(20), p.u32(0), QRect(p.s16(5), p.s16(4), p.s16(3), p.s16(2)),
                           QPointF(p.s16(9), p.s16(8)), QSizeF(p.s16(7), p.s16(6)));
        case MetaDibBitBlt: {
            if (!need(8))
                return shortRecord(f);
            if (record.params.size() == 18) {
                patBlt(logicalRect(p.s16(8), p.s16(7), p.s16(8) + p.s16(6), p.s16(7) + p.s16(5)), p.u32(0));
                return std::nullopt;
            }
            const std::int16_t height = p.s16(4), width = p.s16(5);
            return drawDib(f, p.from(16), p.u32(0), QRect(p.s16(3), p.s16(2), width, height),
                           QPointF(p.s16(7), p.s16(6)), QSizeF(width, height));
        }
        case MetaSetDibToDev: {
            if (!need(9))
                return shortRecord(f);
            const std::int16_t height = p.s16(5), width = p.s16(6);
            return drawDib(f, p.from(18), 0x00CC0020, QRect(p.s16(4), p.s16(3), width, height),
                           QPointF(p.s16(8), p.s16(7)), QSizeF(width, height));
        }
        default:
            // Records that do not draw (palettes, escapes, regions...) and
            // those this player does not know are skipped.
            return std::nullopt;
        }
    }

    // --- Mapping: logical units to the header's units, then to pixels.

    QTransform logicalToPixels() const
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
    QPointF toDevice(QPointF logical) const { return logicalToPixels().map(logical); }
    double scaleX() const { return logicalToPixels().m11(); }
    double scaleY() const { return logicalToPixels().m22(); }
    QRectF logicalRect(double left, double top, double right, double bottom) const
    {
        return QRectF(toDevice(QPointF(left, top)), toDevice(QPointF(right, bottom))).normalized();
    }
    QPolygonF points(const Params& p, std::size_t firstWord, std::size_t count) const
    {
        const QTransform mapping = logicalToPixels();
        QPolygonF polygon;
        polygon.reserve(qsizetype(count));
        for (std::size_t i = 0; i < count; ++i)
            polygon << mapping.map(QPointF(p.s16(firstWord + 2 * i), p.s16(firstWord + 2 * i + 1)));
        return polygon;
    }

    // --- Objects.

    std::optional<Error> addObject(WmfObject object)
    {
        // A new object takes the lowest free slot.
        for (WmfObject& slot : m_objects) {
            if (slot.kind == WmfObject::Kind::Empty) {
                slot = std::move(object);
                return std::nullopt;
            }
        }
        return badData("more objects than the header's " + std::to_string(m_objects.size()) + " slots");
    }
    static Error badObjectIndex(std::uint16_t index)
    {
        return badData("a record names object " + std::to_string(index) + ", which does not exist");
    }
    std::optional<Error> selectObject(std::uint16_t index)
    {
        if (index >= m_objects.size() || m_objects[index].kind == WmfObject::Kind::Empty)
            return badObjectIndex(index);
        const WmfObject& object = m_objects[index];
        switch (object.kind) {
        case WmfObject::Kind::Pen:
            m_state.pen = object.pen;
            break;
        case WmfObject::Kind::Brush:
            m_state.brush = object.brush;
            break;
        case WmfObject::Kind::Font:
            m_state.font = object.font;
            break;
        default:
            break; // palettes and regions change nothing drawn here
        }
        return std::nullopt;
    }

    void restoreDc(std::int16_t which)
    {
        // Negative: so many states back; positive: the state saved as that number.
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

    // --- Drawing with the selected pen and brush.

    // Composition for the binary raster operation; false when nothing is drawn (R2_NOP).
    bool applyRop2(QColor& color) const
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

    QPen makePen(QColor color) const
    {
        const WmfPen& pen = m_state.pen;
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
    QBrush makeBrush(QColor color, bool& hatchBackground) const
    {
        const WmfBrush& brush = m_state.brush;
        hatchBackground = false;
        switch (brush.style) {
        case 0: // BS_SOLID
            return QBrush(color);
        case 2: { // BS_HATCHED
            static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern, Qt::FDiagPattern,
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

    void fillAndStroke(QPainterPath path)
    {
        path.setFillRule(m_state.fillRule);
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

    void strokePolyline(const QPolygonF& polygon)
    {
        QColor color = m_state.pen.color;
        if (!applyRop2(color))
            return;
        const QPen pen = makePen(color);
        if (pen.style() == Qt::NoPen)
            return;
        m_painter.setPen(pen);
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPolyline(polygon);
    }

    void drawArc(std::uint16_t function, const QRectF& box, QPointF start, QPointF end)
    {
        if (box.isEmpty())
            return;
        // Angles of the radials through start and end, measured as Qt does
        // (counter-clockwise on screen, in the ellipse's own proportions).
        const QPointF centre = box.center();
        auto angleOf = [&](QPointF point) {
            return std::atan2(-(point.y() - centre.y()) / box.height(), (point.x() - centre.x()) / box.width()) *
                   180 / M_PI;
        };
        const double startAngle = angleOf(start);
        double sweep = angleOf(end) - startAngle;
        if (sweep <= 0)
            sweep += 360; // the same radial twice draws the whole ellipse
        QPainterPath path;
        if (function == MetaPie) {
            path.moveTo(centre);
            path.arcTo(box, startAngle, sweep);
            path.closeSubpath();
        } else {
            path.arcMoveTo(box, startAngle);
            path.arcTo(box, startAngle, sweep);
            if (function == MetaChord)
                path.closeSubpath();
        }
        if (function == MetaArc) {
            QColor color = m_state.pen.color;
            if (!applyRop2(color))
                return;
            const QPen pen = makePen(color);
            if (pen.style() != Qt::NoPen)
                m_painter.strokePath(path, pen);
        } else {
            fillAndStroke(path);
        }
    }

    std::optional<Error> polyPolygon(const Params& p, std::uint16_t f)
    {
        if (!p.has(1))
            return shortRecord(f);
        const std::size_t polygons = p.u16(0);
        if (!p.has(1 + polygons))
            return shortRecord(f);
        std::size_t pointWord = 1 + polygons;
        QPainterPath path;
        for (std::size_t i = 0; i < polygons; ++i) {
            const std::size_t count = p.u16(1 + i);
            // Counts are at most 65535 each, so this sum stays small.
            if (!p.has(pointWord + 2 * count))
                return shortRecord(f);
            path.addPolygon(points(p, pointWord, count));
            path.closeSubpath();
            pointWord += 2 * count;
        }
        fillAndStroke(path);
        return std::nullopt;
    }

    // --- Text.

    QFont makeFont(double& escapementDegrees) const
    {
        const WmfFont& f = m_state.font;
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
                font.setPixelSize(std::max(1, int(std::lround(std::clamp(pixels * pixels / cell, 1.0,
                                                                          kMaxFontPixels)))));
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
    void drawText(QPointF logical, std::span<const std::uint8_t> bytes, const std::vector<double>& advances,
                  std::optional<QRectF> clip, std::uint16_t options)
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
        const double baseline = vertical == kTaBaseline ? 0 : vertical == kTaBottom ? -metrics.descent()
                                                                                     : metrics.ascent();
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

    std::optional<Error> extTextOut(const Params& p, std::uint16_t f)
    {
        // y, x, string length, options, [rectangle], string, [advances].
        if (!p.has(4) || p.s16(2) < 0)
            return shortRecord(f);
        const QPointF at(p.s16(1), p.s16(0));
        const std::size_t length = std::size_t(p.s16(2));
        const std::uint16_t options = p.u16(3);
        std::size_t word = 4;
        std::optional<QRectF> rect;
        if (options & (kEtoOpaque | kEtoClipped)) {
            if (!p.has(8))
                return shortRecord(f);
            rect = logicalRect(p.s16(4), p.s16(5), p.s16(6), p.s16(7));
            word = 8;
        }
        if (p.size() < word * 2 + length)
            return shortRecord(f);
        auto text = p.from(word * 2).first(length);
        // The advances follow the string, padded to a whole word, when the record holds them.
        std::vector<double> advances;
        const std::size_t advancesWord = word + (length + 1) / 2;
        if (length > 0 && p.has(advancesWord + length)) {
            for (std::size_t i = 0; i < length; ++i)
                advances.push_back(p.s16(advancesWord + i));
        }
        if (length == 0) {
            // Only the opaque rectangle, if any.
            if (rect && (options & kEtoOpaque)) {
                m_painter.save();
                m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                m_painter.fillRect(*rect, m_state.bkColor);
                m_painter.restore();
            }
            return std::nullopt;
        }
        drawText(at, text, advances, rect, options);
        return std::nullopt;
    }

    // --- Raster operations with bitmaps and the brush.

    // The composition for a ternary raster operation's code (its third byte),
    // for the operations used in practice; others draw as a copy.
    static QPainter::CompositionMode ropComposition(std::uint32_t rop)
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

    void patBlt(const QRectF& rect, std::uint32_t rop)
    {
        const std::uint32_t code = (rop >> 16) & 0xFF;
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

    static Error bitmapError(std::uint16_t function, const Error& error)
    {
        return Error{error.kind, "the bitmap of record " + hex(function) + ": " + error.message};
    }

    // Draws the source rectangle of a DIB (in the DIB's own pixels) onto the
    // logical rectangle at origin with size; negative sizes mirror it.
    std::optional<Error> drawDib(std::uint16_t function, std::span<const std::uint8_t> dib, std::uint32_t rop,
                                 QRect source, QPointF origin, QSizeF size)
    {
        DibImage bitmap;
        if (auto error = decodeDib(dib, m_bitmapLimits, bitmap))
            return bitmapError(function, *error);
        const bool mirrorSourceX = source.width() < 0, mirrorSourceY = source.height() < 0;
        source = source.normalized();
        // Source rectangles count rows from the bottom of a bottom-up DIB.
        if (bitmap.bottomUp)
            source.moveTop(bitmap.image.height() - source.top() - source.height());
        source = source.intersected(bitmap.image.rect());
        const QPointF corner0 = toDevice(origin);
        const QPointF corner1 = toDevice(origin + QPointF(size.width(), size.height()));
        const QRectF target = QRectF(corner0, corner1).normalized();
        if (source.isEmpty() || target.isEmpty())
            return std::nullopt;
        QImage part = bitmap.image.copy(source);
        const bool flipX = (corner1.x() < corner0.x()) != mirrorSourceX;
        const bool flipY = (corner1.y() < corner0.y()) != mirrorSourceY;
        if (flipX || flipY)
            part = part.mirrored(flipX, flipY);
        m_painter.save();
        m_painter.setCompositionMode(ropComposition(rop));
        m_painter.drawImage(target, part);
        m_painter.restore();
        return std::nullopt;
    }

    const PlaceableWmfHeader& m_header;
    QImage& m_image;
    Limits m_bitmapLimits;
    mutable QPainter m_painter;
    QTransform m_toPixels;
    DcState m_state;
    std::vector<DcState> m_saved;
    std::vector<WmfObject> m_objects;
};

} // namespace

std::optional<Error> playWmf(std::span<const std::uint8_t> bytes, const PlaceableWmfHeader& header, QImage& image,
                             const Limits& limits)
{
    WmfPlayer player(header, image, limits);
    return player.play(bytes);
}

} // namespace kit::metafile
