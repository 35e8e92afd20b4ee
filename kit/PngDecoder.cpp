#include "PngDecoder.h"

#include "ByteReader.h"
#include "PngFastPath.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace kit {

static_assert(std::endian::native == std::endian::little, "pixel words are filled as little-endian B, G, R, 0 bytes");

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng refuses any chunk but IDAT that is longer than this. The only chunk it
// keeps in memory here is PLTE (768 bytes at most); the others are checked and
// skipped, so the bound only turns away files with absurd ancillary chunks.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(16) << 20;

// Chunks that cannot change the stored colours, skipped without being parsed:
// no gamma or colour-profile conversion is wanted, and transparency is dropped.
// tRNS is among them, so a palette entry keeps its colour whatever its alpha.
constexpr png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0"
                                      "sRGB\0tEXt\0tIME\0tRNS\0zTXt";
constexpr int kIgnoredChunkCount = int(sizeof kIgnoredChunks / 5);

struct ReadState {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool truncated = false;
    char message[160] = {};
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are about damage libpng has worked around; the picture is kept.
void onPngWarning(png_structp, png_const_charp) {}

void onPngRead(png_structp png, png_bytep out, std::size_t length)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->bytes.size() - state->position) {
        state->truncated = true;
        png_error(png, "the data ends before the picture does");
    }
    std::memcpy(out, state->bytes.data() + state->position, length);
    state->position += length;
}

class PngDecoder final : public Decoder {
public:
    PngDecoder(std::span<const std::uint8_t> bytes, bool fastPath) : m_fastPath(fastPath) { m_state.bytes = bytes; }
    ~PngDecoder() override
    {
        if (m_png)
            png_destroy_read_struct(&m_png, m_pngInfo ? &m_pngInfo : nullptr, nullptr);
    }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    std::optional<Error> readHeader(const Limits& limits)
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_state, onPngError, onPngWarning);
        if (m_png)
            m_pngInfo = png_create_info_struct(m_png);
        if (!m_png || !m_pngInfo)
            return outOfMemory("no memory for the PNG reader");
        return runHeader(limits);
    }

    ImageInfo info() const override { return ImageInfo{m_width, m_height}; }

    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) override
    {
        if (target.width != m_width || target.height != m_height)
            return badData("the pixel store does not have the picture's size");
        if (m_fastPath && fastPathFits(budget.workingBytes)) {
            Expected<PngFastOutcome> fast = decodePngFast(m_state.bytes, m_firstIdat, m_picture, target, budget.threads);
            if (!fast)
                return fast.error();
            if (*fast == PngFastOutcome::Decoded)
                return std::nullopt;
        }
        // libpng stands where the header left it, at the first IDAT chunk.
        return runDecode(target);
    }

    // The fast path hands rows over as they are unfiltered; what it leaves
    // to libpng goes through a picture buffer.
    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        if (streamsRows(budget)) {
            Expected<PngFastOutcome> fast = decodePngFastRows(m_state.bytes, m_firstIdat, m_picture, sink, budget.threads);
            if (!fast)
                return fast.error();
            if (*fast == PngFastOutcome::Decoded)
                return std::nullopt;
            m_fastPath = false; // no second try in decode()
        }
        return Decoder::decodeRows(sink, budget);
    }

    // The fast path's answer: data it cannot be sure of (chunks out of the
    // usual order, no memory for the inflated rows) still go to libpng.
    // Its inflated rows must fit the budget.
    bool streamsRows(const DecodeBudget& budget) const override
    {
        return m_fastPath && !m_picture.interlaced && fastPathFits(budget.workingBytes);
    }

    // The fast path's inflated rows, beside a picture of its own for an
    // interlaced picture; and at least what libpng needs when the fast path
    // leaves the data to it: a picture of its own.
    std::uint64_t rowsBytesWanted(unsigned threads) const override
    {
        const std::uint64_t throughLibpng = Decoder::rowsBytesWanted(threads);
        if (!m_fastPath)
            return throughLibpng;
        const std::uint64_t inflated = pngFastPathBytes(m_picture);
        return m_picture.interlaced ? throughLibpng + inflated : std::max(inflated, throughLibpng);
    }

    // From the header libpng has read: up to the first image data.
    PictureDescription describe() const override
    {
        PictureDescription description;
        const int colourType = m_picture.samples.colourType;
        const int depth = m_picture.samples.depth;
        description.bitsPerSample = unsigned(depth);
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            description.colour = "palette";
            png_colorp palette = nullptr;
            int entries = 0;
            if (png_get_PLTE(m_png, m_pngInfo, &palette, &entries) == PNG_INFO_PLTE)
                description.paletteColours = unsigned(entries);
        } else {
            description.colour = (colourType & PNG_COLOR_MASK_COLOR) ? "RGB" : "grey";
        }
        description.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || hasChunkBeforeData("tRNS");
        return description;
    }

private:
    // Whether a chunk of this type stands between the signature and the
    // first image data (libpng is told to skip the chunks nothing decodes).
    bool hasChunkBeforeData(const char* type) const
    {
        const std::span<const std::uint8_t> bytes = m_state.bytes;
        std::size_t at = 8;
        while (at + 8 <= m_firstIdat && at + 8 <= bytes.size()) {
            const std::uint64_t length = std::uint64_t(bytes[at]) << 24 | std::uint64_t(bytes[at + 1]) << 16 |
                                         std::uint64_t(bytes[at + 2]) << 8 | bytes[at + 3];
            if (std::memcmp(bytes.data() + at + 4, type, 4) == 0)
                return true;
            // length + 12 cannot wrap: length is below 2^32.
            at += std::size_t(length + 12);
        }
        return false;
    }

    // Beyond the budget libpng decodes instead, a row at a time.
    bool fastPathFits(std::uint64_t allowedBytes) const { return pngFastPathBytes(m_picture) <= allowedBytes; }

    // The phases that call libpng. Each sets the jump target its errors return
    // to, and keeps everything it needs afterwards in members: locals changed
    // after setjmp are not to be trusted once longjmp has come back.
    std::optional<Error> runHeader(const Limits& limits)
    {
        if (setjmp(png_jmpbuf(m_png)))
            return lastError();
        png_set_read_fn(m_png, &m_state, onPngRead);
        png_set_user_limits(m_png, limits.maxSide, limits.maxSide);
        png_set_chunk_malloc_max(m_png, kMaxChunkBytes);
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(m_png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
        png_read_info(m_png, m_pngInfo);

        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int depth = 0;
        int colourType = 0;
        int interlace = 0;
        png_get_IHDR(m_png, m_pngInfo, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
        m_width = width;
        m_height = height;
        describePicture(depth, colourType, interlace);
        // Every variant becomes 8-bit B, G, R, 0 inside libpng, so rows land in
        // the caller's store as they are.
        if (colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(m_png);
        if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
            if (depth < 8)
                png_set_expand_gray_1_2_4_to_8(m_png);
            png_set_gray_to_rgb(m_png);
        }
        if (depth == 16)
            png_set_scale_16(m_png); // rounds: (v * 255 + 32767) / 65535
        // Alpha is dropped, never composited: each pixel keeps its stored colour.
        png_set_strip_alpha(m_png);
        png_set_bgr(m_png);
        png_set_filler(m_png, 0, PNG_FILLER_AFTER);
        m_passes = png_set_interlace_handling(m_png);
        png_read_update_info(m_png, m_pngInfo);
        if (png_get_bit_depth(m_png, m_pngInfo) != 8 || png_get_channels(m_png, m_pngInfo) != 4 ||
            png_get_rowbytes(m_png, m_pngInfo) != std::size_t(width) * 4)
            return badData("libpng cannot give this picture as 8-bit BGRX");
        return std::nullopt;
    }

    // What the fast path needs: png_read_info has read up to the data of the first IDAT chunk.
    void describePicture(int depth, int colourType, int interlace)
    {
        m_firstIdat = m_state.position - 8;
        m_picture = PngPicture{m_width, m_height, interlace != PNG_INTERLACE_NONE, {colourType, depth, {}}};
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(m_png, m_pngInfo, &palette, &entries) == PNG_INFO_PLTE) {
            for (int i = 0; i < entries && i < 256; ++i)
                m_picture.samples.palette[std::size_t(i)] = packRgb(palette[i].red, palette[i].green, palette[i].blue);
        }
    }

    std::optional<Error> runDecode(const PixelTarget& target)
    {
        if (setjmp(png_jmpbuf(m_png)))
            return lastError();
        // An interlaced picture comes in seven passes over the same rows; libpng
        // adds each pass's pixels to what the row already holds.
        for (int pass = 0; pass < m_passes; ++pass) {
            for (std::uint32_t y = 0; y < target.height; ++y)
                png_read_row(m_png, reinterpret_cast<png_bytep>(target.row(y)), nullptr);
        }
        // Reads on to IEND, so that a file cut after its last row is still found to be cut.
        png_read_end(m_png, nullptr);
        return std::nullopt;
    }

    Error lastError() const
    {
        return Error{m_state.truncated ? ErrorKind::Truncated : ErrorKind::BadData, m_state.message};
    }

    ReadState m_state;
    png_structp m_png = nullptr;
    png_infop m_pngInfo = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    int m_passes = 1;
    bool m_fastPath = true;
    PngPicture m_picture;
    std::size_t m_firstIdat = 0;
};

} // namespace

bool sniffPng(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

namespace {

Expected<std::unique_ptr<Decoder>> createDecoder(const Source& source, const Limits& limits, bool fastPath)
{
    std::span<const std::uint8_t> bytes = source.bytes;
    std::size_t head = std::min(bytes.size(), sizeof kSignature);
    if (!std::equal(bytes.begin(), bytes.begin() + std::ptrdiff_t(head), kSignature))
        return badData("not a PNG file");
    if (bytes.size() < sizeof kSignature)
        return truncated("the file ends inside the PNG signature");
    // The size is held to the caller's limits before libpng sees it, so that a
    // refusal says which limit; libpng's own limits are a second guard.
    ByteReader reader(bytes);
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (reader.seek(sizeof kSignature) && reader.u32be(length) && reader.u32be(type) && type == 0x49484452u /* IHDR */ &&
        reader.u32be(width) && reader.u32be(height) && width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX) {
        if (auto sizeError = checkPictureSize(width, height, limits))
            return *sizeError;
    }
    auto decoder = std::make_unique<PngDecoder>(bytes, fastPath);
    if (auto headerError = decoder->readHeader(limits))
        return *headerError;
    return decoder;
}

} // namespace

Expected<std::unique_ptr<Decoder>> createPngDecoder(const Source& source, const Limits& limits)
{
    return createDecoder(source, limits, true);
}

Expected<std::unique_ptr<Decoder>> createPngDecoderThroughLibpng(const Source& source, const Limits& limits)
{
    return createDecoder(source, limits, false);
}

} // namespace kit
