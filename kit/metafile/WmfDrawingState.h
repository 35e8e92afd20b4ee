// What a WMF's records change and draw: the device context (mapping, pen,
// brush, font, colours and modes), the copies SaveDC keeps, the object table,
// and the painting with QPainter. Records come in already read (WmfRecordReader).
#pragma once

#include "DrawingWork.h"
#include "WmfRecordReader.h"

#include "kit/Decoder.h"
#include "kit/MetafileFormat.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kit::metafile {

class WmfDrawingState {
public:
    // Draws onto image, which already holds the background and whose size is
    // the picture's. Embedded bitmaps are held to limits.
    WmfDrawingState(const PlaceableWmfHeader& header, QImage& image, const Limits& limits);
    WmfDrawingState(const WmfDrawingState&) = delete;
    WmfDrawingState& operator=(const WmfDrawingState&) = delete;

    // Gives back the painter's saved states and ends the drawing.
    void finish();

    // True once the records have drawn more than the frame's size allows;
    // drawings past that point are left out.
    bool workExhausted() const { return m_work.exhausted(); }

    // The effect of each record. Those that can fail return why.
    std::optional<Error> apply(const wmf::SaveDc&);
    void apply(const wmf::RestoreDc& record);
    void apply(const wmf::SetMapMode& record);
    void apply(const wmf::SetOrigin& record);
    void apply(const wmf::SetExtent& record);
    void apply(const wmf::ScaleExtent& record);
    void apply(const wmf::SetBkMode& record);
    void apply(const wmf::SetBkColor& record);
    void apply(const wmf::SetTextColor& record);
    void apply(const wmf::SetTextAlign& record);
    void apply(const wmf::SetPolyFillMode& record);
    void apply(const wmf::SetRop2& record);
    std::optional<Error> apply(const wmf::CreatePen& record);
    std::optional<Error> apply(const wmf::CreateBrush& record);
    std::optional<Error> apply(const wmf::CreateDibPatternBrush& record);
    std::optional<Error> apply(const wmf::CreateFont& record);
    std::optional<Error> apply(const wmf::CreateUnusedObject&);
    std::optional<Error> apply(const wmf::SelectObject& record);
    std::optional<Error> apply(const wmf::DeleteObject& record);
    void apply(const wmf::ClipRect& record);
    void apply(const wmf::MoveTo& record);
    void apply(const wmf::LineTo& record);
    void apply(const wmf::Shape& record);
    void apply(const wmf::RoundRect& record);
    void apply(const wmf::EllipseArc& record);
    void apply(const wmf::Poly& record);
    void apply(const wmf::PolyPolygon& record);
    void apply(const wmf::SetPixel& record);
    void apply(const wmf::Text& record);
    void apply(const wmf::PatBlt& record);
    std::optional<Error> apply(const wmf::DrawDib& record);
    void apply(const wmf::Skip&) {}

private:
    enum MapMode { MmText = 1, MmLoMetric, MmHiMetric, MmLoEnglish, MmHiEnglish, MmTwips, MmIsotropic, MmAnisotropic };

    struct Pen {
        std::uint16_t style = 0; // PS_SOLID
        std::int16_t width = 0;  // logical units; 0 is one pixel
        QColor color = Qt::black;
    };

    struct Brush {
        std::uint16_t style = 0; // BS_SOLID
        QColor color = Qt::white;
        std::uint16_t hatch = 0;
        QImage pattern; // for pattern brushes
    };

    struct Font {
        std::int16_t height = 0;
        std::int16_t escapement = 0; // tenths of a degree, counter-clockwise
        std::int16_t weight = 400;
        bool italic = false, underline = false, strikeOut = false;
        QString face;
    };

    struct Object {
        enum class Kind { Empty, Pen, Brush, Font, Other } kind = Kind::Empty;
        Pen pen;
        Brush brush;
        Font font;
    };

    // The device context's state: what SaveDC keeps and RestoreDC brings back.
    struct DcState {
        int mapMode = MmAnisotropic;
        QPointF windowOrg, viewportOrg;
        QSizeF windowExt, viewportExt;
        Pen pen;
        Brush brush;
        Font font;
        bool bkOpaque = true;
        QColor bkColor = Qt::white;
        QColor textColor = Qt::black;
        std::uint16_t textAlign = 0;
        Qt::FillRule fillRule = Qt::OddEvenFill;
        int rop2 = 13; // R2_COPYPEN
        QPointF currentPosition;
    };

    static Limits bitmapLimits(const Limits& limits, const QImage& image);

    // Mapping: logical units to the header's units, then to pixels.
    QTransform logicalToPixels() const;
    QPointF toDevice(QPointF logical) const { return logicalToPixels().map(logical); }
    QPointF toDevice(wmf::Point logical) const { return toDevice(QPointF(logical.x, logical.y)); }
    double scaleX() const { return logicalToPixels().m11(); }
    double scaleY() const { return logicalToPixels().m22(); }
    QRectF deviceRect(const wmf::Rect& rect) const;
    QPolygonF devicePolygon(const std::vector<wmf::Point>& points) const;

    // Objects.
    std::optional<Error> addObject(Object object);

    // Drawing with the selected pen and brush.
    bool applyRop2(QColor& color) const;
    QPen makePen(QColor color) const;
    QBrush makeBrush(QColor color, bool& hatchBackground) const;
    void fillAndStroke(QPainterPath path);
    void strokePolyline(const QPolygonF& polygon);

    // Text.
    QFont makeFont(double& escapementDegrees) const;
    void drawText(QPointF logical, std::span<const std::uint8_t> bytes, const std::vector<std::int16_t>& advances,
                  std::optional<QRectF> clip, std::uint16_t options);

    // Raster operations with the brush.
    void patBlt(const QRectF& rect, std::uint32_t rop);

    const PlaceableWmfHeader& m_header;
    QImage& m_image;
    Limits m_bitmapLimits;
    mutable QPainter m_painter;
    QTransform m_toPixels;
    DcState m_state;
    std::vector<DcState> m_saved;
    std::vector<Object> m_objects;
    DrawingWork m_work;
};

} // namespace kit::metafile
