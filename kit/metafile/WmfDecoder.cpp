/*
 * Turns a placeable WMF into pixels in two stages. The factory reads the header, works out the
 * picture's size and walks the records, so bad input is refused before a decoder exists. Decoding
 * then plays the same bytes onto an image laid over the caller's pixel store.
 */
#include "WmfDecoder.h"

#include "GuiContext.h"
#include "PaintTarget.h"
#include "WmfPlayer.h"
#include "WmfRecords.h"

#include "kit/MetafileFormat.h"

#include <new>

namespace kit::metafile {

namespace {

class WmfDecoder final : public Decoder {
public:
    WmfDecoder(const PlaceableWmfHeader& header, ImageInfo size, std::span<const std::uint8_t> bytes,
               const Limits& limits)
        : m_header(header), m_size(size), m_bytes(bytes), m_limits(limits)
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
        // Comes before the target is touched: a thread that cannot have the application object
        // fails here with the pixels unchanged.
        if (auto guiError = ensureGuiApplication())
            return guiError;
        try {
            QImage image;
            if (auto error = startPaintTarget(target, image))
                return error;
            // The error is held, not returned at once, so the top byte Qt sets in each pixel is
            // cleared even when playing stops early.
            auto error = playWmf(m_bytes, m_header, image, m_limits);
            finishPaintTarget(target);
            return error;
        } catch (const std::bad_alloc&) {
            return outOfMemory("no memory to draw the metafile");
        }
    }

private:
    PlaceableWmfHeader m_header;
    ImageInfo m_size;
    // A view, not a copy: the source's bytes must outlive the decoder.
    std::span<const std::uint8_t> m_bytes;
    Limits m_limits;
};

} // namespace

Expected<std::unique_ptr<Decoder>> createWmfDecoder(const Source& source, const Limits& limits)
{
    PlaceableWmfHeader header;
    if (auto headerError = readPlaceableWmfHeader(source.bytes, header))
        return *headerError;
    // The size in inches is the box divided by this, so 0 has to be refused first; 2880 units at
    // 1440 per inch make 2 inches, or 192 pixels.
    if (header.unitsPerInch == 0)
        return badData("the header gives 0 units per inch");
    const ImageInfo size = placeableWmfPictureSize(header);
    if (auto sizeError = checkPictureSize(size.width, size.height, limits))
        return *sizeError;
    // Every record's length is checked before anything is drawn, so a cut or
    // broken file fails here rather than half drawn.
    if (auto recordError = walkWmfRecords(source.bytes, header.recordsOffset,
                                          [](const WmfRecord&) { return std::optional<Error>(); }))
        return *recordError;
    return std::make_unique<WmfDecoder>(header, size, source.bytes, limits);
}

} // namespace kit::metafile
