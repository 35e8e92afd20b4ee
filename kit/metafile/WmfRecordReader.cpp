/*
 * Turns one record's parameter bytes into a typed command. readRecord wraps the bytes in a cursor,
 * readFields picks the reading order from the function number, and the longer records have readers
 * of their own. These readers return no errors: a failed read or an impossible count sets a flag
 * in the shared cursor, which readRecord tests once at the end. Each read moves the cursor, so the
 * statements must follow the stored order exactly. Strings, face names and bitmaps remain spans
 * into the record, so the file's bytes must outlive the command.
 */
#include "WmfRecordReader.h"

#include "kit/ByteReader.h"

#include <algorithm>
#include <string>

namespace kit::metafile::wmf {

namespace {

// Record functions ([MS-WMF] 2.1.1.1 RecordType).
enum Function : std::uint16_t {
    // The enumeration is unscoped so that its values compare directly with the 16-bit number read
    // from the file.
    MetaSaveDc = 0x001E,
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

// In readExtText either of these two flags means that a rectangle is stored before the string.
constexpr std::uint16_t kEtoOpaque = 0x0002;
constexpr std::uint16_t kEtoClipped = 0x0004;

// The raster operation SRCCOPY, which SetDIBitsToDevice always uses.
constexpr std::uint32_t kSrcCopy = 0x00CC0020;

// A record's fields, read in order. A read past the end marks the record short
// and gives 0, so that a record is checked once, after all its fields.
class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> params) : m_reader(params) {}

    bool isShort() const { return m_short; }
    // A count or length that cannot be right also makes the record short for its parameters.
    void markShort() { m_short = true; }
    std::size_t remaining() const { return m_reader.remaining(); }

    std::uint8_t u8()
    {
        std::uint8_t value = 0;
        // The flag is only ever or-ed, so a later read that succeeds cannot hide an earlier
        // failure.
        m_short |= !m_reader.u8(value);
        return value;
    }
    std::uint16_t u16()
    {
        std::uint16_t value = 0;
        m_short |= !m_reader.u16le(value);
        return value;
    }
    // Reinterprets the 16 bits as two's complement: 0xFFFF becomes -1.
    std::int16_t s16() { return std::int16_t(u16()); }
    std::uint32_t u32()
    {
        std::uint32_t value = 0;
        m_short |= !m_reader.u32le(value);
        return value;
    }
    void skip(std::size_t count) { m_short |= !m_reader.skip(count); }
    // Gives a view of the record's bytes, not a copy, and moves past them.
    std::span<const std::uint8_t> bytes(std::size_t count)
    {
        std::span<const std::uint8_t> out;
        m_short |= !m_reader.bytes(count, out);
        return out;
    }
    // Neither advances nor fails: with nothing left it gives an empty span and the record does not
    // become short.
    std::span<const std::uint8_t> rest() const { return m_reader.rest(); }

    // A COLORREF: red, green, blue and a byte that is not a colour.
    Color color()
    {
        Color c;
        c.red = u8();
        c.green = u8();
        c.blue = u8();
        // The fourth byte is dropped but must be read, or every field after the colour would start
        // one byte early.
        u8();
        return c;
    }
    // The many fields stored y first.
    Point yx()
    {
        Point p;
        p.y = s16();
        p.x = s16();
        return p;
    }
    // Rectangles stored bottom, right, top, left.
    Rect bottomRightTopLeft()
    {
        Rect r;
        r.bottom = s16();
        r.right = s16();
        r.top = s16();
        r.left = s16();
        return r;
    }
    // count points stored x first, refused before anything is allocated when they are not all there.
    std::vector<Point> points(std::size_t count)
    {
        std::vector<Point> out;
        // A point takes 4 bytes. With 10 bytes left, 10 / 4 = 2, so a count of 3 is refused;
        // dividing the remainder also avoids any overflow from multiplying the count.
        if (remaining() / 4 < count) {
            markShort();
            return out;
        }
        out.resize(count);
        for (Point& p : out) {
            p.x = s16();
            p.y = s16();
        }
        return out;
    }

private:
    ByteReader m_reader;
    bool m_short = false;
};

Error shortRecord(std::uint16_t function)
{
    return badData("record " + functionName(function) + " is too short for its parameters");
}

// Corner and size, stored height, width, y, x: the rectangle they span.
Rect spanned(Fields& in)
{
    // Declarators in one declaration are initialised from left to right, so height is read before
    // width.
    const std::int16_t height = in.s16(), width = in.s16();
    const Point corner = in.yx();
    // The sums are made in int: a corner at 32767 with a width of 32767 gives 65534, which 16 bits
    // could not hold. A negative size leaves right below left, or bottom above top; nothing is
    // reordered here.
    return Rect{corner.x, corner.y, corner.x + width, corner.y + height};
}

// A source rectangle stored height, width, y, x.
void readSource(Fields& in, DrawDib& d)
{
    d.sourceHeight = in.s16();
    d.sourceWidth = in.s16();
    d.sourceY = in.s16();
    d.sourceX = in.s16();
}

Command readText(Fields& in)
{
    Text text;
    const std::int16_t length = in.s16();
    // A negative length would become a huge size once converted, so it is refused first. The
    // half-filled command returned here is dropped by readRecord.
    if (length < 0) {
        in.markShort();
        return text;
    }
    // The string is padded to a whole word; the place follows it.
    text.string = in.bytes(std::size_t(length));
    // A string of 3 bytes is followed by 1 byte of padding, one of 4 bytes by none.
    in.skip(std::size_t(length) & 1);
    text.at = in.yx();
    return text;
}

// Unlike TextOut, this record stores its place and length ahead of the string, and two parts are
// optional: the rectangle depends on the options, the advances on how many bytes are left.
Command readExtText(Fields& in)
{
    Text text;
    text.extended = true;
    text.at = in.yx();
    const std::int16_t length = in.s16();
    text.options = in.u16();
    if (in.isShort() || length < 0) {
        in.markShort();
        return text;
    }
    if (text.options & (kEtoOpaque | kEtoClipped)) {
        text.hasRect = true;
        // This rectangle is stored left, top, right, bottom, so bottomRightTopLeft cannot read it.
        text.rect.left = in.s16();
        text.rect.top = in.s16();
        text.rect.right = in.s16();
        text.rect.bottom = in.s16();
    }
    text.string = in.bytes(std::size_t(length));
    // The advances follow the string, padded to a whole word, when the record holds them.
    const std::size_t padding = std::size_t(length) & 1;
    // For 3 characters the advances need 1 byte of padding and 6 of numbers, 7 in all. With fewer
    // left the list stays empty and the record is still accepted, which is why the room is tested
    // before reading rather than by the short flag.
    if (length > 0 && !in.isShort() && in.remaining() >= padding + 2 * std::size_t(length)) {
        in.skip(padding);
        text.advances.resize(std::size_t(length));
        for (std::int16_t& advance : text.advances)
            advance = in.s16();
    }
    return text;
}

// The fields before the face name take 18 bytes and must all be present. The name itself may be
// cut off or missing, because rest never marks the record short.
Command readFont(Fields& in)
{
    CreateFont font;
    font.height = in.s16();
    in.skip(2); // width
    font.escapement = in.s16();
    in.skip(2); // orientation
    font.weight = in.s16();
    font.italic = in.u8() != 0;
    font.underline = in.u8() != 0;
    font.strikeOut = in.u8() != 0;
    in.skip(5); // character set, precisions, quality, pitch and family
    // The face name: up to 32 bytes, ended by a 0 byte.
    std::span<const std::uint8_t> face = in.rest();
    face = face.first(std::min<std::size_t>(face.size(), 32));
    // When no 0 byte is found, find returns the end and all of the up to 32 bytes are the name.
    font.face = face.first(std::size_t(std::find(face.begin(), face.end(), std::uint8_t(0)) - face.begin()));
    return font;
}

Command readPolyPolygon(Fields& in)
{
    PolyPolygon poly;
    const std::uint16_t count = in.u16();
    // Each size takes 2 bytes, so this bounds count by the record's length before the two vectors
    // are allocated.
    if (in.remaining() / 2 < count) {
        in.markShort();
        return poly;
    }
    // All the sizes are stored ahead of the first point, so they are collected before any polygon
    // is read.
    std::vector<std::uint16_t> sizes(count);
    for (std::uint16_t& size : sizes)
        size = in.u16();
    poly.polygons.reserve(count);
    for (std::uint16_t size : sizes) {
        poly.polygons.push_back(in.points(size));
        // Once one polygon's points are missing the whole record is refused, so the remaining
        // sizes are not tried.
        if (in.isShort())
            break;
    }
    return poly;
}

// Bit blits without a bitmap are pattern blits. Their records are exactly so
// long, with a reserved word before the destination.
Command readBitBlt(Fields& in, std::uint16_t function, std::size_t size)
{
    const std::uint32_t rop = in.u32();
    // Without a bitmap the record is 4 bytes of raster operation, 6 skipped and 8 of destination,
    // 18 in all. With one, the bitmap starts at byte 16, so 18 bytes would leave only 2 for it.
    if (size == 18) {
        in.skip(6); // source y and x, reserved
        return PatBlt{spanned(in), rop};
    }
    DrawDib d;
    d.function = function;
    d.rop = rop;
    d.sourceY = in.s16();
    d.sourceX = in.s16();
    d.height = in.s16();
    d.width = in.s16();
    // The record stores a single size, which serves both source and destination.
    d.sourceWidth = d.width;
    d.sourceHeight = d.height;
    d.origin = in.yx();
    d.dib = in.rest();
    return d;
}

Command readStretchBlt(Fields& in, std::uint16_t function, std::size_t size)
{
    const std::uint32_t rop = in.u32();
    // Here the sum is 4 + 10 + 8 = 22 bytes. The form with a bitmap has 20 bytes of fields, so a
    // length of 22 would leave it only 2 bytes of bitmap.
    if (size == 22) {
        in.skip(10); // source height, width, y and x, reserved
        return PatBlt{spanned(in), rop};
    }
    DrawDib d;
    d.function = function;
    d.rop = rop;
    readSource(in, d);
    d.height = in.s16();
    d.width = in.s16();
    d.origin = in.yx();
    // The bitmap is whatever follows the fields. Its content is not examined here, and an empty
    // one does not make the record short.
    d.dib = in.rest();
    return d;
}

Command readStretchDib(Fields& in, std::uint16_t function)
{
    DrawDib d;
    d.function = function;
    d.rop = in.u32();
    in.skip(2); // colour usage
    readSource(in, d);
    d.height = in.s16();
    d.width = in.s16();
    d.origin = in.yx();
    d.dib = in.rest();
    return d;
}

Command readSetDibToDev(Fields& in, std::uint16_t function)
{
    DrawDib d;
    d.function = function;
    // The record has no raster operation field, so the command is given a fixed one, and DrawDib
    // has the same form for all its sources.
    d.rop = kSrcCopy;
    in.skip(6); // colour usage, scan count, start scan
    d.sourceY = in.s16();
    d.sourceX = in.s16();
    d.height = in.s16();
    d.width = in.s16();
    d.sourceWidth = d.width;
    d.sourceHeight = d.height;
    d.origin = in.yx();
    d.dib = in.rest();
    return d;
}

// Related functions share a case and a command, told apart by comparing f again. Braced
// initialisers are evaluated from left to right, so reads inside them keep their order. size is
// the full parameter length, used only by the two blits whose layout depends on it.
Command readFields(Fields& in, std::uint16_t f, std::size_t size)
{
    switch (f) {
    case MetaSaveDc: return SaveDc{};
    case MetaRestoreDc: return RestoreDc{in.s16()};
    case MetaSetMapMode: return SetMapMode{in.u16()};
    case MetaSetWindowOrg:
    case MetaSetViewportOrg:
    case MetaOffsetWindowOrg:
    case MetaOffsetViewportOrg:
        // OffsetViewportOrg, for example, gives window false and offset true.
        return SetOrigin{f == MetaSetWindowOrg || f == MetaOffsetWindowOrg,
                         f == MetaOffsetWindowOrg || f == MetaOffsetViewportOrg, in.yx()};
    case MetaSetWindowExt:
    case MetaSetViewportExt: {
        // The height is stored first, so yx puts it in y and the width in x.
        const Point extent = in.yx();
        return SetExtent{f == MetaSetWindowExt, extent.x, extent.y};
    }
    case MetaScaleWindowExt:
    case MetaScaleViewportExt: {
        // Only window is set here; the four factors start at 0 and are read below, each
        // denominator before its numerator.
        ScaleExtent scale{f == MetaScaleWindowExt};
        scale.yDenominator = in.s16();
        scale.yNumerator = in.s16();
        scale.xDenominator = in.s16();
        scale.xNumerator = in.s16();
        return scale;
    }
    case MetaSetBkMode: return SetBkMode{in.u16()};
    case MetaSetBkColor: return SetBkColor{in.color()};
    case MetaSetTextColor: return SetTextColor{in.color()};
    case MetaSetTextAlign: return SetTextAlign{in.u16()};
    case MetaSetPolyFillMode: return SetPolyFillMode{in.u16()};
    case MetaSetRop2: return SetRop2{in.u16()};

    case MetaCreatePenIndirect: {
        CreatePen pen;
        pen.style = in.u16();
        pen.width = in.s16();
        in.skip(2); // the width is a point whose y is not used
        pen.color = in.color();
        return pen;
    }
    case MetaCreateBrushIndirect: {
        CreateBrush brush;
        brush.style = in.u16();
        brush.color = in.color();
        brush.hatch = in.u16();
        return brush;
    }
    case MetaDibCreatePatternBrush:
        in.skip(4); // style, colour usage
        return CreateDibPatternBrush{f, in.rest()};
    case MetaCreateFontIndirect: return readFont(in);
    case MetaCreatePalette:
    case MetaCreatePatternBrush:
    // No parameters are read for these three, so such a record is never found short.
    case MetaCreateRegion: return CreateUnusedObject{};
    case MetaSelectObject: return SelectObject{in.u16()};
    case MetaDeleteObject: return DeleteObject{in.u16()};

    case MetaIntersectClipRect:
    case MetaExcludeClipRect: return ClipRect{f == MetaExcludeClipRect, in.bottomRightTopLeft()};
    case MetaMoveTo: return MoveTo{in.yx()};
    case MetaLineTo: return LineTo{in.yx()};
    case MetaRectangle:
    case MetaEllipse: return Shape{f == MetaEllipse, in.bottomRightTopLeft()};
    case MetaRoundRect: {
        RoundRect round;
        round.cornerHeight = in.s16();
        round.cornerWidth = in.s16();
        round.rect = in.bottomRightTopLeft();
        return round;
    }
    case MetaArc:
    case MetaPie:
    case MetaChord: {
        EllipseArc arc;
        arc.kind = f == MetaArc ? EllipseArc::Kind::Arc : f == MetaPie ? EllipseArc::Kind::Pie : EllipseArc::Kind::Chord;
        // The end point is stored before the start point; swapping these two lines would draw the
        // rest of the ellipse instead.
        arc.end = in.yx();
        arc.start = in.yx();
        arc.box = in.bottomRightTopLeft();
        return arc;
    }
    case MetaPolygon:
    case MetaPolyline: {
        const std::int16_t count = in.s16();
        // The Skip returned for a negative count never reaches the caller, since the short mark
        // turns it into an error.
        if (count < 0) {
            in.markShort();
            return Skip{};
        }
        return Poly{f == MetaPolygon, in.points(std::size_t(count))};
    }
    case MetaPolyPolygon: return readPolyPolygon(in);
    case MetaSetPixel: {
        SetPixel pixel;
        pixel.color = in.color();
        pixel.point = in.yx();
        return pixel;
    }
    case MetaTextOut: return readText(in);
    case MetaExtTextOut: return readExtText(in);

    case MetaPatBlt: {
        // Read into a variable first because the record stores it before the rectangle, while
        // PatBlt holds it after.
        const std::uint32_t rop = in.u32();
        return PatBlt{spanned(in), rop};
    }
    case MetaStretchDib: return readStretchDib(in, f);
    case MetaDibStretchBlt: return readStretchBlt(in, f, size);
    case MetaDibBitBlt: return readBitBlt(in, f, size);
    case MetaSetDibToDev: return readSetDibToDev(in, f);
    // An unknown function reads nothing, so it is passed over whatever its length instead of
    // stopping the picture.
    default: return Skip{};
    }
}

} // namespace

// Fills the four digits from the last to the first, one per 4 bits. For 0x0B41, i = 0 writes 1 at
// index 5 and i = 3 writes 0 at index 2, so leading zeros are kept.
std::string functionName(std::uint16_t function)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x0000";
    for (int i = 0; i < 4; ++i)
        text[5 - i] = digits[(function >> (4 * i)) & 0xF];
    return text;
}

Expected<Command> readRecord(const WmfRecord& record)
{
    Fields in(record.params);
    Command command = readFields(in, record.function, record.params.size());
    // Tested before the command is handed out, because missing fields were read as 0 and would
    // look like real values. Bytes left over after the fields are not an error.
    if (in.isShort())
        return shortRecord(record.function);
    return command;
}

} // namespace kit::metafile::wmf
