#include "EmfDecoder.h"

#include "DrawingWork.h"
#include "GuiContext.h"
#include "PaintTarget.h"

#include "kit/ByteReader.h"
#include "kit/MetafileFormat.h"

#include <emf2svg.h>
#include <uemf_safe.h>

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>
#include <QTransform>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace kit::metafile {

namespace {

constexpr std::uint32_t kEmrEof = 14;

// Whether libuemf has a check for records of this type. It lets the others
// through as safe after printing "EMF WARNING" on standard error: the reserved
// numbers, the escapes, OpenGL records, colour management, text justification
// and the never-used POLYTEXTOUT records. libemf2svg draws none of them, and
// they are left out of the copy it is handed.
bool libuemfChecksRecordType(std::uint32_t type)
{
    switch (type) {
    case 69: case 96: case 97: case 102: case 103: case 105: case 106: case 107: case 109: case 110:
    case 111: case 112: case 113: case 117: case 119: case 120: case 121:
        return false;
    default:
        return type >= 1 && type <= 122;
    }
}

// Walks the records: each at least 8 bytes, a multiple of 4 and within the
// file, up to the end-of-file record, and each one's counts and offsets inside
// the record itself (libuemf's checks: libemf2svg reads strings and arrays
// where the records say, unchecked). libemf2svg is handed only files that pass.
std::optional<Error> checkEmfRecords(std::span<const std::uint8_t> bytes)
{
    ByteReader reader(bytes);
    while (true) {
        const std::size_t offset = reader.position();
        std::uint32_t type = 0, size = 0;
        if (!reader.u32le(type) || !reader.u32le(size))
            return truncated("the records end without an end-of-file record");
        if (size < 8 || size % 4 != 0)
            return badData("a record of " + std::to_string(size) + " bytes at byte " + std::to_string(offset));
        std::span<const std::uint8_t> body;
        if (!reader.bytes(size - 8, body))
            return truncated("the record at byte " + std::to_string(offset) + " ends past the file");
        if (libuemfChecksRecordType(type) && !U_emf_record_safe(reinterpret_cast<const char*>(bytes.data() + offset)))
            return badData("the record at byte " + std::to_string(offset) + " points outside itself");
        if (type == kEmrEof)
            return std::nullopt;
    }
}

// Qt's antialiased rasterizer spends time in proportion to how far a shape
// reaches, even outside the picture: one triangle with a corner a million
// pixels away takes seconds. Coordinates in the SVG's attributes (not in its
// transforms, nor in text) are therefore pulled in to at most this many
// pixels beyond the frame.
// FIXME: pulling a corner in bends the slanted edges of such a shape; a clip
// of the geometry to the frame would keep them exact.
constexpr double kMarginPixels = 4096;

bool isNumberCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

// The elements that draw: what the drawing's work is counted on.
bool isDrawingElement(std::string_view name)
{
    return name == "path" || name == "rect" || name == "ellipse" || name == "text" || name == "image" ||
           name == "use";
}

// A drawing element of the SVG: its id, and where its tag starts in the document.
struct DrawingElement {
    std::string id;
    std::size_t tagStart;
};

// Rewrites numbers in attribute values that lie beyond +-limit (SVG units),
// and gives every drawing element an id (keeping those it has), listed in
// elements.
std::string prepareSvg(const char* svg, std::size_t length, double limit, std::vector<DrawingElement>& elements)
{
    std::string out;
    out.reserve(length);
    bool inTag = false, inValue = false, skipValue = false;
    std::size_t i = 0;
    while (i < length) {
        const char c = svg[i];
        if (!inTag) {
            inTag = c == '<';
            if (inTag) {
                std::size_t end = i + 1;
                while (end < length && std::isalpha(static_cast<unsigned char>(svg[end])))
                    ++end;
                const std::string_view name(svg + i + 1, end - i - 1);
                if (isDrawingElement(name) && end < length && svg[end] == ' ') {
                    const std::size_t tagStart = out.size();
                    out.append(svg + i, end - i);
                    constexpr std::string_view kId = " id=\"";
                    if (std::string_view(svg + end, std::min(kId.size(), length - end)) == kId) {
                        const std::size_t start = end + kId.size();
                        std::size_t close = start;
                        while (close < length && svg[close] != '"')
                            ++close;
                        elements.push_back({std::string(svg + start, close - start), tagStart});
                    } else {
                        elements.push_back({"w" + std::to_string(elements.size()), tagStart});
                        out += " id=\"" + elements.back().id + "\"";
                    }
                    i = end;
                    continue;
                }
            }
        } else if (!inValue) {
            if (c == '>') {
                inTag = false;
            } else if (c == '"') {
                inValue = true;
                // transform="translate(...)" places everything; it is left alone.
                skipValue = i >= 10 && std::string_view(svg + i - 10, 10) == "transform=";
            }
        } else if (c == '"') {
            inValue = false;
        } else if (!skipValue && isNumberCharacter(c)) {
            std::size_t end = i;
            while (end < length && isNumberCharacter(svg[end]))
                ++end;
            const std::string number(svg + i, end - i);
            char* parsedEnd = nullptr;
            const double value = std::strtod(number.c_str(), &parsedEnd);
            if (parsedEnd == number.c_str() + number.size() && std::abs(value) > limit) {
                char clamped[64];
                std::snprintf(clamped, sizeof clamped, "%.4f", value < 0 ? -limit : limit);
                out += clamped;
            } else {
                out += number;
            }
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// A path drawn with a pen and no fill (lines, polylines, curves): its points
// in SVG units, each marked where a subpath starts, and its pen's width.
// Curves count their control points, whose polygon is at least as long as the
// curve.
struct Stroke {
    std::vector<QPointF> points;
    std::vector<bool> starts;
    double width = 0;
};

// The value of attribute name in tag, if it has one.
std::optional<std::string_view> attributeOf(std::string_view tag, std::string_view name)
{
    const std::string key = " " + std::string(name) + "=\"";
    const std::size_t at = tag.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = at + key.size();
    const std::size_t end = tag.find('"', start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return tag.substr(start, end - start);
}

// The stroke of the element whose tag starts at tagStart; nothing for other
// elements, filled paths, and paths with commands whose numbers are not all
// absolute points (arcs, relative or one-axis moves): those count their box.
std::optional<Stroke> strokeOf(std::string_view document, std::size_t tagStart)
{
    const std::size_t close = document.find('>', tagStart);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view tag = document.substr(tagStart, close - tagStart);
    const auto fill = attributeOf(tag, "fill");
    const auto geometry = attributeOf(tag, "d");
    const auto width = attributeOf(tag, "stroke-width");
    if (!tag.starts_with("<path ") || fill != "none" || !geometry || !width)
        return std::nullopt;
    Stroke stroke;
    stroke.width = std::strtod(std::string(*width).c_str(), nullptr); // "1px" is 1
    const std::string d(*geometry);
    std::vector<double> pending; // numbers of a point not yet complete
    bool subpathStart = true;
    std::size_t subpathFirst = 0;
    for (std::size_t i = 0; i < d.size();) {
        const char c = d[i];
        if (c == ' ' || c == ',') {
            ++i;
        } else if (c == 'M' || c == 'L' || c == 'C' || c == 'Q' || c == 'Z') {
            if (!pending.empty())
                return std::nullopt;
            if (c == 'M')
                subpathStart = true;
            if (c == 'Z' && subpathFirst < stroke.points.size()) {
                stroke.points.push_back(stroke.points[subpathFirst]);
                stroke.starts.push_back(false);
            }
            ++i;
        } else if (isNumberCharacter(c)) {
            char* end = nullptr;
            pending.push_back(std::strtod(d.c_str() + i, &end));
            if (end == d.c_str() + i)
                return std::nullopt;
            i = std::size_t(end - d.c_str());
            if (pending.size() == 2) {
                if (subpathStart)
                    subpathFirst = stroke.points.size();
                stroke.points.emplace_back(pending[0], pending[1]);
                stroke.starts.push_back(subpathStart);
                subpathStart = false;
                pending.clear();
            }
        } else {
            return std::nullopt;
        }
    }
    if (!pending.empty() || !std::isfinite(stroke.width))
        return std::nullopt;
    return stroke;
}

// Counts each drawing element's work on the frame before anything is drawn
// (Qt's renderer draws the whole document in one call): a stroke its length
// times its pen's width, anything else its bounding box.
std::optional<Error> checkDrawingWork(QSvgRenderer& renderer, std::string_view document,
                                      const std::vector<DrawingElement>& elements, QSize frame)
{
    DrawingWork work(frame);
    const QRectF box = renderer.viewBoxF();
    const double sx = frame.width() / std::max(box.width(), 1e-3);
    const double sy = frame.height() / std::max(box.height(), 1e-3);
    const QTransform viewToFrame = QTransform::fromTranslate(-box.x(), -box.y()) * QTransform::fromScale(sx, sy);
    for (const DrawingElement& element : elements) {
        const QString name = QString::fromStdString(element.id);
        const QTransform toFrame = renderer.transformForElement(name) * viewToFrame;
        const QRectF onFrame = toFrame.mapRect(renderer.boundsOnElement(name));
        bool within = true;
        if (const std::optional<Stroke> stroke = strokeOf(document, element.tagStart)) {
            double length = 0;
            for (std::size_t i = 1; i < stroke->points.size(); ++i) {
                if (!stroke->starts[i]) {
                    const QPointF step = toFrame.map(stroke->points[i]) - toFrame.map(stroke->points[i - 1]);
                    length += std::hypot(step.x(), step.y());
                }
            }
            const double width = stroke->width * std::sqrt(std::abs(toFrame.determinant()));
            within = work.spendLine(length, width, onFrame);
        } else {
            within = work.spendArea(onFrame);
        }
        if (!within)
            return DrawingWork::refusal();
    }
    return std::nullopt;
}

// An SVG document made by libemf2svg, freed with the C library's free().
struct SvgText {
    char* text = nullptr;
    std::size_t length = 0;
    ~SvgText() { std::free(text); }
};

// The header's description string and pixel format say nothing about the
// drawing, and libemf2svg reads them where the header points without looking
// at their lengths (a description of 0 characters is read up to the next
// 16-bit zero, wherever that lies). They are cleared in the copy it is given.
void forgetHeaderExtras(std::vector<char>& contents, std::uint32_t headerSize)
{
    constexpr std::size_t kDescriptionFields = 60; // nDescription, offDescription
    constexpr std::size_t kPixelFormatFields = 76; // cbPixelFormat, offPixelFormat
    std::fill_n(contents.begin() + kDescriptionFields, 8, 0);
    if (headerSize >= kPixelFormatFields + 8)
        std::fill_n(contents.begin() + kPixelFormatFields, 8, 0);
}

// The file's records up to the end-of-file record (checkEmfRecords has walked
// them), less those libuemf could not check; the header's byte and record
// counts tell what is left.
std::vector<char> checkedRecords(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t kBytesField = 48, kRecordsField = 52;
    std::vector<char> kept;
    kept.reserve(bytes.size());
    std::uint32_t records = 0;
    for (std::size_t offset = 0; offset < bytes.size();) {
        const std::uint32_t type = loadU32le(bytes.data() + offset);
        const std::uint32_t size = loadU32le(bytes.data() + offset + 4);
        if (offset == 0 || libuemfChecksRecordType(type)) {
            kept.insert(kept.end(), bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + size));
            ++records;
        }
        if (type == kEmrEof)
            break;
        offset += size;
    }
    const auto store = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            kept[at + std::size_t(i)] = char(value >> (8 * i));
    };
    store(kBytesField, std::uint32_t(kept.size()));
    store(kRecordsField, records);
    return kept;
}

class EmfDecoder final : public Decoder {
public:
    EmfDecoder(ImageInfo size, std::uint32_t headerBytes, std::span<const std::uint8_t> bytes)
        : m_size(size), m_headerBytes(headerBytes), m_bytes(bytes)
    {
    }

    ImageInfo info() const override { return m_size; }
    PictureDescription describe() const override
    {
        PictureDescription description;
        description.metafileFrame = true;
        return description;
    }

    // The drawing's memory is bounded by the limits create() was given.
    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget&) override
    {
        if (auto guiError = ensureGuiApplication())
            return guiError;
        try {
            SvgText svg;
            if (auto conversionError = convertToSvg(svg))
                return conversionError;
            QSvgRenderer sizeProbe(QByteArray::fromRawData(svg.text, qsizetype(svg.length)));
            if (!sizeProbe.isValid())
                return badData("the records make no drawable SVG");
            // The SVG is stretched onto the frame: the margin in SVG units shrinks by as much.
            const QSizeF svgSize = sizeProbe.viewBoxF().size();
            const double stretch = std::max({1.0, m_size.width / std::max(svgSize.width(), 1e-3),
                                             m_size.height / std::max(svgSize.height(), 1e-3)});
            const double limit = (std::max(m_size.width, m_size.height) + kMarginPixels) / stretch;
            std::vector<DrawingElement> elements;
            const std::string document = prepareSvg(svg.text, svg.length, limit, elements);
            QSvgRenderer renderer(QByteArray::fromRawData(document.data(), qsizetype(document.size())));
            if (!renderer.isValid())
                return badData("the records make no drawable SVG");
            if (auto workError = checkDrawingWork(renderer, document, elements, QSize(int(m_size.width), int(m_size.height))))
                return workError;
            QImage image;
            if (auto error = startPaintTarget(target, image))
                return error;
            {
                QPainter painter(&image);
                // The SVG's own size comes out a pixel short of the frame:
                // it is drawn into the frame's whole rectangle.
                renderer.render(&painter, QRectF(0, 0, m_size.width, m_size.height));
            }
            finishPaintTarget(target);
            return std::nullopt;
        } catch (const std::bad_alloc&) {
            return outOfMemory("no memory to draw the metafile");
        }
    }

private:
    std::optional<Error> convertToSvg(SvgText& svg) const
    {
        // libemf2svg takes a writable buffer, and keeps state of its own:
        // one conversion at a time.
        static std::mutex mutex;
        std::lock_guard lock(mutex);
        std::vector<char> contents = checkedRecords(m_bytes);
        forgetHeaderExtras(contents, m_headerBytes);
        char nameSpace[] = "";
        generatorOptions options{};
        options.nameSpace = nameSpace;
        options.verbose = false;
        options.emfplus = false; // the plain EMF records every EMF+ file also carries
        options.svgDelimiter = true;
        options.imgWidth = m_size.width;
        options.imgHeight = m_size.height;
        if (emf2svg(contents.data(), contents.size(), &svg.text, &svg.length, &options) == 0 || !svg.text)
            return badData("the converter to SVG refuses the records");
        return std::nullopt;
    }

    ImageInfo m_size;
    std::uint32_t m_headerBytes; // the header record's size, checked to lie within the file
    std::span<const std::uint8_t> m_bytes;
};

} // namespace

Expected<std::unique_ptr<Decoder>> createEmfDecoder(const Source& source, const Limits& limits)
{
    EmfHeader header;
    if (auto headerError = readEmfHeader(source.bytes, header))
        return *headerError;
    const ImageInfo size = emfPictureSize(header);
    if (auto sizeError = checkPictureSize(size.width, size.height, limits))
        return *sizeError;
    if (auto recordError = checkEmfRecords(source.bytes))
        return *recordError;
    return std::make_unique<EmfDecoder>(size, header.headerBytes, source.bytes);
}

} // namespace kit::metafile
