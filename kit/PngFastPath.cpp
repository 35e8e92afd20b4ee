#include "PngFastPath.h"

#include "ByteReader.h"
#include "base/LargeBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <libdeflate.h>

namespace kit {

namespace {

constexpr std::uint32_t chunkType(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

constexpr std::uint32_t kIdat = chunkType("IDAT");
constexpr std::uint32_t kIend = chunkType("IEND");

// The chunks after the data that the decoder tells libpng to skip unread;
// any other chunk there is left to libpng's rules.
constexpr std::uint32_t kSkippedChunks[] = {
    chunkType("bKGD"), chunkType("cHRM"), chunkType("eXIf"), chunkType("gAMA"), chunkType("hIST"),
    chunkType("iCCP"), chunkType("iTXt"), chunkType("oFFs"), chunkType("pCAL"), chunkType("pHYs"),
    chunkType("sBIT"), chunkType("sCAL"), chunkType("sPLT"), chunkType("sRGB"), chunkType("tEXt"),
    chunkType("tIME"), chunkType("tRNS"), chunkType("zTXt"),
};

// libpng's bound on chunks other than IDAT (kMaxChunkBytes of the decoder);
// a larger IDAT chunk is also left to libpng, whose bound depends on the picture.
constexpr std::uint32_t kLargestChunk = std::uint32_t(16) << 20;

// Room after the picture's rows for the inflater to stop in: more than the
// longest stored block (65535 bytes) and the longest match (258).
constexpr std::size_t kSlack = std::size_t(64) << 10;

const char* kTruncated = "the data ends before the picture does";

// The chunks from the first IDAT to IEND, checked for shape but not inflated.
// The IDAT chunks follow each other from the first one on; only the first
// and their count and size are kept, so that millions of them (empty ones
// are 12 bytes each) cost no memory.
struct DataChunks {
    std::span<const std::uint8_t> firstIdat; // the first chunk's data
    std::size_t idatCount = 0;
    std::size_t idatBytes = 0; // their data, all together
    // The first chunk of the data or IEND whose checksum is wrong, 0 if none.
    std::uint32_t damagedChunk = 0;
};

enum class WalkResult { Complete, Truncated, Unusual };

std::uint32_t chunkCrc(std::span<const std::uint8_t> typeAndData)
{
    return libdeflate_crc32(0, typeAndData.data(), typeAndData.size());
}

WalkResult walkDataChunks(std::span<const std::uint8_t> file, std::size_t firstIdat, DataChunks& chunks)
{
    ByteReader reader(file);
    if (!reader.seek(firstIdat))
        return WalkResult::Truncated;
    bool inData = true;
    for (;;) {
        const std::size_t start = reader.position();
        std::uint32_t length = 0;
        std::uint32_t type = 0;
        if (!reader.u32be(length) || !reader.u32be(type))
            return WalkResult::Truncated;
        if (length > kLargestChunk)
            return WalkResult::Unusual;
        std::span<const std::uint8_t> data;
        std::uint32_t storedCrc = 0;
        if (!reader.bytes(length, data) || !reader.u32be(storedCrc))
            return WalkResult::Truncated;
        if (chunks.idatCount == 0 && type != kIdat)
            return WalkResult::Unusual; // not where the header said the data starts
        if (type == kIdat) {
            // IDAT chunks after another chunk are libpng's to judge.
            if (!inData)
                return WalkResult::Unusual;
            if (chunks.idatCount++ == 0)
                chunks.firstIdat = data;
            chunks.idatBytes += data.size(); // cannot wrap: every chunk lies inside the file
        } else {
            inData = false;
            if (type == kIend) {
                if (length != 0)
                    return WalkResult::Unusual;
            } else if (std::find(std::begin(kSkippedChunks), std::end(kSkippedChunks), type) ==
                       std::end(kSkippedChunks)) {
                return WalkResult::Unusual;
            } else {
                // Skipped unread: libpng only warns about their checksums.
                continue;
            }
        }
        // The checksum covers the type and the data.
        if (chunks.damagedChunk == 0 && chunkCrc(file.subspan(start + 4, std::size_t(length) + 4)) != storedCrc)
            chunks.damagedChunk = type;
        if (type == kIend)
            return WalkResult::Complete;
    }
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Inflates the picture's filtered rows into rows, which holds pictureBytes
// and kSlack more. True when the rows are complete: the stream ended there,
// its Adler-32 right, or it goes on past the picture (libpng only warns about
// that, and it is not inflated beyond the slack). False for damage or a stream
// that ends early, whose reason libpng gives in its own words.
bool inflateRows(const DataChunks& chunks, std::uint8_t* rows, std::size_t pictureBytes)
{
    // The inflater wants the stream in one piece: the chunk's own bytes when
    // there is one, else a copy of them joined, walking the chunks again
    // (the walk checked every length against the file).
    std::span<const std::uint8_t> stream;
    base::LargeBuffer joined;
    if (chunks.idatCount == 1) {
        stream = chunks.firstIdat;
    } else {
        joined = base::LargeBuffer(chunks.idatBytes);
        if (!joined)
            return false;
        const std::uint8_t* chunk = chunks.firstIdat.data() - 8; // its length and type
        std::size_t at = 0;
        for (std::size_t i = 0; i < chunks.idatCount; ++i) {
            const std::size_t length = std::size_t(chunk[0]) << 24 | std::size_t(chunk[1]) << 16 |
                                       std::size_t(chunk[2]) << 8 | std::size_t(chunk[3]);
            if (length != 0)
                std::memcpy(joined.data() + at, chunk + 8, length);
            at += length;
            chunk += 12 + length; // length, type, data and checksum
        }
        stream = std::span<const std::uint8_t>(joined.data(), chunks.idatBytes);
    }
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return false;
    std::size_t produced = 0;
    switch (libdeflate_zlib_decompress(decompressor.get(), stream.data(), stream.size(), rows, pictureBytes + kSlack,
                                       &produced)) {
    case LIBDEFLATE_SUCCESS:
        return produced >= pictureBytes;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        // The inflater stops before a literal, match or stored block that
        // does not fit; all of them are shorter than the slack, so every byte
        // of the picture has been written.
        return true;
    default:
        return false;
    }
}

// A picture's stored rows form one sub-picture, or seven for an interlaced
// picture, each pass's pixels standing at (x0 + i * dx, y0 + j * dy).
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
constexpr Pass kWhole[] = {{0, 0, 1, 1}};
constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

std::uint32_t passSide(std::uint32_t side, std::uint32_t start, std::uint32_t step)
{
    return side > start ? (side - start + step - 1) / step : 0;
}

// Unfilters the stored rows of one sub-picture in place, each against the row
// above it, and hands each row's samples to emit(j, samples). False for a
// filter that does not exist.
template <typename Emit>
bool unfilterRows(std::uint8_t* rows, std::uint32_t count, std::size_t rowBytes, std::size_t pixelBytes,
                  const std::uint8_t* zeroRow, Emit&& emit)
{
    const std::size_t stored = rowBytes + 1; // the filter byte, then the samples
    const std::uint8_t* prior = zeroRow;
    for (std::uint32_t j = 0; j < count;) {
        std::uint8_t* row = rows + std::size_t(j) * stored;
        std::uint8_t* next = row + stored;
        // Paeth rows, the common case, go two at a time where they follow each other.
        if (j + 1 < count && row[0] == 4 && next[0] == 4 &&
            png::unpaethRowPair(row + 1, next + 1, prior, rowBytes, pixelBytes)) {
            emit(j, row + 1);
            emit(j + 1, next + 1);
            prior = next + 1;
            j += 2;
            continue;
        }
        if (!png::unfilterRow(row[0], row + 1, prior, rowBytes, pixelBytes))
            return false;
        emit(j, row + 1);
        prior = row + 1;
        ++j;
    }
    return true;
}

// Rows that a second thread unfilters while the caller converts and hands
// over those before them. Unfiltering is the longest stage of a large
// picture (its rows depend on each other, so it cannot be split); converting
// the samples and writing them out is about as long again, and so the two
// threads share the work. Every row was inflated and its filter checked
// before the thread starts, so it cannot fail; rows at and past the count
// it publishes belong to it alone until they are published.
class UnfilterThread {
public:
    // Rows are published a batch at a time; an even batch keeps Paeth rows in pairs.
    static constexpr std::uint32_t kBatchRows = 16;

    // Starts the thread on the count rows of rowBytes samples stored at rows.
    // False when no thread could be started: the caller unfilters alone.
    bool start(std::uint8_t* rows, std::uint32_t count, std::size_t rowBytes, std::size_t pixelBytes,
               const std::uint8_t* zeroRow)
    {
        try {
            m_thread = std::jthread([=, this](std::stop_token stop) noexcept {
                const std::size_t stored = rowBytes + 1;
                const std::uint8_t* prior = zeroRow;
                for (std::uint32_t top = 0; top < count && !stop.stop_requested(); top += kBatchRows) {
                    const std::uint32_t batch = std::min(kBatchRows, count - top);
                    std::uint8_t* first = rows + std::size_t(top) * stored;
                    unfilterRows(first, batch, rowBytes, pixelBytes, prior, [](std::uint32_t, const std::uint8_t*) {});
                    prior = first + std::size_t(batch - 1) * stored + 1;
                    m_ready.store(top + batch, std::memory_order_release);
                    m_ready.notify_one();
                }
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Waits until row y has been unfiltered.
    void waitForRow(std::uint32_t y)
    {
        if (y < m_known)
            return;
        for (;;) {
            const std::uint32_t ready = m_ready.load(std::memory_order_acquire);
            if (ready > y) {
                m_known = ready;
                return;
            }
            m_ready.wait(ready, std::memory_order_acquire);
        }
    }

private:
    std::atomic<std::uint32_t> m_ready{0};
    std::uint32_t m_known = 0; // the caller's last look at m_ready
    // Last, so that leaving early (a sink that throws) stops and joins the
    // thread before anything it uses goes away.
    std::jthread m_thread;
};

// Runs of unfiltered 8-bit RGB rows handed to a sink on a thread of its own
// while the caller unfilters the rows after them: for such a picture,
// writing the rows out is the one stage besides unfiltering that takes
// long. Rows before the count published are the thread's to read; the
// caller writes only rows at and past it. What the sink throws is thrown
// again by finish().
class RunWriter {
public:
    ~RunWriter()
    {
        if (!m_thread.joinable())
            return;
        m_abandoned.store(true, std::memory_order_relaxed);
        m_ready.store(kAbandon, std::memory_order_release);
        m_ready.notify_one();
    }

    // False when no thread could be started: the caller hands the rows over itself.
    bool start(RowSink& sink, const std::uint8_t* first, std::size_t stride, std::uint32_t count)
    {
        try {
            m_thread = std::jthread([this, &sink, first, stride, count]() noexcept {
                for (std::uint32_t written = 0; written < count;) {
                    std::uint32_t ready;
                    while ((ready = m_ready.load(std::memory_order_acquire)) == written)
                        m_ready.wait(written, std::memory_order_acquire);
                    if (m_abandoned.load(std::memory_order_relaxed))
                        return;
                    try {
                        sink.rgbRowsApart(first + std::size_t(written) * stride, stride, ready - written);
                    } catch (...) {
                        m_failure = std::current_exception();
                        return;
                    }
                    written = ready;
                }
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The rows before count are unfiltered.
    void publish(std::uint32_t count)
    {
        m_ready.store(count, std::memory_order_release);
        m_ready.notify_one();
    }

    // Every row was published: waits until they are handed over.
    void finish()
    {
        m_thread.join();
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    static constexpr std::uint32_t kAbandon = ~std::uint32_t(0);
    std::atomic<std::uint32_t> m_ready{0};
    std::atomic<bool> m_abandoned{false};
    std::exception_ptr m_failure;
    std::jthread m_thread;
};

} // namespace

namespace {

// Where the fast path's rows go: a picture of pixel words, or a row sink.
struct FastOutput {
    const PixelTarget* target = nullptr;
    RowSink* sink = nullptr;
};

// Rows of pixel words gathered for a sink, handed over a strip at a time.
class SinkStrip {
public:
    static constexpr std::uint32_t kRows = 16;
    SinkStrip(RowSink& sink, std::uint32_t width, std::uint32_t height)
        : m_sink(sink), m_width(width), m_height(height),
          m_words(new (std::nothrow) std::uint32_t[std::size_t(width) * std::min(kRows, height)])
    {
    }
    explicit operator bool() const { return m_words != nullptr; }
    std::uint32_t* row(std::uint32_t y) { return m_words.get() + std::size_t(y % kRows) * m_width; }
    // Row y is complete: hands the strip over when it is full or the last.
    void rowDone(std::uint32_t y)
    {
        if (y % kRows == kRows - 1 || y == m_height - 1)
            m_sink.wordRows(m_words.get(), m_width, y % kRows + 1);
    }

private:
    RowSink& m_sink;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::unique_ptr<std::uint32_t[]> m_words;
};

} // namespace

std::uint64_t pngFastPathBytes(const PngPicture& picture)
{
    // The stored rows of every pass, one after the other; a pass without
    // pixels has no rows at all. The sides passed the picture limits (at most
    // 65535 each), so the sum stays far below 64 bits.
    const std::span<const Pass> passes = picture.interlaced ? std::span<const Pass>(kAdam7) : kWhole;
    std::uint64_t bytes = kSlack;
    for (const Pass& pass : passes) {
        const std::uint32_t width = passSide(picture.width, pass.x0, pass.dx);
        const std::uint32_t height = passSide(picture.height, pass.y0, pass.dy);
        if (width != 0 && height != 0)
            bytes += (std::uint64_t(png::rowBytes(picture.samples, width)) + 1) * height;
    }
    return bytes;
}

namespace {

// A picture of at least this many pixels is unfiltered on a thread of its
// own when a second one is free; below it, starting the thread costs more
// than it saves (see bench/png_pipeline_bench.cpp).
constexpr std::uint64_t kPipelinePixels = std::uint64_t(1) << 20;

// Unfiltered 8-bit RGB rows handed to a sink at once.
constexpr std::uint32_t kRgbRunRows = 64;

Expected<PngFastOutcome> decodeFast(std::span<const std::uint8_t> file, std::size_t firstIdat,
                                    const PngPicture& picture, const FastOutput& output, unsigned threads)
{
    if (output.sink && picture.interlaced)
        return PngFastOutcome::NotHandled;
    png::RowConverter converter;
    const std::size_t widestRow = png::rowBytes(picture.samples, picture.width);
    if (widestRow == 0 || picture.height == 0 || !converter.setLayout(picture.samples) ||
        (output.target && (output.target->width != picture.width || output.target->height != picture.height)))
        return PngFastOutcome::NotHandled;
    DataChunks chunks;
    switch (walkDataChunks(file, firstIdat, chunks)) {
    case WalkResult::Truncated:
        return truncated(kTruncated);
    case WalkResult::Unusual:
        return PngFastOutcome::NotHandled;
    case WalkResult::Complete:
        break;
    }
    const std::span<const Pass> passes = picture.interlaced ? std::span<const Pass>(kAdam7) : kWhole;
    const std::uint64_t bufferBytes = pngFastPathBytes(picture);
    if (bufferBytes > SIZE_MAX)
        return PngFastOutcome::NotHandled;
    const std::size_t pictureBytes = std::size_t(bufferBytes - kSlack);
    // The rows are inflated whole, then unfiltered in place. Without the
    // memory, libpng reads the picture a row at a time.
    base::LargeBuffer rows(pictureBytes + kSlack);
    std::unique_ptr<std::uint8_t[]> zeroRow(new (std::nothrow) std::uint8_t[widestRow]());
    std::unique_ptr<std::uint32_t[]> passPixels(picture.interlaced ? new (std::nothrow) std::uint32_t[picture.width]
                                                                   : nullptr);
    if (!rows || !zeroRow || (picture.interlaced && !passPixels) || !inflateRows(chunks, rows.data(), pictureBytes))
        return PngFastOutcome::NotHandled;
    // 8-bit RGB samples are already the 3-byte pixels a sink takes: each
    // row goes to it as it is, neither converted to pixel words nor packed
    // back. The caller then unfilters alone, and for a large picture a
    // second thread hands its rows over (RunWriter); other samples are
    // unfiltered on a second thread while the caller converts them.
    const bool samplesAreRgb = output.sink && picture.samples.colourType == 2 && picture.samples.depth == 8;
    const bool large =
        threads >= 2 && !picture.interlaced && std::uint64_t(picture.width) * picture.height >= kPipelinePixels;
    const bool pipelined = large && !samplesAreRgb;
    if (output.sink || pipelined) {
        // Once rows have gone out there is no going back to libpng, and the
        // unfiltering thread has no way to fail: an unknown filter is
        // looked for first.
        const std::size_t stored = widestRow + 1;
        for (std::uint32_t y = 0; y < picture.height; ++y)
            if (rows.data()[std::size_t(y) * stored] > 4)
                return PngFastOutcome::NotHandled;
    }
    std::optional<SinkStrip> strip;
    if (output.sink && !samplesAreRgb) {
        strip.emplace(*output.sink, picture.width, picture.height);
        if (!*strip)
            return PngFastOutcome::NotHandled;
    }
    // Declared after every buffer it uses, so that it is stopped and joined
    // before they go away.
    UnfilterThread unfilterThread;
    RunWriter runWriter;
    bool writerRuns = false;
    const std::size_t pixelBytes = png::filterPixelBytes(picture.samples);
    std::uint8_t* passRows = rows.data();
    for (const Pass& pass : passes) {
        const std::uint32_t width = passSide(picture.width, pass.x0, pass.dx);
        const std::uint32_t height = passSide(picture.height, pass.y0, pass.dy);
        if (width == 0 || height == 0)
            continue;
        const std::size_t rowBytes = png::rowBytes(picture.samples, width);
        // 8-bit RGB rows go to the sink in runs, from where they lie in the
        // buffer (a filter byte apart), kRgbRunRows at a time.
        std::uint32_t runStart = 0;
        auto emit = [&](std::uint32_t j, const std::uint8_t* samples) {
            if (samplesAreRgb) {
                if (writerRuns) {
                    if ((j + 1) % kRgbRunRows == 0 || j + 1 == height)
                        runWriter.publish(j + 1);
                    return;
                }
                if (j + 1 - runStart == kRgbRunRows || j + 1 == height) {
                    output.sink->rgbRowsApart(samples - std::size_t(j - runStart) * (rowBytes + 1), rowBytes + 1,
                                              j + 1 - runStart);
                    runStart = j + 1;
                }
                return;
            }
            if (strip) {
                converter.convert(samples, strip->row(j), width);
                strip->rowDone(j);
                return;
            }
            std::uint32_t* out = output.target->row(pass.y0 + j * pass.dy);
            if (pass.dx == 1)
                return converter.convert(samples, out + pass.x0, width);
            converter.convert(samples, passPixels.get(), width);
            for (std::uint32_t i = 0; i < width; ++i)
                out[pass.x0 + i * pass.dx] = passPixels[i];
        };
        // A large picture's 8-bit RGB rows are handed over on a second thread.
        writerRuns = large && samplesAreRgb && runWriter.start(*output.sink, passRows + 1, rowBytes + 1, height);
        if (pipelined && unfilterThread.start(passRows, height, rowBytes, pixelBytes, zeroRow.get())) {
            for (std::uint32_t j = 0; j < height; ++j) {
                unfilterThread.waitForRow(j);
                emit(j, passRows + std::size_t(j) * (rowBytes + 1) + 1);
            }
        } else if (!unfilterRows(passRows, height, rowBytes, pixelBytes, zeroRow.get(), emit)) {
            // An unknown filter: libpng names the fault.
            return PngFastOutcome::NotHandled;
        }
        if (writerRuns)
            runWriter.finish();
        passRows += (rowBytes + 1) * height;
    }
    if (chunks.damagedChunk != 0) {
        const char name[5] = {char(chunks.damagedChunk >> 24), char(chunks.damagedChunk >> 16),
                              char(chunks.damagedChunk >> 8), char(chunks.damagedChunk), 0};
        return badData(std::string(name) + ": CRC error");
    }
    return PngFastOutcome::Decoded;
}

} // namespace

Expected<PngFastOutcome> decodePngFast(std::span<const std::uint8_t> file, std::size_t firstIdat,
                                       const PngPicture& picture, const PixelTarget& target, unsigned threads)
{
    return decodeFast(file, firstIdat, picture, FastOutput{&target, nullptr}, threads);
}

Expected<PngFastOutcome> decodePngFastRows(std::span<const std::uint8_t> file, std::size_t firstIdat,
                                           const PngPicture& picture, RowSink& sink, unsigned threads)
{
    return decodeFast(file, firstIdat, picture, FastOutput{nullptr, &sink}, threads);
}

} // namespace kit
