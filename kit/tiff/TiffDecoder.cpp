#include "TiffDecoder.h"

#include "kit/RowStrips.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <tiffio.h>

namespace kit {

static_assert(std::endian::native == std::endian::little, "pixel words are filled as 0x00RRGGBB words");

namespace {

// --- libtiff reads the file's bytes in memory, never the path.

struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
};

tmsize_t readMemory(thandle_t handle, void* out, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->position >= file->bytes.size())
        return 0;
    const std::uint64_t count = std::min<std::uint64_t>(std::uint64_t(size), file->bytes.size() - file->position);
    std::memcpy(out, file->bytes.data() + file->position, std::size_t(count));
    file->position += count;
    return tmsize_t(count);
}

tmsize_t writeNothing(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->bytes.size();
    else if (whence != SEEK_SET)
        return toff_t(-1);
    if (offset > UINT64_MAX - base)
        return toff_t(-1);
    // Seeking past the end is allowed, as with a file; reads there return nothing.
    file->position = base + offset;
    return file->position;
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOfMemory(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

// The bytes are already in memory: libtiff reads strips from them in place.
int mapMemory(thandle_t handle, void** base, toff_t* size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(file->bytes.data()); // read only: the file is opened for reading
    *size = file->bytes.size();
    return 1;
}

void unmapNothing(thandle_t, void*, toff_t) {}

// --- libtiff's complaints go to the decoder, per open file; the first error is the reason.

struct Complaints {
    std::string firstError;
    std::string prematureEnd; // the fax and JPEG codecs only warn when the data end early
};

// Some of libtiff's messages run over several lines; a reason is one line.
std::string oneLine(const char* text)
{
    std::string line;
    bool pendingSpace = false;
    for (const char* c = text; *c; ++c) {
        if (*c == '\n' || *c == '\r' || *c == '\t' || *c == ' ') {
            pendingSpace = !line.empty();
            continue;
        }
        if (pendingSpace)
            line += ' ';
        pendingSpace = false;
        line += *c;
    }
    return line;
}

int keepError(TIFF*, void* userData, const char* module, const char* format, va_list arguments)
{
    auto* complaints = static_cast<Complaints*>(userData);
    if (complaints->firstError.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, arguments);
        complaints->firstError = oneLine(text);
        (void)module;
    }
    return 1; // handled: libtiff's process-wide handler is not called
}

int keepPrematureEnd(TIFF*, void* userData, const char*, const char* format, va_list arguments)
{
    auto* complaints = static_cast<Complaints*>(userData);
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (complaints->prematureEnd.empty() && (std::strstr(text, "Premature") || std::strstr(text, "premature")))
        complaints->prematureEnd = oneLine(text);
    return 1;
}

// Some codecs still report through the process-wide handlers, which print on
// standard error by default. The module is the only user of libtiff in the
// program, so those are silenced once; every error that matters also makes
// the failing call return failure.
void silenceProcessWideHandlers()
{
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

Error tiffError(const Complaints& complaints, const char* fallback)
{
    const std::string& text = complaints.firstError;
    const bool shortData = text.find("Read error") != std::string::npos ||
                           text.find("end of file") != std::string::npos ||
                           text.find("Not enough data") != std::string::npos ||
                           text.find("premature") != std::string::npos ||
                           text.find("past end") != std::string::npos;
    return Error{shortData ? ErrorKind::Truncated : ErrorKind::BadData, text.empty() ? fallback : text};
}

// Opens the file's first picture with libtiff, its complaints kept in
// complaints; maxAllocation bounds each of libtiff's buffers.
std::optional<Error> openTiff(MemoryFile& file, Complaints& complaints, std::uint64_t maxAllocation, TIFF*& tiff)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return outOfMemory("no memory for the TIFF reader");
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &complaints);
    TIFFOpenOptionsSetWarningHandlerExtR(options, keepPrematureEnd, &complaints);
    // libtiff's buffers come beside the picture: none of them beyond what
    // the limits allow there.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(std::min<std::uint64_t>(maxAllocation, INT64_MAX)));
    tiff = TIFFClientOpenExt("picture", "r", &file, readMemory, writeNothing, seekMemory, closeNothing, sizeOfMemory,
                             mapMemory, unmapNothing, options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return tiffError(complaints, "not a readable TIFF file");
    return std::nullopt;
}

// Compressions whose strips are coded each on its own, which several
// threads may read apart with a handle each.
bool stripsDecodeApart(std::uint16_t compression)
{
    return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_PACKBITS;
}

// --- colour conversions of one row of samples into pixel words.

// How the stored samples become colours.
enum class Layout {
    Indexed, // 1 to 8 bits a sample looked up in a table: grey, bilevel or palette
    Grey16,
    Rgb8,
    Rgb16,
    Cmyk8,
    Cmyk16,
};

// As the JPEG decoder does for CMYK: each colour is the light its ink lets
// through times the light black lets through, rounded.
inline std::uint32_t cmykPixel(std::uint32_t c, std::uint32_t m, std::uint32_t y, std::uint32_t k)
{
    const std::uint32_t white = 255 - k;
    return packRgb(((255 - c) * white + 127) / 255, ((255 - m) * white + 127) / 255, ((255 - y) * white + 127) / 255);
}

inline std::uint16_t load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2); // libtiff hands 16-bit samples over in the machine's order
    return v;
}

// What one buffer row holds: all samples of each pixel (contiguous), or one
// sample of one plane (separate planes).
struct RowShape {
    Layout layout = Layout::Indexed;
    unsigned bits = 8;
    unsigned samplesPerPixel = 1; // samples to step over from one pixel to the next in the buffer
    bool invertGrey16 = false;
};

class TiffDecoder final : public Decoder {
public:
    explicit TiffDecoder(std::span<const std::uint8_t> bytes) { m_file.bytes = bytes; }
    ~TiffDecoder() override
    {
        if (m_tiff)
            TIFFClose(m_tiff);
    }
    TiffDecoder(const TiffDecoder&) = delete;
    TiffDecoder& operator=(const TiffDecoder&) = delete;

    std::optional<Error> readHeader(const Limits& limits)
    {
        if (m_file.bytes.size() < 8)
            return truncated("the file ends inside the TIFF header");
        silenceProcessWideHandlers();
        m_maxSingleAllocation = limits.maxWorkingBytes;
        if (auto openError = openTiff(m_file, m_complaints, m_maxSingleAllocation, m_tiff))
            return openError;

        std::uint32_t width = 0, height = 0;
        TIFFGetField(m_tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(m_tiff, TIFFTAG_IMAGELENGTH, &height);
        if (auto sizeError = checkPictureSize(width, height, limits))
            return sizeError;
        m_width = width;
        m_height = height;

        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_COMPRESSION, &compression);
        m_compression = compression;
        if (!TIFFIsCODECConfigured(compression)) {
            const TIFFCodec* codec = TIFFFindCODEC(compression);
            return unsupported(std::string("compression ") + (codec ? codec->name : std::to_string(compression)) +
                               " is not readable here");
        }
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ORIENTATION, &orientation);
        m_flipRows = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT;
        m_mirrorRows = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;

        if (auto layoutError = chooseLayout(compression))
            return layoutError;
        return checkBufferSizes(limits);
    }

    ImageInfo info() const override { return {m_width, m_height}; }

    // From the first directory's tags; the pages are counted by walking the
    // chain of directories, which reads their headers only.
    PictureDescription describe() const override
    {
        PictureDescription description;
        std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, bits = 1, samples = 1, extra = 0, orientation = 0;
        std::uint16_t* extraTypes = nullptr;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        description.bitsPerSample = bits;
        switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK: description.colour = bits == 1 ? "bilevel" : "grey"; break;
        case PHOTOMETRIC_PALETTE:
            description.colour = "palette";
            description.paletteColours = bits <= 16 ? 1u << bits : 0;
            break;
        case PHOTOMETRIC_SEPARATED: description.colour = "CMYK"; break;
        case PHOTOMETRIC_YCBCR: description.colour = "YCbCr"; break;
        case PHOTOMETRIC_LOGLUV:
        case PHOTOMETRIC_LOGL: description.colour = "LogLuv"; break;
        default: description.colour = "RGB"; break;
        }
        if (TIFFGetField(m_tiff, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0)
            description.alpha = true;
        if (TIFFGetField(m_tiff, TIFFTAG_ORIENTATION, &orientation)) {
            description.orientation = orientation;
            description.orientationApplied = orientation >= 1 && orientation <= 4;
        }
        description.frames = std::max<std::uint32_t>(1, TIFFNumberOfDirectories(m_tiff));
        return description;
    }

    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) override
    {
        (void)budget; // create() has checked the tile or band buffer against the limits
        std::optional<Error> error;
        if (m_useRgbaImage)
            error = decodeThroughRgbaImage(target);
        else if (TIFFIsTiled(m_tiff))
            error = decodeTiles(target);
        else
            error = decodeScanlines(target);
        // Separate CMYK planes are gathered in all four bytes of each word:
        // they become colours even when the data broke off, so that no word
        // is left with its fourth byte set.
        if (m_planes > 1)
            finishPlanes(target);
        if (error)
            return error;
        // The rest of such a picture would be blank: a short file is an error, not a picture.
        if (!m_complaints.prematureEnd.empty())
            return truncated(m_complaints.prematureEnd);
        if (m_mirrorRows) {
            for (std::uint32_t y = 0; y < m_height; ++y)
                std::reverse(target.row(y), target.row(y) + m_width);
        }
        return std::nullopt;
    }

    // Stripped pictures of one plane, stored top row first, stream: strip by
    // strip, or in bands of strips read on several threads. Tiles, separate
    // planes, rows stored bottom first and libtiff's conversion to RGB keep
    // the picture buffer.
    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        if (!streamsRows(budget))
            return Decoder::decodeRows(sink, budget);
        const unsigned threads = threadsWithin(budget);
        if (threads > 1)
            return streamBandsOnThreads(sink, rowsOfBand(), threads);
        return streamStripsHere(sink);
    }

    bool streamsRows(const DecodeBudget& budget) const override
    {
        return streamsInStrips() && streamingBytes(1) <= budget.workingBytes;
    }

    std::uint64_t rowsBytesWanted(unsigned threads) const override
    {
        if (!streamsInStrips())
            return pictureBytes(info()) + besidePictureBytes();
        return streamingBytes(threadsWithin(DecodeBudget{~std::uint64_t(0), threads}));
    }

private:
    bool streamsInStrips() const { return !(m_useRgbaImage || TIFFIsTiled(m_tiff) || m_planes > 1 || m_flipRows); }

    // The threads a streamed picture's bands are read on: those the budget
    // allows and its memory holds, for strips that decode apart and a
    // picture of several bands.
    unsigned threadsWithin(const DecodeBudget& budget) const
    {
        if (budget.threads <= 1 || !stripsDecodeApart(m_compression) || rowsOfBand() >= m_height)
            return 1;
        unsigned threads = budget.threads;
        while (threads > 1 && streamingBytes(threads) > budget.workingBytes)
            --threads;
        return threads;
    }

    // Streamed on threads threads: a ring of two bands a thread, and a
    // scanline each; on one, a strip and a scanline.
    std::uint64_t streamingBytes(unsigned threads) const
    {
        if (threads <= 1)
            return std::uint64_t(stripRowsFor(m_width, m_height)) * m_width * 4 + m_bufferBytes;
        return std::uint64_t(2) * threads * rowsOfBand() * m_width * 4 + std::uint64_t(threads) * m_bufferBytes;
    }

    // What decode() holds beside the caller's picture: a band of libtiff's
    // RGBA rows, a tile, or a scanline.
    std::uint64_t besidePictureBytes() const
    {
        if (m_useRgbaImage)
            return rgbaBandRows() * std::uint64_t(m_width) * 4;
        return m_bufferBytes;
    }

    // Rows top to top + target.height - 1 of a stripped picture of one plane
    // stored top row first, through tiff (whose complaints those are), into
    // target's rows from 0; line holds one scanline.
    std::optional<Error> readRows(TIFF* tiff, const Complaints& complaints, const PixelTarget& target, std::uint32_t top,
                                  std::vector<std::uint8_t>& line) const
    {
        for (std::uint32_t i = 0; i < target.height; ++i) {
            if (TIFFReadScanline(tiff, line.data(), top + i, 0) < 0)
                return tiffError(complaints, "damaged picture data");
            std::uint32_t* row = target.row(i);
            convertRow(line.data(), m_width, row, 0);
            if (m_mirrorRows)
                std::reverse(row, row + m_width);
        }
        // The rest of such a picture would be blank: a short file is an error, not a picture.
        if (!complaints.prematureEnd.empty())
            return truncated(complaints.prematureEnd);
        return std::nullopt;
    }

    // Strip by strip on the calling thread.
    std::optional<Error> streamStripsHere(RowSink& sink)
    {
        std::vector<std::uint8_t> line(m_bufferBytes);
        return streamStrips(sink, info(), [&](const PixelTarget& strip, std::uint32_t top) {
            return readRows(m_tiff, m_complaints, strip, top, line);
        });
    }

    // The rows of a band read by one thread: whole strips, and at least a
    // strip buffer's rows, so that handing a band over costs little beside
    // reading it. The picture's height when it is one band.
    std::uint32_t rowsOfBand() const
    {
        std::uint32_t rowsPerStrip = m_height;
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, m_height);
        const std::uint32_t wanted = std::max<std::uint32_t>(stripRowsFor(m_width, m_height), 32);
        return std::uint32_t(
            std::min<std::uint64_t>((std::uint64_t(wanted) + rowsPerStrip - 1) / rowsPerStrip * rowsPerStrip, m_height));
    }

    // Bands of whole strips, each read by one of allowedThreads threads with a
    // libtiff handle of its own on the same bytes (libtiff keeps all of a
    // file's state in its handle), handed to the sink in order on this
    // thread. A band is read only when at most a few bands before it wait
    // to be handed over, so memory stays bounded.
    std::optional<Error> streamBandsOnThreads(RowSink& sink, std::uint32_t bandRows, unsigned allowedThreads)
    {
        const std::uint32_t bandCount = (m_height - 1) / bandRows + 1;
        const unsigned threads = std::min<unsigned>(allowedThreads, bandCount);
        const std::uint32_t slots = 2 * threads;

        struct Band {
            std::vector<std::uint32_t> pixels;
            std::optional<Error> error;
            bool done = false;
        };
        std::vector<Band> ring(slots);
        for (Band& band : ring)
            band.pixels.resize(std::size_t(m_width) * bandRows);
        std::mutex mutex;
        std::condition_variable changed;
        std::uint32_t nextBand = 0; // the next band a thread takes
        std::uint32_t handedOver = 0;
        bool stop = false;

        // Each thread's scanline, allocated here where a failure can be reported.
        std::vector<std::vector<std::uint8_t>> lines(threads, std::vector<std::uint8_t>(m_bufferBytes));

        auto work = [&](unsigned thread) {
            MemoryFile file{m_file.bytes, 0};
            Complaints complaints;
            TIFF* tiff = nullptr;
            const std::optional<Error> openError = openTiff(file, complaints, m_maxSingleAllocation, tiff);
            std::vector<std::uint8_t>& line = lines[thread];
            for (;;) {
                std::uint32_t index = 0;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || nextBand == bandCount || nextBand < handedOver + slots; });
                    if (stop || nextBand == bandCount)
                        break;
                    index = nextBand++;
                }
                Band& band = ring[index % slots];
                const std::uint32_t top = index * bandRows;
                const PixelTarget target{band.pixels.data(), m_width, std::min(bandRows, m_height - top), m_width};
                std::optional<Error> error = openError ? openError : readRows(tiff, complaints, target, top, line);
                {
                    std::lock_guard lock(mutex);
                    band.error = std::move(error);
                    band.done = true;
                }
                changed.notify_all();
            }
            if (tiff)
                TIFFClose(tiff);
        };
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        try {
            for (unsigned i = 0; i < threads; ++i)
                workers.emplace_back(work, i);
        } catch (const std::system_error&) {
            // Fewer threads than allowed still read every band; with none,
            // this thread reads the picture alone.
            if (workers.empty())
                return streamStripsHere(sink);
        }

        std::optional<Error> failure;
        for (std::uint32_t index = 0; index < bandCount && !failure; ++index) {
            Band& band = ring[index % slots];
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return band.done; });
                failure = std::move(band.error);
            }
            if (!failure) {
                const std::uint32_t top = index * bandRows;
                sink.wordRows(band.pixels.data(), m_width, std::min(bandRows, m_height - top));
            }
            {
                std::lock_guard lock(mutex);
                band.done = false;
                band.error.reset();
                ++handedOver;
                stop = failure.has_value();
            }
            changed.notify_all();
        }
        return failure;
    }

    // Picks our own reading for the layouts whose stored colours libtiff's RGBA
    // conversion would change (16-bit samples shifted, unassociated alpha
    // multiplied in, 16-bit colour maps truncated), and libtiff's conversion
    // for the rest.
    std::optional<Error> chooseLayout(std::uint16_t compression)
    {
        std::uint16_t photometric = 0, bits = 1, samples = 1, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
        if (!TIFFGetField(m_tiff, TIFFTAG_PHOTOMETRIC, &photometric)) {
            // Old bilevel writers leave it out; libtiff's own default is the same.
            photometric = PHOTOMETRIC_MINISWHITE;
        }
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(m_tiff, TIFFTAG_SAMPLEFORMAT, &format);
        const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
        m_shape.bits = bits;
        m_shape.samplesPerPixel = separate ? 1 : samples;

        const bool unsignedSamples = format == SAMPLEFORMAT_UINT || format == SAMPLEFORMAT_VOID;
        const bool bytesOrWords = bits == 8 || bits == 16;
        bool ours = false;
        if (unsignedSamples) {
            switch (photometric) {
            case PHOTOMETRIC_MINISWHITE:
            case PHOTOMETRIC_MINISBLACK:
                if (bits == 16) {
                    m_shape.layout = Layout::Grey16;
                    m_shape.invertGrey16 = photometric == PHOTOMETRIC_MINISWHITE;
                    ours = true;
                } else if (bits == 8 || ((bits == 1 || bits == 2 || bits == 4) && m_shape.samplesPerPixel == 1)) {
                    m_shape.layout = Layout::Indexed;
                    buildGreyTable(bits, photometric == PHOTOMETRIC_MINISWHITE);
                    ours = true;
                }
                m_planes = 1;
                break;
            case PHOTOMETRIC_PALETTE:
                if (bits == 8 || ((bits == 1 || bits == 2 || bits == 4) && m_shape.samplesPerPixel == 1)) {
                    if (auto paletteError = buildPaletteTable(bits))
                        return paletteError;
                    m_shape.layout = Layout::Indexed;
                    ours = true;
                }
                m_planes = 1;
                break;
            case PHOTOMETRIC_YCBCR:
                // JPEG data in YCbCr: libjpeg converts it to RGB (and upsamples) as it decodes.
                if (compression != COMPRESSION_JPEG || bits != 8 || separate || samples < 3)
                    break;
                if (!TIFFSetField(m_tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
                    return tiffError(m_complaints, "the JPEG data cannot be converted to RGB");
                [[fallthrough]];
            case PHOTOMETRIC_RGB:
                if (bytesOrWords && samples >= 3) {
                    m_shape.layout = bits == 8 ? Layout::Rgb8 : Layout::Rgb16;
                    m_planes = separate ? 3 : 1;
                    ours = true;
                }
                break;
            case PHOTOMETRIC_SEPARATED: {
                std::uint16_t inkSet = INKSET_CMYK;
                TIFFGetFieldDefaulted(m_tiff, TIFFTAG_INKSET, &inkSet);
                if (inkSet == INKSET_CMYK && bytesOrWords && samples >= 4) {
                    m_shape.layout = bits == 8 ? Layout::Cmyk8 : Layout::Cmyk16;
                    m_planes = separate ? 4 : 1;
                    ours = true;
                }
                break;
            }
            default:
                break;
            }
        }
        if (ours)
            return std::nullopt;

        char reason[1024] = {};
        if (!TIFFRGBAImageOK(m_tiff, reason))
            return unsupported(reason[0] ? reason : "a kind of TIFF picture that cannot be read");
        m_useRgbaImage = true;
        return std::nullopt;
    }

    // Every buffer is bounded by the picture it serves: a strip's or tile's
    // declared size never makes the decoder allocate beyond that.
    std::optional<Error> checkBufferSizes(const Limits& limits)
    {
        std::uint32_t tileWidth = 0, tileHeight = 0;
        if (TIFFIsTiled(m_tiff)) {
            TIFFGetField(m_tiff, TIFFTAG_TILEWIDTH, &tileWidth);
            TIFFGetField(m_tiff, TIFFTAG_TILELENGTH, &tileHeight);
            // Tiles may reach past the picture (a small picture in one 256 x
            // 256 tile is common), but not far past it.
            auto reasonable = [](std::uint32_t tile, std::uint32_t side) {
                return tile > 0 && (tile <= 1024 || tile <= (std::uint64_t(side) + 15) / 16 * 16);
            };
            if (!reasonable(tileWidth, m_width) || !reasonable(tileHeight, m_height))
                return badData("tiles far larger than the picture");
            m_tileWidth = tileWidth;
            m_tileHeight = tileHeight;
        }
        if (m_useRgbaImage) {
            // libtiff's conversion reads one strip or tile (under the allocation
            // limit) into a band of whole tiles' rows of our own.
            if (rgbaBandRows() * std::uint64_t(m_width) * 4 > limits.maxWorkingBytes)
                return tooLarge("tiles beyond the memory allowed beside the picture");
            return std::nullopt;
        }
        // Samples stored for one row of one plane, in bits.
        const std::uint64_t rowBits = std::uint64_t(m_width) * m_shape.samplesPerPixel * m_shape.bits;
        const std::uint64_t rowBytes = (rowBits + 7) / 8;
        if (rowBytes > limits.maxPixelBytes)
            return tooLarge("a row of samples beyond the memory limit");
        m_rowBytes = rowBytes;
        if (!TIFFIsTiled(m_tiff)) {
            const std::uint64_t scanline = TIFFScanlineSize64(m_tiff);
            if (scanline < rowBytes || scanline > rowBytes + 16)
                return tiffError(m_complaints, "a row size that does not match the picture");
            m_bufferBytes = scanline;
            return std::nullopt;
        }
        const std::uint64_t tileRow = TIFFTileRowSize64(m_tiff);
        const std::uint64_t tileRowNeeded = (std::uint64_t(tileWidth) * m_shape.samplesPerPixel * m_shape.bits + 7) / 8;
        const std::uint64_t tileBytes = TIFFTileSize64(m_tiff);
        if (tileRow < tileRowNeeded || tileBytes < tileRow * tileHeight)
            return tiffError(m_complaints, "a tile size that does not match the tile's sides");
        if (tileBytes > tileRow * tileHeight + 16)
            return tiffError(m_complaints, "a tile size that does not match the tile's sides");
        if (tileBytes > limits.maxWorkingBytes)
            return tooLarge("tiles beyond the memory allowed beside the picture");
        m_rowBytes = tileRow;
        m_bufferBytes = tileBytes;
        return std::nullopt;
    }

    void buildGreyTable(unsigned bits, bool minIsWhite)
    {
        const std::uint32_t top = (1u << bits) - 1;
        for (std::uint32_t v = 0; v <= top; ++v) {
            std::uint32_t grey = v * 255 / top; // exact for 1, 2, 4 and 8 bits
            if (minIsWhite)
                grey = 255 - grey;
            m_table[v] = packRgb(grey, grey, grey);
        }
    }

    std::optional<Error> buildPaletteTable(unsigned bits)
    {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(m_tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return badData("a palette picture without its colour map");
        const std::size_t count = std::size_t(1) << bits;
        // Some old writers store 8-bit entries in the 16-bit fields: when no
        // entry exceeds 255, the map is read as 8-bit, as libtiff's own reader does.
        bool eightBit = true;
        for (std::size_t i = 0; i < count && eightBit; ++i)
            eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
        for (std::size_t i = 0; i < count; ++i) {
            m_table[i] = eightBit ? packRgb(red[i], green[i], blue[i])
                                  : packRgb(scale16to8(red[i]), scale16to8(green[i]), scale16to8(blue[i]));
        }
        return std::nullopt;
    }

    std::uint32_t targetRow(std::uint32_t y) const { return m_flipRows ? m_height - 1 - y : y; }

    // Converts count pixels of one buffer row (plane `plane`) into out.
    void convertRow(const std::uint8_t* in, std::uint32_t count, std::uint32_t* out, unsigned plane) const
    {
        const unsigned step = m_shape.samplesPerPixel;
        switch (m_shape.layout) {
        case Layout::Indexed:
            convertIndexed(in, count, out);
            return;
        case Layout::Grey16: {
            const std::uint32_t flip = m_shape.invertGrey16 ? 0xFFFF : 0;
            for (std::uint32_t x = 0; x < count; ++x) {
                const std::uint32_t grey = scale16to8(load16(in + 2 * std::size_t(x) * step) ^ flip);
                out[x] = grey * 0x010101u;
            }
            return;
        }
        case Layout::Rgb8:
            if (m_planes > 1)
                return putPlane8(in, count, out, plane);
            for (std::uint32_t x = 0; x < count; ++x, in += step)
                out[x] = packRgb(in[0], in[1], in[2]);
            return;
        case Layout::Rgb16:
            if (m_planes > 1)
                return putPlane16(in, count, out, plane);
            for (std::uint32_t x = 0; x < count; ++x, in += 2 * step)
                out[x] = packRgb(scale16to8(load16(in)), scale16to8(load16(in + 2)), scale16to8(load16(in + 4)));
            return;
        case Layout::Cmyk8:
            if (m_planes > 1)
                return putPlane8(in, count, out, plane);
            for (std::uint32_t x = 0; x < count; ++x, in += step)
                out[x] = cmykPixel(in[0], in[1], in[2], in[3]);
            return;
        case Layout::Cmyk16:
            if (m_planes > 1)
                return putPlane16(in, count, out, plane);
            for (std::uint32_t x = 0; x < count; ++x, in += 2 * step) {
                out[x] = cmykPixel(scale16to8(load16(in)), scale16to8(load16(in + 2)), scale16to8(load16(in + 4)),
                                   scale16to8(load16(in + 6)));
            }
            return;
        }
    }

    void convertIndexed(const std::uint8_t* in, std::uint32_t count, std::uint32_t* out) const
    {
        const unsigned bits = m_shape.bits;
        if (bits == 8) {
            const unsigned step = m_shape.samplesPerPixel;
            for (std::uint32_t x = 0; x < count; ++x)
                out[x] = m_table[in[std::size_t(x) * step]];
            return;
        }
        // 1, 2 or 4 bits, the first pixel in the high bits of each byte.
        const unsigned perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (std::uint32_t x = 0; x < count; ++x) {
            const unsigned shift = 8 - bits * (x % perByte + 1);
            out[x] = m_table[(in[x / perByte] >> shift) & mask];
        }
    }

    // Separate planes: each plane's sample goes into its byte of the pixel
    // word (red, green, blue, or C, M, Y, K from the low byte up), the
    // first plane clearing the word; finishPlanes() makes colours of them.
    static unsigned planeShift(Layout layout, unsigned plane)
    {
        if (layout == Layout::Rgb8 || layout == Layout::Rgb16)
            return 16 - 8 * plane;
        return 8 * plane;
    }
    void putPlane8(const std::uint8_t* in, std::uint32_t count, std::uint32_t* out, unsigned plane) const
    {
        const unsigned shift = planeShift(m_shape.layout, plane);
        if (plane == 0) {
            for (std::uint32_t x = 0; x < count; ++x)
                out[x] = std::uint32_t(in[x]) << shift;
        } else {
            for (std::uint32_t x = 0; x < count; ++x)
                out[x] |= std::uint32_t(in[x]) << shift;
        }
    }
    void putPlane16(const std::uint8_t* in, std::uint32_t count, std::uint32_t* out, unsigned plane) const
    {
        const unsigned shift = planeShift(m_shape.layout, plane);
        if (plane == 0) {
            for (std::uint32_t x = 0; x < count; ++x)
                out[x] = std::uint32_t(scale16to8(load16(in + 2 * std::size_t(x)))) << shift;
        } else {
            for (std::uint32_t x = 0; x < count; ++x)
                out[x] |= std::uint32_t(scale16to8(load16(in + 2 * std::size_t(x)))) << shift;
        }
    }
    void finishPlanes(const PixelTarget& target) const
    {
        if (m_shape.layout != Layout::Cmyk8 && m_shape.layout != Layout::Cmyk16)
            return; // red, green and blue are in place already
        for (std::uint32_t y = 0; y < m_height; ++y) {
            std::uint32_t* row = target.row(y);
            for (std::uint32_t x = 0; x < m_width; ++x) {
                const std::uint32_t w = row[x];
                row[x] = cmykPixel(w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24);
            }
        }
    }

    std::optional<Error> decodeScanlines(const PixelTarget& target)
    {
        std::vector<std::uint8_t> line(m_bufferBytes);
        for (unsigned plane = 0; plane < m_planes; ++plane) {
            for (std::uint32_t y = 0; y < m_height; ++y) {
                if (TIFFReadScanline(m_tiff, line.data(), y, std::uint16_t(plane)) < 0)
                    return tiffError(m_complaints, "damaged picture data");
                convertRow(line.data(), m_width, target.row(targetRow(y)), plane);
            }
        }
        return std::nullopt;
    }

    std::optional<Error> decodeTiles(const PixelTarget& target)
    {
        std::vector<std::uint8_t> tile(m_bufferBytes);
        for (unsigned plane = 0; plane < m_planes; ++plane) {
            for (std::uint32_t top = 0; top < m_height; top += m_tileHeight) {
                const std::uint32_t rows = std::min(m_tileHeight, m_height - top);
                for (std::uint32_t left = 0; left < m_width; left += m_tileWidth) {
                    const std::uint32_t count = std::min(m_tileWidth, m_width - left);
                    const std::uint32_t index = TIFFComputeTile(m_tiff, left, top, 0, std::uint16_t(plane));
                    if (TIFFReadEncodedTile(m_tiff, index, tile.data(), tmsize_t(m_bufferBytes)) < 0)
                        return tiffError(m_complaints, "damaged tile data");
                    for (std::uint32_t r = 0; r < rows; ++r)
                        convertRow(tile.data() + r * m_rowBytes, count, target.row(targetRow(top + r)) + left, plane);
                }
            }
        }
        return std::nullopt;
    }

    // The rows of one band of libtiff's conversion to RGB. libtiff finds a
    // band's first row inside a tile by counting the tile's rows of samples,
    // which for subsampled YCbCr hold two or four rows of pixels each: in a
    // tiled picture every band starts at a tile's top.
    std::uint32_t rgbaBandRows() const
    {
        constexpr std::uint32_t kBand = 64;
        std::uint32_t bandRows = kBand;
        if (m_tileHeight > 0)
            bandRows = (kBand + m_tileHeight - 1) / m_tileHeight * m_tileHeight;
        return std::min(bandRows, m_height);
    }

    // libtiff's conversion to RGB, a band of rows at a time, rows in their
    // stored order (the flips are ours, as on the other paths).
    std::optional<Error> decodeThroughRgbaImage(const PixelTarget& target)
    {
        char reason[1024] = {};
        TIFFRGBAImage image;
        if (!TIFFRGBAImageBegin(&image, m_tiff, 1, reason))
            return unsupported(reason[0] ? reason : "a kind of TIFF picture that cannot be read");
        image.req_orientation = image.orientation;
        const std::uint32_t bandRows = rgbaBandRows();
        std::vector<std::uint32_t> band(std::size_t(m_width) * bandRows);
        std::optional<Error> error;
        for (std::uint32_t top = 0; top < m_height && !error; top += bandRows) {
            const std::uint32_t rows = std::min(bandRows, m_height - top);
            image.row_offset = int(top);
            image.col_offset = 0;
            if (!TIFFRGBAImageGet(&image, band.data(), m_width, rows)) {
                error = tiffError(m_complaints, "damaged picture data");
                break;
            }
            for (std::uint32_t r = 0; r < rows; ++r) {
                const std::uint32_t* in = band.data() + std::size_t(r) * m_width;
                std::uint32_t* out = target.row(targetRow(top + r));
                for (std::uint32_t x = 0; x < m_width; ++x) // A, B, G, R from the high byte down
                    out[x] = packRgb(TIFFGetR(in[x]), TIFFGetG(in[x]), TIFFGetB(in[x]));
            }
        }
        TIFFRGBAImageEnd(&image);
        return error;
    }

    MemoryFile m_file;
    Complaints m_complaints;
    TIFF* m_tiff = nullptr;
    std::uint64_t m_maxSingleAllocation = 0; // of libtiff's, in each handle
    std::uint16_t m_compression = COMPRESSION_NONE;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    bool m_flipRows = false;
    bool m_mirrorRows = false;
    bool m_useRgbaImage = false;
    RowShape m_shape;
    unsigned m_planes = 1;
    std::uint64_t m_rowBytes = 0;    // bytes from one buffer row to the next
    std::uint64_t m_bufferBytes = 0; // one scanline, or one tile
    std::uint32_t m_tileWidth = 0;
    std::uint32_t m_tileHeight = 0;
    std::array<std::uint32_t, 256> m_table{}; // grey levels or palette colours of 1 to 8-bit samples
};

} // namespace

Expected<std::unique_ptr<Decoder>> createTiffDecoder(const Source& source, const Limits& limits)
{
    auto decoder = std::make_unique<TiffDecoder>(source.bytes);
    if (auto headerError = decoder->readHeader(limits))
        return *headerError;
    return decoder;
}

} // namespace kit
