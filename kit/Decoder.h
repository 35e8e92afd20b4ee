// The contract every picture decoder of the kit keeps.
//
// Decoding runs in two phases: create() reads the header and reports the
// picture's size; the caller checks that size and provides the pixel store;
// decode() then writes the rows straight into that store. No decoder
// allocates the picture itself.
#pragma once

#include "KitError.h"
#include "PictureDescription.h"

#include "base/PixelWord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

// A pixel store owned by the caller. Each pixel is one 32-bit word whose bytes
// in memory are blue, green, red and 0 (0x00RRGGBB read as a little-endian
// word); row 0 is the top row of the picture.
struct PixelTarget {
    std::uint32_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0; // words from the start of one row to the next

    std::uint32_t* row(std::uint32_t y) const { return pixels + std::size_t(y) * stride; }
};

using base::packRgb;

// A 16-bit sample rounded to 8 bits: (v × 255 + 32767) / 65535.
inline constexpr std::uint8_t scale16to8(std::uint32_t v)
{
    return std::uint8_t((v * 255u + 32767u) / 65535u);
}

// Takes a picture's rows from top to bottom, in strips, as a decoder makes
// them, so that the whole picture need never be in memory at once.
class RowSink {
public:
    virtual ~RowSink() = default;
    // count rows of 3-byte pixels (red, green, blue), back to back.
    virtual void rgbRows(const std::uint8_t* rows, std::uint32_t count) = 0;
    // count rows of pixel words (as in PixelTarget), stride words apart.
    virtual void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) = 0;
    // count rows of 3-byte pixels, stride bytes apart (rows in a decoder's
    // own buffer, with bytes between them): a sink that can take them from
    // there overrides it; by default each goes to rgbRows().
    virtual void rgbRowsApart(const std::uint8_t* first, std::size_t stride, std::uint32_t count)
    {
        for (std::uint32_t y = 0; y < count; ++y)
            rgbRows(first + std::size_t(y) * stride, 1);
    }
};

struct ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Limits chosen by the caller, reported apart from violations of a format.
// They say which pictures can be decoded at all; DecodeBudget says what one
// decode may use.
struct Limits {
    // The raw image header stores each side in 16 bits.
    std::uint32_t maxSide = 65535;
    // Pixel memory of one picture at 4 bytes a pixel; beyond this a picture is refused
    // before anything is allocated.
    std::uint64_t maxPixelBytes = std::uint64_t(1) << 30;
    // Memory a decoder may use beside the picture: coefficient stores, tile and
    // component buffers, a library's own whole-picture buffers (and what a
    // smaller picture leaves of maxPixelBytes: workingBytesBeside). A picture
    // whose header shows that it would need more is refused by create().
    std::uint64_t maxWorkingBytes = std::uint64_t(512) << 20;

    // The memory of a process that decodes: a picture and the decoder's buffers.
    std::uint64_t totalBytes() const { return maxPixelBytes + maxWorkingBytes; }
};

// What one decode may use, chosen by its caller. workingBytes counts every
// buffer the decoder allocates: coefficient stores, tile, band and strip
// buffers, inflated rows, a library's own buffers, and a picture of its own
// when decodeRows() cannot hand its rows over in strips; not the caller's
// target. A decode keeps within it: what could run faster with more memory
// takes a slower way, and what cannot be done within it is refused before
// anything is allocated. threads: how many threads the picture may use (a
// picture converted while cores are free); 1 keeps the decode on the caller's.
struct DecodeBudget {
    std::uint64_t workingBytes = 0;
    unsigned threads = 1;
};

// A decode that runs alone: the whole of limits beside the caller's picture
// of this size (decode()), or in all when no picture is held (decodeRows()).
DecodeBudget budgetBeside(ImageInfo picture, const Limits& limits);
DecodeBudget budgetForRows(const Limits& limits);

// What a decoder reads: the file's bytes, and its path for formats whose
// pictures name further files.
struct Source {
    std::span<const std::uint8_t> bytes;
    std::string_view path;
};

// One picture whose header has been read.
class Decoder {
public:
    virtual ~Decoder() = default;
    virtual ImageInfo info() const = 0;
    // Writes every pixel of the picture into target, whose width and height are
    // those of info(). Called at most once. On failure the target's content is
    // unspecified.
    virtual std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) = 0;
    // The same pixels, handed to sink row by row; each row once, top first.
    // Called instead of decode(), at most once. On failure the sink may have
    // had some of the rows. A decoder whose rows do not stream within the
    // budget decodes into a picture buffer of its own (counted in the budget)
    // and hands that over: the default.
    virtual std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget);
    // True when decodeRows() of this picture, given budget, hands its rows
    // over in strips without a buffer of the whole picture.
    virtual bool streamsRows(const DecodeBudget& budget) const { (void)budget; return false; }
    // The memory decodeRows() takes with threads threads when the budget
    // allows all it asks for: what a caller sets aside for it. A smaller
    // budget makes it slower, or refuses the picture. The default: a picture
    // of its own and a strip.
    virtual std::uint64_t rowsBytesWanted(unsigned threads) const;
    // The files besides its own that the picture was read from (a MIF
    // picture's data files), in the order they were read.
    virtual std::vector<std::string> dataFiles() const { return {}; }
    // True when decode() also takes a target smaller than info() and then
    // writes only the picture's top-left part, reading no further into the
    // file than that part needs (a picture that uses part of another).
    virtual bool decodesTopLeftPart() const { return false; }
    // What the header tells of the picture's storage (see
    // PictureDescription); read from what create() has read, without
    // decoding.
    virtual PictureDescription describe() const { return {}; }
};

// The bytes of a picture of this size held as pixel words.
inline std::uint64_t pictureBytes(ImageInfo picture)
{
    return std::uint64_t(picture.width) * picture.height * 4;
}

// A cheap and strict test of the first bytes: true when the content is of this
// format. It must refuse the files of every other format of the table.
using SniffFunction = bool (*)(std::span<const std::uint8_t> bytes);

// Reads the header: the decoder, or why the file cannot be decoded.
// Every size a decoder allocates from must have been checked against limits.
using CreateFunction = Expected<std::unique_ptr<Decoder>> (*)(const Source& source, const Limits& limits);

// One format of the table. Its decoder is either in the kit (create) or in a
// module of its own (moduleFile, one of base/ModuleEntryPoints.h's names),
// loaded on the format's first file; createDecoder() (DecoderTable.h) calls
// whichever it is.
struct DecoderEntry {
    const char* name;
    SniffFunction sniff;
    CreateFunction create = nullptr;
    const char* moduleFile = nullptr;
    // The decoder draws with Qt, whose application object lives on the main
    // thread (a metafile, or a picture that may hold metafiles).
    bool mainThreadOnly = false;
};

// Refuses a size beyond the limits or without pixels; shared by every decoder's create().
std::optional<Error> checkPictureSize(std::uint64_t width, std::uint64_t height, const Limits& limits);

// The memory a decoder may use beside a picture of this size (checked by
// checkPictureSize): maxWorkingBytes, and what the picture leaves of
// maxPixelBytes, so that picture and buffers together stay within both.
std::uint64_t workingBytesBeside(std::uint64_t width, std::uint64_t height, const Limits& limits);

} // namespace kit
