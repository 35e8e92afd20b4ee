#include "PngFastPath.h"

#include "ByteReader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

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

// Inflated bytes handed to the filters at a time: large enough that the
// inflater's calls cost nothing, small enough to stay in the cache.
constexpr std::size_t kBatchBytes = std::size_t(64) << 10;

const char* kTruncated = "the data ends before the picture does";

// The chunks from the first IDAT to IEND, checked for shape but not inflated.
struct DataChunks {
    std::vector<std::span<const std::uint8_t>> idat;
    // The first chunk of the data or IEND whose checksum is wrong, 0 if none.
    std::uint32_t damagedChunk = 0;
};

enum class WalkResult { Complete, Truncated, Unusual };

std::uint32_t chunkCrc(std::span<const std::uint8_t> typeAndData)
{
    return crc32_gzip_refl(0, typeAndData.data(), std::uint64_t(typeAndData.size()));
}

WalkResult walkDataChunks(std::span<const std::uint8_t> file, std::size_t firstIdat, DataChunks& chunks)
{
    ByteReader reader(file);
    if (!reader.seek(firstIdat))
        return WalkResult::Truncated;
    bool inData = true;
    for (;;) {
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
        if (chunks.idat.empty() && type != kIdat)
            return WalkResult::Unusual; // not where the header said the data starts
        if (type == kIdat) {
            // IDAT chunks after another chunk are libpng's to judge.
            if (!inData)
                return WalkResult::Unusual;
            chunks.idat.push_back(data);
        } else {
            inData = false;
            if (type == kIend) {
                if (length != 0)
                    return WalkResult::Unusual;
            } else if (std::find(std::begin(kSkippedChunks), std::end(kSkippedChunks), type) == std::end(kSkippedChunks)) {
                return WalkResult::Unusual;
            } else {
                // Skipped unread: libpng only warns about their checksums.
                continue;
            }
        }
        // The checksum covers the type and the data, which stand together in the file.
        std::span<const std::uint8_t> covered(data.data() - 4, std::size_t(length) + 4);
        if (chunks.damagedChunk == 0 && chunkCrc(covered) != storedCrc)
            chunks.damagedChunk = type;
        if (type == kIend)
            return WalkResult::Complete;
    }
}

// The zlib header's rules as zlib applies them: deflate, a window of at most
// 32 KiB, no preset dictionary, and the check bits.
bool zlibHeaderIsPlain(const DataChunks& chunks)
{
    std::uint8_t header[2];
    std::size_t have = 0;
    for (std::span<const std::uint8_t> part : chunks.idat) {
        for (std::size_t i = 0; i < part.size() && have < 2; ++i)
            header[have++] = part[i];
        if (have == 2)
            break;
    }
    if (have < 2)
        return false;
    const unsigned method = header[0] & 0x0F;
    const unsigned window = header[0] >> 4;
    const bool presetDictionary = (header[1] & 0x20) != 0;
    return method == 8 && window <= 7 && !presetDictionary && ((unsigned(header[0]) << 8) | header[1]) % 31 == 0;
}

// One zlib stream over the payloads of the IDAT chunks, its Adler-32 checked
// when it ends.
class IdatInflater {
public:
    explicit IdatInflater(const std::vector<std::span<const std::uint8_t>>& parts) : m_parts(parts)
    {
        isal_inflate_init(&m_state);
        m_state.crc_flag = ISAL_ZLIB;
    }

    // Fills out with the next bytes of the stream; false when the data is bad
    // or ends first.
    bool read(std::uint8_t* out, std::size_t size)
    {
        m_state.next_out = out;
        m_state.avail_out = std::uint32_t(size);
        while (m_state.avail_out > 0) {
            if (!step())
                return false;
        }
        return true;
    }

    enum class Tail { Ended, MoreData, Bad };
    // What follows the picture's bytes: the stream's end (its checksum
    // checked), more data, which is neither inflated nor judged, or damage.
    Tail tail()
    {
        std::uint8_t spare;
        m_state.next_out = &spare;
        m_state.avail_out = 1;
        while (m_state.block_state != ISAL_BLOCK_FINISH) {
            if (!step())
                return Tail::Bad;
            if (m_state.avail_out == 0)
                return Tail::MoreData;
        }
        return Tail::Ended;
    }

private:
    // One call of the inflater, fed the next chunk when it has used the last;
    // false on damage, on a stream that ended, or when it cannot go on.
    bool step()
    {
        if (m_state.block_state == ISAL_BLOCK_FINISH)
            return false;
        if (m_state.avail_in == 0 && m_next < m_parts.size()) {
            std::span<const std::uint8_t> part = m_parts[m_next++];
            // The inflater does not write through next_in.
            m_state.next_in = const_cast<std::uint8_t*>(part.data());
            m_state.avail_in = std::uint32_t(part.size());
        }
        const std::uint32_t inBefore = m_state.avail_in;
        const std::uint32_t outBefore = m_state.avail_out;
        const int result = isal_inflate(&m_state);
        if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW)
            return false;
        const bool moved = m_state.avail_in != inBefore || m_state.avail_out != outBefore ||
                           m_state.block_state == ISAL_BLOCK_FINISH;
        // Without progress, only more input can help.
        return moved || (m_state.avail_in == 0 && m_next < m_parts.size());
    }

    const std::vector<std::span<const std::uint8_t>>& m_parts;
    std::size_t m_next = 0;
    inflate_state m_state;
};

} // namespace

PngFastOutcome decodePngFast(std::span<const std::uint8_t> file, std::size_t firstIdat, const PngPicture& picture,
                             const PixelTarget& target, Error& error)
{
    png::RowConverter converter;
    const std::size_t rowBytes = png::rowBytes(picture.samples, picture.width);
    if (picture.interlaced || rowBytes == 0 || !converter.setLayout(picture.samples) || target.width != picture.width ||
        target.height != picture.height)
        return PngFastOutcome::NotHandled;
    DataChunks chunks;
    switch (walkDataChunks(file, firstIdat, chunks)) {
    case WalkResult::Truncated:
        error = Error{ErrorKind::Truncated, kTruncated};
        return PngFastOutcome::Refused;
    case WalkResult::Unusual:
        return PngFastOutcome::NotHandled;
    case WalkResult::Complete:
        break;
    }
    if (!zlibHeaderIsPlain(chunks))
        return PngFastOutcome::NotHandled;

    // Rows go through a batch buffer whose slot 0 keeps the row above the batch.
    const std::size_t stored = rowBytes + 1; // the filter byte, then the samples
    const std::size_t batchRows = std::clamp<std::size_t>(kBatchBytes / stored, 1, picture.height);
    if (stored > (std::size_t(1) << 30)) // a row the inflater's 32-bit counts cannot take at once
        return PngFastOutcome::NotHandled;
    std::unique_ptr<std::uint8_t[]> batch(new (std::nothrow) std::uint8_t[(batchRows + 1) * stored]());
    auto inflater = std::unique_ptr<IdatInflater>(new (std::nothrow) IdatInflater(chunks.idat));
    if (!batch || !inflater) {
        error = Error{ErrorKind::OutOfMemory, "no memory for the PNG reader"};
        return PngFastOutcome::Refused;
    }
    const std::size_t pixelBytes = png::filterPixelBytes(picture.samples);
    for (std::uint32_t y = 0; y < picture.height;) {
        const std::size_t rows = std::min<std::size_t>(batchRows, picture.height - y);
        std::uint8_t* first = batch.get() + stored;
        // Damage or a stream that ends early: libpng names the fault in its own words.
        if (!inflater->read(first, rows * stored))
            return PngFastOutcome::NotHandled;
        const std::uint8_t* prior = batch.get() + 1;
        for (std::size_t r = 0; r < rows; ++r, ++y) {
            std::uint8_t* row = first + r * stored;
            if (!png::unfilterRow(row[0], row + 1, prior, rowBytes, pixelBytes))
                return PngFastOutcome::NotHandled;
            converter.convert(row + 1, target.row(y), picture.width);
            prior = row + 1;
        }
        std::memcpy(batch.get() + 1, prior, rowBytes);
    }
    // The stream's end must follow, its checksum right; data past the picture
    // is not inflated (libpng only warns about it).
    if (inflater->tail() == IdatInflater::Tail::Bad)
        return PngFastOutcome::NotHandled;
    if (chunks.damagedChunk != 0) {
        const char name[5] = {char(chunks.damagedChunk >> 24), char(chunks.damagedChunk >> 16),
                              char(chunks.damagedChunk >> 8), char(chunks.damagedChunk), 0};
        error = Error{ErrorKind::BadData, std::string(name) + ": CRC error"};
        return PngFastOutcome::Refused;
    }
    return PngFastOutcome::Decoded;
}

} // namespace kit
