#include "GifDecoder.h"

#include "RowStrips.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include <gif_lib.h>

namespace kit {

static_assert(std::endian::native == std::endian::little, "pixel words are filled as little-endian B, G, R, 0 bytes");

namespace {

struct GifInput {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool ranShort = false; // giflib asked for bytes past the end
};

int readGifBytes(GifFileType* gif, GifByteType* out, int length)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    if (length <= 0)
        return 0;
    const std::size_t wanted = std::size_t(length);
    const std::size_t count = std::min(wanted, input->bytes.size() - input->position);
    if (count < wanted)
        input->ranShort = true;
    if (count == 0)
        return 0; // memcpy must not see the null data of an empty span
    std::memcpy(out, input->bytes.data() + input->position, count);
    input->position += count;
    return int(count);
}

Error gifError(const GifInput& input, int code)
{
    // giflib reports a short read as a failed read; the input knows better.
    if (input.ranShort || code == D_GIF_ERR_EOF_TOO_SOON)
        return truncated("the data ends before the picture does");
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM)
        return outOfMemory("no memory for the GIF reader");
    // giflib also reports some damage (a code size past 8 bits) as a failed read.
    if (code == D_GIF_ERR_READ_FAILED)
        return badData("damaged image data");
    const char* text = GifErrorString(code);
    return badData(text ? text : "damaged GIF data (giflib error " + std::to_string(code) + ")");
}

class GifDecoder final : public RowDecoder {
public:
    explicit GifDecoder(std::span<const std::uint8_t> bytes) { m_input.bytes = bytes; }
    ~GifDecoder() override
    {
        if (m_gif) {
            int ignored = 0;
            DGifCloseFile(m_gif, &ignored);
        }
    }
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    std::optional<Error> readHeader(const Limits& limits)
    {
        int code = D_GIF_SUCCEEDED;
        m_gif = DGifOpen(&m_input, readGifBytes, &code);
        if (!m_gif)
            return gifError(m_input, code);
        if (auto sizeError = checkPictureSize(std::uint32_t(m_gif->SWidth), std::uint32_t(m_gif->SHeight), limits))
            return sizeError;
        m_width = std::uint32_t(m_gif->SWidth);
        m_height = std::uint32_t(m_gif->SHeight);

        const ColorMapObject* global = m_gif->SColorMap;
        if (global && m_gif->SBackGroundColor >= 0 && m_gif->SBackGroundColor < global->ColorCount) {
            const GifColorType& c = global->Colors[m_gif->SBackGroundColor];
            m_background = packRgb(c.Red, c.Green, c.Blue);
        }

        // Extensions before the first image (graphic control, comments, loops) change no stored colour.
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(m_gif, &type) == GIF_ERROR)
                return gifError(m_input, m_gif->Error);
            if (type == IMAGE_DESC_RECORD_TYPE)
                break;
            if (type == TERMINATE_RECORD_TYPE)
                return badData("the file holds no image");
            if (type != EXTENSION_RECORD_TYPE)
                return badData("an unknown record before the first image");
            int extensionCode = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(m_gif, &extensionCode, &block) == GIF_ERROR)
                return gifError(m_input, m_gif->Error);
            while (block) {
                if (DGifGetExtensionNext(m_gif, &block) == GIF_ERROR)
                    return gifError(m_input, m_gif->Error);
            }
        }
        if (DGifGetImageDesc(m_gif) == GIF_ERROR)
            return gifError(m_input, m_gif->Error);
        const GifImageDesc& frame = m_gif->Image;
        if (frame.Left < 0 || frame.Top < 0 || frame.Width < 0 || frame.Height < 0)
            return badData("a frame with a negative place or size");
        // Every row of the frame may have to be decoded, even where it lies off the screen.
        if (frame.Width > 0 && frame.Height > 0) {
            if (auto sizeError = checkPictureSize(std::uint32_t(frame.Width), std::uint32_t(frame.Height), limits))
                return sizeError;
        }
        buildPalette(frame.ColorMap ? frame.ColorMap : global);
        return std::nullopt;
    }

    ImageInfo info() const override { return {m_width, m_height}; }

    // Counts the frames by walking the blocks of the file, whose image data
    // it skips a sub-block at a time; a transparent colour of the first frame
    // is its graphic control's.
    PictureDescription describe() const override
    {
        PictureDescription description;
        description.colour = "palette";
        const ColorMapObject* map = m_gif->Image.ColorMap ? m_gif->Image.ColorMap : m_gif->SColorMap;
        if (map) {
            description.paletteColours = unsigned(map->ColorCount);
            description.bitsPerSample = unsigned(map->BitsPerPixel);
        }
        const std::span<const std::uint8_t> bytes = m_input.bytes;
        std::size_t at = 13;
        if (bytes.size() < at)
            return description;
        if (bytes[10] & 0x80)
            at += std::size_t(3) << ((bytes[10] & 7) + 1);
        // Skips sub-blocks from at; false when the file ends first.
        auto skipSubBlocks = [&]() {
            while (at < bytes.size()) {
                const std::size_t length = bytes[at++];
                if (length == 0)
                    return true;
                at += length;
            }
            return false;
        };
        std::uint32_t frames = 0;
        while (at < bytes.size()) {
            const std::uint8_t introducer = bytes[at++];
            if (introducer == 0x21) {
                if (at + 5 < bytes.size() && bytes[at] == 0xF9 && frames == 0 && (bytes[at + 2] & 1))
                    description.alpha = true;
                ++at;
                if (!skipSubBlocks())
                    break;
            } else if (introducer == 0x2C) {
                if (at + 9 > bytes.size())
                    break;
                const std::uint8_t flags = bytes[at + 8];
                at += 9;
                if (flags & 0x80)
                    at += std::size_t(3) << ((flags & 7) + 1);
                ++at; // the LZW code size
                ++frames;
                if (!skipSubBlocks())
                    break;
            } else {
                break; // the trailer, or bytes that are no block
            }
        }
        description.frames = std::max<std::uint32_t>(frames, 1);
        return description;
    }

protected:
    // A frame stored row after row streams: the screen's rows above and below
    // it are the background, and its rows are read as the screen's rows reach
    // them (none past the last on the screen). An interlaced frame keeps the
    // picture buffer.
    bool streams() const override { return !m_gif->Image.Interlace; }
    std::uint64_t fillBytes() const override { return std::uint64_t(std::uint32_t(m_gif->Image.Width)); }

    std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) override
    {
        return streams() ? nextRows(target, top) : wholeFrame(target);
    }

private:
    // The frame's passes into the whole picture: an interlaced frame's rows come in four.
    std::optional<Error> wholeFrame(const PixelTarget& target)
    {
        const FramePlace place = framePlace();
        const GifImageDesc& frame = m_gif->Image;
        const std::uint32_t frameHeight = std::uint32_t(frame.Height);
        if (!place.covered) {
            for (std::uint32_t y = 0; y < m_height; ++y)
                std::fill_n(target.row(y), m_width, m_background);
        }
        if (!place.visible())
            return std::nullopt;

        // Rows in the order they are stored: all at once, or the four passes of an interlaced frame.
        struct Pass {
            std::uint32_t first;
            std::uint32_t step;
        };
        static constexpr Pass kStraight[] = {{0, 1}};
        static constexpr Pass kInterlaced[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
        const std::span<const Pass> passes = frame.Interlace ? std::span<const Pass>(kInterlaced) : std::span<const Pass>(kStraight);

        // Rows below the screen that come after the last row on it need not be decoded.
        const std::uint32_t visibleRows = place.visibleBottom - place.top;
        std::uint64_t lastNeeded = 0;
        {
            std::uint64_t index = 0;
            for (const Pass& pass : passes) {
                if (pass.first < frameHeight) {
                    const std::uint64_t count = (frameHeight - pass.first + pass.step - 1) / pass.step;
                    if (pass.first < visibleRows)
                        lastNeeded = index + (visibleRows - 1 - pass.first) / pass.step;
                    index += count;
                }
            }
        }

        std::vector<GifPixelType> line(std::size_t(frame.Width));
        std::uint64_t index = 0;
        for (const Pass& pass : passes) {
            for (std::uint32_t y = pass.first; y < frameHeight; y += pass.step, ++index) {
                if (index > lastNeeded)
                    return std::nullopt;
                if (DGifGetLine(m_gif, line.data(), frame.Width) == GIF_ERROR)
                    return gifError(m_input, m_gif->Error);
                if (y < visibleRows)
                    place.copyRow(line.data(), target.row(place.top + y), m_palette);
            }
        }
        return std::nullopt;
    }

    // The screen's rows top to top + strip.height - 1, the frame's rows read in order.
    std::optional<Error> nextRows(const PixelTarget& strip, std::uint32_t stripTop)
    {
        const FramePlace place = framePlace();
        if (stripTop == 0)
            m_line.resize(std::size_t(m_gif->Image.Width));
        for (std::uint32_t i = 0; i < strip.height; ++i) {
            const std::uint32_t y = stripTop + i;
            std::uint32_t* row = strip.row(i);
            if (!place.covered)
                std::fill_n(row, m_width, m_background);
            if (!place.visible() || y < place.top || y >= place.visibleBottom)
                continue;
            if (DGifGetLine(m_gif, m_line.data(), m_gif->Image.Width) == GIF_ERROR)
                return gifError(m_input, m_gif->Error);
            place.copyRow(m_line.data(), row, m_palette);
        }
        return std::nullopt;
    }

private:
    // Where the first frame lies on the screen; what lies outside is read and dropped.
    struct FramePlace {
        std::uint32_t left = 0;
        std::uint32_t top = 0;
        std::uint32_t visibleLeft = 0;
        std::uint32_t visibleRight = 0;
        std::uint32_t visibleBottom = 0;
        bool covered = false; // the frame covers the whole screen

        bool visible() const { return visibleLeft < visibleRight && top < visibleBottom; }

        // One frame row's visible pixels into its screen row.
        void copyRow(const GifPixelType* line, std::uint32_t* screenRow, const std::array<std::uint32_t, 256>& palette) const
        {
            std::uint32_t* out = screenRow + visibleLeft;
            const GifPixelType* in = line + (visibleLeft - left);
            for (std::uint32_t x = 0; x < visibleRight - visibleLeft; ++x)
                out[x] = palette[in[x]];
        }
    };

    FramePlace framePlace() const
    {
        const GifImageDesc& frame = m_gif->Image;
        FramePlace place;
        place.left = std::uint32_t(frame.Left);
        place.top = std::uint32_t(frame.Top);
        place.visibleLeft = std::min(place.left, m_width);
        place.visibleRight = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(place.left) + std::uint32_t(frame.Width), m_width));
        place.visibleBottom = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(place.top) + std::uint32_t(frame.Height), m_height));
        place.covered = place.left == 0 && place.top == 0 && place.visibleRight == m_width && place.visibleBottom == m_height;
        return place;
    }

    // Indexes past the end of the colour map are black. Without any colour map,
    // index 0 is black and every other index white: files without one are
    // bilevel pictures from old writers.
    void buildPalette(const ColorMapObject* map)
    {
        m_palette.fill(0);
        if (!map) {
            std::fill(m_palette.begin() + 1, m_palette.end(), 0xFFFFFFu);
            return;
        }
        const int count = std::clamp(map->ColorCount, 0, 256);
        for (int i = 0; i < count; ++i)
            m_palette[std::size_t(i)] = packRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }

    GifInput m_input;
    GifFileType* m_gif = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_background = 0;
    std::vector<GifPixelType> m_line; // one frame row, while rows are read in strips
    std::array<std::uint32_t, 256> m_palette{};
};

} // namespace

bool sniffGif(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0 && (bytes[4] == '7' || bytes[4] == '9') &&
           bytes[5] == 'a';
}

Expected<std::unique_ptr<Decoder>> createGifDecoder(const Source& source, const Limits& limits)
{
    auto decoder = std::make_unique<GifDecoder>(source.bytes);
    if (auto headerError = decoder->readHeader(limits))
        return *headerError;
    return decoder;
}

} // namespace kit
