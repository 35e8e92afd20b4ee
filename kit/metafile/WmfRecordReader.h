// The parameters of the WMF records the player draws, read from each record's
// bytes with every length checked. The drawing side sees numbers, never bytes.
//
// The records and their fields are those of [MS-WMF] 2.3; most store their
// fields last to first (y before x, bottom before top), which the reader undoes.
#pragma once

#include "WmfRecords.h"

#include "kit/KitError.h"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kit::metafile::wmf {

// A point in logical units.
struct Point {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// A rectangle in logical units. Some records give a corner and a size, whose
// sum needs more than 16 bits.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// A COLORREF.
struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// --- The device context's state.

struct SaveDc {};
struct RestoreDc {
    std::int16_t which = 0; // negative: so many states back; positive: the state saved as that number
};
struct SetMapMode {
    std::uint16_t mode = 0;
};
// SetWindowOrg, SetViewportOrg, OffsetWindowOrg, OffsetViewportOrg.
struct SetOrigin {
    bool window = false; // or the viewport's
    bool offset = false; // moved by point, or set to it
    Point point;
};
// SetWindowExt, SetViewportExt.
struct SetExtent {
    bool window = false;
    std::int16_t width = 0;
    std::int16_t height = 0;
};
// ScaleWindowExt, ScaleViewportExt.
struct ScaleExtent {
    bool window = false;
    std::int16_t xNumerator = 0, xDenominator = 0;
    std::int16_t yNumerator = 0, yDenominator = 0;
};
struct SetBkMode {
    std::uint16_t mode = 0;
};
struct SetBkColor {
    Color color;
};
struct SetTextColor {
    Color color;
};
struct SetTextAlign {
    std::uint16_t align = 0;
};
struct SetPolyFillMode {
    std::uint16_t mode = 0;
};
struct SetRop2 {
    std::uint16_t rop = 0;
};

// --- The object table.

struct CreatePen {
    std::uint16_t style = 0;
    std::int16_t width = 0;
    Color color;
};
struct CreateBrush {
    std::uint16_t style = 0;
    Color color;
    std::uint16_t hatch = 0;
};
struct CreateDibPatternBrush {
    std::uint16_t function = 0; // named in the error of a bad bitmap
    std::span<const std::uint8_t> dib;
};
struct CreateFont {
    std::int16_t height = 0;
    std::int16_t escapement = 0; // tenths of a degree, counter-clockwise
    std::int16_t weight = 0;
    bool italic = false, underline = false, strikeOut = false;
    std::span<const std::uint8_t> face; // Latin-1, without the 0 that ends it
};
// Palettes, pattern brushes from bitmaps, regions: not drawn with, but each takes a slot.
struct CreateUnusedObject {};
struct SelectObject {
    std::uint16_t index = 0;
};
struct DeleteObject {
    std::uint16_t index = 0;
};

// --- Drawing.

// IntersectClipRect, ExcludeClipRect.
struct ClipRect {
    bool exclude = false;
    Rect rect;
};
struct MoveTo {
    Point point;
};
struct LineTo {
    Point point;
};
// Rectangle, Ellipse.
struct Shape {
    bool ellipse = false;
    Rect rect;
};
struct RoundRect {
    Rect rect;
    std::int16_t cornerWidth = 0;
    std::int16_t cornerHeight = 0;
};
// Arc, Pie, Chord: the part of the ellipse in box from the radial through start
// counter-clockwise to the radial through end.
struct EllipseArc {
    enum class Kind { Arc, Pie, Chord } kind = Kind::Arc;
    Rect box;
    Point start;
    Point end;
};
// Polygon, Polyline.
struct Poly {
    bool closed = false;
    std::vector<Point> points;
};
struct PolyPolygon {
    std::vector<std::vector<Point>> polygons;
};
struct SetPixel {
    Point point;
    Color color;
};
// TextOut, ExtTextOut.
struct Text {
    bool extended = false; // ExtTextOut, which draws only its rectangle when the string is empty
    Point at;
    std::span<const std::uint8_t> string; // Latin-1
    std::uint16_t options = 0;            // ETO_ flags
    bool hasRect = false;
    Rect rect;
    std::vector<std::int16_t> advances; // empty, or one for each character
};
// PatBlt, and DibBitBlt and DibStretchBlt without a bitmap.
struct PatBlt {
    Rect rect;
    std::uint32_t rop = 0;
};
// StretchDib, DibStretchBlt, DibBitBlt, SetDibToDev: the source rectangle of a
// DIB (in the DIB's own pixels) onto the logical rectangle at origin with size;
// negative sizes mirror it.
struct DrawDib {
    std::uint16_t function = 0; // named in the error of a bad bitmap
    std::span<const std::uint8_t> dib;
    std::uint32_t rop = 0;
    int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    Point origin;
    std::int16_t width = 0;
    std::int16_t height = 0;
};
// Records that do not draw (palettes, escapes, regions...) and those the player does not know.
struct Skip {};

using Command = std::variant<SaveDc, RestoreDc, SetMapMode, SetOrigin, SetExtent, ScaleExtent, SetBkMode, SetBkColor,
                             SetTextColor, SetTextAlign, SetPolyFillMode, SetRop2, CreatePen, CreateBrush,
                             CreateDibPatternBrush, CreateFont, CreateUnusedObject, SelectObject, DeleteObject, ClipRect,
                             MoveTo, LineTo, Shape, RoundRect, EllipseArc, Poly, PolyPolygon, SetPixel, Text, PatBlt,
                             DrawDib, Skip>;

// What one record asks for; an error when the record is too short for its parameters.
Expected<Command> readRecord(const WmfRecord& record);

// "0x0B41": a record's function number as errors name it.
std::string functionName(std::uint16_t function);

} // namespace kit::metafile::wmf
