#include "JpegDecoder.h"

#include "ExifOrientation.h"

#include "base/StripBytes.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>
#include <jerror.h>

namespace kit {

static_assert(std::endian::native == std::endian::little, "pixel words are filled as little-endian B, G, R, 0 bytes");

namespace {

// A progressive file may hold any number of scans, each of which walks the
// whole picture: a few kilobytes could keep the decoder busy for minutes.
// Encoders write about ten; no real file comes near this.
constexpr int kMaxScans = 500;

// Nor may the scans together decode more blocks than kMaxPasses times the
// picture's blocks, which bounds the work by the picture's size, not the
// file's: a scan of one component visits that component's blocks, and the
// progressions encoders write visit every block about five times in all
// (cjpeg's for three components: 4.8). A 16384 x 16384 picture of scans
// that hold nothing but end-of-band runs stops after about a second. Below
// kFreeBlockVisits (some milliseconds' work) a small picture keeps its 500
// scans.
constexpr std::uint64_t kMaxPasses = 16;
constexpr std::uint64_t kFreeBlockVisits = std::uint64_t(1) << 20;

// Rows handed to libjpeg per call; it fills at most rec_outbuf_height (1 to 4).
constexpr int kRowBatch = 16;

// The error manager: libjpeg calls error_exit and never expects it to return,
// so it jumps back to the setjmp of the phase that is running.
struct ErrorState {
    jpeg_error_mgr manager; // first, so that the pointer libjpeg holds is one to the whole
    std::jmp_buf jump;
    ErrorKind kind;
    char message[JMSG_LENGTH_MAX];
    char memoryRefusal[96]; // the reason given when libjpeg's buffers would pass the limit
    bool readingHeader;     // jpeg_read_header runs: no scan's data has been read yet
};

ErrorState& errorState(j_common_ptr info)
{
    return *reinterpret_cast<ErrorState*>(info->err);
}

// Leaves with libjpeg's message for its current error or warning.
[[noreturn]] void jumpOut(j_common_ptr info, ErrorKind kind)
{
    ErrorState& state = errorState(info);
    state.kind = kind;
    (*info->err->format_message)(info, state.message);
    std::longjmp(state.jump, 1);
}

// Leaves with a message of our own.
[[noreturn]] void jumpOut(j_common_ptr info, ErrorKind kind, const char* text)
{
    ErrorState& state = errorState(info);
    state.kind = kind;
    std::snprintf(state.message, sizeof state.message, "%s", text);
    std::longjmp(state.jump, 1);
}

[[noreturn]] void onError(j_common_ptr info)
{
    ErrorKind kind = ErrorKind::BadData;
    switch (info->err->msg_code) {
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF:
        kind = ErrorKind::Truncated;
        break;
    case JERR_OUT_OF_MEMORY:
        kind = ErrorKind::OutOfMemory;
        break;
    case JERR_NO_BACKING_STORE: // libjpeg's words for buffers beyond the limit set in readHeader
        jumpOut(info, ErrorKind::TooLarge, errorState(info).memoryRefusal);
    case JERR_IMAGE_TOO_BIG:
        kind = ErrorKind::TooLarge;
        break;
    case JERR_BAD_PRECISION: // 12-bit samples
    case JERR_SOF_UNSUPPORTED: // lossless and hierarchical JPEG
    case JERR_CONVERSION_NOTIMPL: // colour spaces without a conversion to RGB
    case JERR_NOT_COMPILED:
    case JERR_ARITH_NOTIMPL:
    case JERR_EMPTY_IMAGE: // the height comes later, in a DNL marker
        kind = ErrorKind::Unsupported;
        break;
    default:
        break;
    }
    jumpOut(info, kind);
}

// libjpeg reports damaged or missing data only as warnings, and goes on with
// made-up data: a file cut short, a scan without its data, codes that mean
// nothing. No such picture is kept: the rows it makes up are not the picture.
// The warnings about the version of a JFIF header, an unknown Adobe
// transform code or a broken colour profile say nothing about the pixels, and
// neither do stray bytes between the markers before the first scan (cameras
// write them): libjpeg skips them before it reads any coefficient. The same
// warning later means bytes of entropy-coded data were thrown away.
void onMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
        jumpOut(info, ErrorKind::Truncated);
    case JWRN_EXTRANEOUS_DATA:
        if (errorState(info).readingHeader)
            return;
        jumpOut(info, ErrorKind::BadData);
    case JWRN_JFIF_MAJOR:
    case JWRN_ADOBE_XFORM:
    case JWRN_BOGUS_ICC:
        return;
    default:
        jumpOut(info, ErrorKind::BadData);
    }
}

void discardMessage(j_common_ptr) {}

// The work of the scans read so far, counted as each scan starts.
struct ScanWork {
    jpeg_progress_mgr manager; // first, so that the pointer libjpeg holds is one to the whole
    int scansCounted = 0;
    std::uint64_t blockVisits = 0;
    std::uint64_t maxBlockVisits = 0;
};

std::uint64_t pictureBlocks(const jpeg_decompress_struct& info)
{
    std::uint64_t blocks = 0;
    for (int i = 0; i < info.num_components; ++i)
        blocks += std::uint64_t(info.comp_info[i].width_in_blocks) * info.comp_info[i].height_in_blocks;
    return blocks;
}

// libjpeg calls this before each row of blocks it reads, so a scan is
// counted before it decodes anything.
void onProgress(j_common_ptr info)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        char text[64];
        std::snprintf(text, sizeof text, "more than %d scans", kMaxScans);
        jumpOut(info, ErrorKind::BadData, text);
    }
    auto& work = *reinterpret_cast<ScanWork*>(decompress->progress);
    if (decompress->input_scan_number == work.scansCounted)
        return;
    work.scansCounted = decompress->input_scan_number;
    for (int i = 0; i < decompress->comps_in_scan; ++i) {
        const jpeg_component_info* component = decompress->cur_comp_info[i];
        work.blockVisits += std::uint64_t(component->width_in_blocks) * component->height_in_blocks;
    }
    if (work.blockVisits > work.maxBlockVisits) {
        char text[128];
        std::snprintf(text, sizeof text, "its first %d scans decode %llu blocks, more than the %llu allowed for its size",
                      work.scansCounted, static_cast<unsigned long long>(work.blockVisits),
                      static_cast<unsigned long long>(work.maxBlockVisits));
        jumpOut(info, ErrorKind::TooLarge, text);
    }
}

// Adobe's encoders store CMYK (and the K of YCCK) inverted: a sample s stands
// for ink 255 - s, so s is the light the ink lets through. As ImageMagick does,
// each colour is the light its ink lets through times the light black lets
// through: red = round(C * K / 255), green = round(M * K / 255),
// blue = round(Y * K / 255), on the stored (inverted) samples. Files without
// the Adobe marker store the ink itself and are inverted first.
void cmykToRgb(std::uint32_t* row, std::uint32_t width, bool storedInverted)
{
    const std::uint32_t flip = storedInverted ? 0 : 0xFFFFFFFFu;
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint32_t word = row[x] ^ flip; // bytes C, M, Y, K
        std::uint32_t c = word & 0xFF;
        std::uint32_t m = (word >> 8) & 0xFF;
        std::uint32_t y = (word >> 16) & 0xFF;
        std::uint32_t k = word >> 24;
        // Adding 127 rounds: a product over 255 never ends in exactly one half.
        row[x] = packRgb((c * k + 127) / 255, (m * k + 127) / 255, (y * k + 127) / 255);
    }
}

// libjpeg-turbo sets the X of BGRX to 0xFF; the kit's pixels have 0 there.
void clearFourthBytes(std::uint32_t* row, std::uint32_t width)
{
    for (std::uint32_t x = 0; x < width; ++x)
        row[x] &= 0x00FFFFFFu;
}

class JpegDecoder final : public Decoder {
public:
    explicit JpegDecoder(std::span<const std::uint8_t> bytes) : m_bytes(bytes)
    {
        m_info.err = jpeg_std_error(&m_errors.manager);
        m_errors.manager.error_exit = onError;
        m_errors.manager.emit_message = onMessage;
        m_errors.manager.output_message = discardMessage;
        m_progress.manager.progress_monitor = onProgress;
    }
    ~JpegDecoder() override { jpeg_destroy_decompress(&m_info); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    std::optional<Error> readHeader(const Limits& limits)
    {
        if (auto headerError = runHeader())
            return headerError;
        if (auto sizeError = checkPictureSize(m_info.image_width, m_info.image_height, limits))
            return sizeError;
        bool cmyk = m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK;
        m_cmyk = cmyk;
        m_storedInverted = cmyk && m_info.saw_Adobe_marker;
        m_orientation = jpegExifOrientation(m_bytes);
        // Four bytes a pixel either way, so libjpeg writes straight into the
        // caller's rows: BGRX for everything but CMYK, which is converted in place.
        m_info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
        // The defaults, stated: they are what djpeg uses.
        m_info.dct_method = JDCT_ISLOW;
        m_info.do_fancy_upsampling = TRUE;
        m_progress.maxBlockVisits = std::max(kMaxPasses * pictureBlocks(m_info), kFreeBlockVisits);
        m_info.progress = &m_progress.manager;
        // Until a decode says its budget, libjpeg keeps to what decoding beside the picture may use.
        keepWithin(workingBytesBeside(m_info.image_width, m_info.image_height, limits), " beside the picture");
        return std::nullopt;
    }

    ImageInfo info() const override { return ImageInfo{m_info.image_width, m_info.image_height}; }

    // From the frame header jpeg_read_header() has read, and the Exif
    // orientation, which decoding does not apply: rows come out as stored.
    PictureDescription describe() const override
    {
        PictureDescription description;
        description.bitsPerSample = unsigned(m_info.data_precision);
        switch (m_info.jpeg_color_space) {
        case JCS_GRAYSCALE: description.colour = "grey"; break;
        case JCS_YCbCr: description.colour = "YCbCr"; break;
        case JCS_CMYK: description.colour = "CMYK"; break;
        case JCS_YCCK: description.colour = "CMYK"; break;
        default: description.colour = "RGB"; break;
        }
        description.orientation = m_orientation;
        return description;
    }

    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) override
    {
        if (target.width != m_info.image_width || target.height != m_info.image_height)
            return badData("the pixel store does not have the picture's size");
        keepWithin(budget.workingBytes, " beside the picture");
        return runDecode(target);
    }

    // The rows go out in strips whatever the budget; what libjpeg's buffers
    // would need beyond it is refused.
    bool streamsRows(const DecodeBudget&) const override { return true; }

    // A progressive or multi-scan picture keeps the coefficients of the whole
    // picture until its last scan; one whose single scan holds every
    // component needs only libjpeg's row buffers.
    std::uint64_t rowsBytesWanted(unsigned) const override
    {
        const bool wholeStore = m_info.progressive_mode || m_info.comps_in_scan < m_info.num_components;
        const std::uint64_t library = wholeStore ? std::uint64_t(memoryLimit(~std::uint64_t(0))) : rowBuffersBytes();
        return library + stripBytes();
    }

    // Rows go out in strips (stripRows()): RGB bytes straight from libjpeg,
    // or for CMYK words converted in the strip.
    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        if (!m_cmyk)
            m_info.out_color_space = JCS_EXT_RGB;
        const std::uint64_t strip = stripBytes();
        if (strip > budget.workingBytes)
            return tooLarge("a strip of its rows needs more than the " + std::to_string(budget.workingBytes >> 20) +
                            " MiB this decoding may use");
        keepWithin(budget.workingBytes - strip, "");
        m_stripRows = stripRows();
        m_strip.reset(new (std::nothrow) std::uint8_t[std::size_t(strip)]);
        m_stripRowPointers.reset(new (std::nothrow) JSAMPROW[m_stripRows]);
        if (!m_strip || !m_stripRowPointers)
            return outOfMemory("no memory for " + std::to_string(m_stripRows) + " rows of " +
                               std::to_string(m_info.image_width) + " pixels");
        m_sink = &sink;
        return runDecodeRows();
    }

private:
    // libjpeg's buffers stop with an error beyond allowed bytes, before they are allocated.
    void keepWithin(std::uint64_t allowed, const char* where)
    {
        m_info.mem->max_memory_to_use = memoryLimit(allowed);
        std::snprintf(m_errors.memoryRefusal, sizeof m_errors.memoryRefusal, "its coefficient store needs more than %llu MiB%s",
                      static_cast<unsigned long long>(allowed >> 20), where);
    }

    // The rows of one strip on their way to the sink: RGB, or CMYK converted
    // there. A strip of a narrow picture holds about base::kStripBytes, so
    // that the writer takes it as it is instead of gathering small strips.
    std::uint32_t stripRows() const
    {
        const std::uint64_t rowBytes = std::uint64_t(m_info.image_width) * (m_cmyk ? 4 : 3);
        const std::uint64_t rows = std::max<std::uint64_t>(kRowBatch, base::kStripBytes / std::max<std::uint64_t>(rowBytes, 1));
        return std::uint32_t(std::min<std::uint64_t>(rows, std::max<JDIMENSION>(m_info.image_height, 1)));
    }
    std::uint64_t stripBytes() const { return std::uint64_t(m_info.image_width) * (m_cmyk ? 4 : 3) * stripRows(); }

    // libjpeg's own buffers when it keeps no coefficients of the whole picture.
    std::uint64_t rowBuffersBytes() const { return (std::uint64_t(4) << 20) + std::uint64_t(512) * m_info.image_width; }

    // The phases that call libjpeg. Each sets the jump target its errors return
    // to, and keeps everything it needs afterwards in members: locals changed
    // after setjmp are not to be trusted once longjmp has come back.
    std::optional<Error> runHeader()
    {
        if (setjmp(m_errors.jump))
            return lastError();
        jpeg_create_decompress(&m_info);
        jpeg_mem_src(&m_info, m_bytes.data(), static_cast<unsigned long>(m_bytes.size()));
        m_errors.readingHeader = true;
        jpeg_read_header(&m_info, TRUE);
        m_errors.readingHeader = false;
        return std::nullopt;
    }

    std::optional<Error> runDecode(const PixelTarget& target)
    {
        if (setjmp(m_errors.jump))
            return lastError();
        jpeg_start_decompress(&m_info);
        if (m_info.output_width != target.width || m_info.output_height != target.height ||
            m_info.output_components != 4)
            return badData("the decoder's output does not match the header");
        while (m_info.output_scanline < m_info.output_height) {
            JSAMPROW rows[kRowBatch];
            JDIMENSION first = m_info.output_scanline;
            JDIMENSION count = std::min<JDIMENSION>(kRowBatch, m_info.output_height - first);
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(target.row(first + i));
            JDIMENSION done = jpeg_read_scanlines(&m_info, rows, count);
            if (done == 0)
                return badData("the decoder made no progress");
            // Each row is finished while it is still in the cache.
            for (JDIMENSION i = 0; i < done; ++i) {
                auto* row = reinterpret_cast<std::uint32_t*>(rows[i]);
                if (m_cmyk)
                    cmykToRgb(row, target.width, m_storedInverted);
                else
                    clearFourthBytes(row, target.width);
            }
        }
        // Reads on to the end marker, so that a file cut after its last row is
        // still found to be cut.
        jpeg_finish_decompress(&m_info);
        return std::nullopt;
    }

    std::optional<Error> runDecodeRows()
    {
        if (setjmp(m_errors.jump))
            return lastError();
        jpeg_start_decompress(&m_info);
        const int components = m_cmyk ? 4 : 3;
        if (m_info.output_width != m_info.image_width || m_info.output_height != m_info.image_height ||
            m_info.output_components != components)
            return badData("the decoder's output does not match the header");
        const std::size_t rowBytes = std::size_t(m_info.output_width) * std::size_t(components);
        JSAMPROW* rows = m_stripRowPointers.get();
        while (m_info.output_scanline < m_info.output_height) {
            const JDIMENSION count = std::min<JDIMENSION>(m_stripRows, m_info.output_height - m_info.output_scanline);
            for (JDIMENSION i = 0; i < count; ++i)
                rows[i] = m_strip.get() + i * rowBytes;
            // libjpeg gives a few rows per call: the strip is filled before it goes out.
            for (JDIMENSION filled = 0; filled < count;) {
                const JDIMENSION done = jpeg_read_scanlines(&m_info, rows + filled, count - filled);
                if (done == 0)
                    return badData("the decoder made no progress");
                filled += done;
            }
            if (m_cmyk) {
                auto* words = reinterpret_cast<std::uint32_t*>(m_strip.get());
                for (JDIMENSION i = 0; i < count; ++i)
                    cmykToRgb(words + std::size_t(i) * m_info.output_width, m_info.output_width, m_storedInverted);
                m_sink->wordRows(words, m_info.output_width, count);
            } else {
                m_sink->rgbRows(m_strip.get(), count);
            }
        }
        jpeg_finish_decompress(&m_info);
        return std::nullopt;
    }

    // The most libjpeg may hold for this picture: the coefficients of every
    // component (128 bytes a block), which a progressive or multi-scan file
    // keeps for the whole picture, and room for row buffers, which grow with
    // the width; never more than allowed (beside the picture, unless the rows
    // are streamed). Its whole-picture buffers stop with an error beyond this
    // before they are allocated, so no header can make it allocate out of
    // proportion to the declared size.
    long memoryLimit(std::uint64_t allowed) const
    {
        std::uint64_t bytes = rowBuffersBytes();
        for (int i = 0; i < m_info.num_components; ++i) {
            const jpeg_component_info& component = m_info.comp_info[i];
            std::uint64_t h = std::max(component.h_samp_factor, 1);
            std::uint64_t v = std::max(component.v_samp_factor, 1);
            std::uint64_t columns = (component.width_in_blocks + h - 1) / h * h;
            std::uint64_t rows = (component.height_in_blocks + v - 1) / v * v;
            bytes += columns * rows * DCTSIZE2 * sizeof(JCOEF);
        }
        bytes = std::min(bytes, allowed);
        return long(std::min<std::uint64_t>(bytes, LONG_MAX));
    }

    Error lastError() const { return Error{m_errors.kind, m_errors.message}; }

    std::span<const std::uint8_t> m_bytes;
    jpeg_decompress_struct m_info{};
    ErrorState m_errors{};
    ScanWork m_progress{};
    bool m_cmyk = false;
    bool m_storedInverted = false;
    unsigned m_orientation = 0; // the Exif orientation, 0 without one
    std::unique_ptr<std::uint8_t[]> m_strip; // rows on their way to m_sink
    std::unique_ptr<JSAMPROW[]> m_stripRowPointers; // into m_strip, for libjpeg
    JDIMENSION m_stripRows = 0;
    RowSink* m_sink = nullptr;
};

} // namespace

bool sniffJpeg(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Expected<std::unique_ptr<Decoder>> createJpegDecoder(const Source& source, const Limits& limits)
{
    auto decoder = std::make_unique<JpegDecoder>(source.bytes);
    if (auto headerError = decoder->readHeader(limits))
        return *headerError;
    return decoder;
}

} // namespace kit
