// Streams a picture to a row sink a strip at a time, for decoders that make
// their rows in order (or can read them in any order), and the decoder that
// writes its rows once and gets decode() and decodeRows() from them.
#pragma once

#include "Decoder.h"

#include "base/StripBytes.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace kit {

// Rows of one strip: about base::kStripBytes of pixel words, and at least 16
// rows so that a wide picture is not handed over a row at a time.
inline std::uint32_t stripRowsFor(std::uint32_t width, std::uint32_t height)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t rows = std::max<std::size_t>(16, base::kStripBytes / rowBytes);
    return std::uint32_t(std::min<std::size_t>(rows, height));
}

// Hands the picture to the sink top first through one strip buffer that is
// reused. fill(strip, top) writes the picture's rows top to top + strip.height - 1
// into strip (its row 0 being row top) and returns what went wrong, if anything;
// it is called for consecutive strips, so a decoder that reads its data in
// order may keep its place between calls.
template<typename Fill> std::optional<Error> streamStrips(RowSink& sink, ImageInfo size, Fill&& fill)
{
    const std::uint32_t rows = stripRowsFor(size.width, size.height);
    std::vector<std::uint32_t> buffer(std::size_t(size.width) * rows);
    for (std::uint32_t top = 0; top < size.height; top += rows) {
        const PixelTarget strip{buffer.data(), size.width, std::min(rows, size.height - top), size.width};
        if (std::optional<Error> failure = fill(strip, top))
            return failure;
        sink.wordRows(strip.pixels, strip.stride, strip.height);
    }
    return std::nullopt;
}

// A decoder whose rows are written by one routine, fillRows(); decode() and
// decodeRows() both come from it here. fillRows() is called either once for
// the whole picture (decode(), or decodeRows() of a picture that does not
// stream), or, when streams() holds, for consecutive strips top first.
class RowDecoder : public Decoder {
public:
    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) final
    {
        (void)budget;
        const ImageInfo size = info();
        const bool whole = target.width == size.width && target.height == size.height;
        const bool topLeft = decodesTopLeftPart() && target.width <= size.width && target.height <= size.height;
        if (!whole && !topLeft)
            return badData("the pixel store does not have the picture's size");
        return fillRows(target, 0);
    }

    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        if (!streamsRows(budget))
            return Decoder::decodeRows(sink, budget);
        return streamStrips(sink, info(), [this](const PixelTarget& strip, std::uint32_t top) { return fillRows(strip, top); });
    }

    // A strip and a line of the file's samples are what any decoding holds
    // (some kilobytes, 16 rows of the widest picture at most): they are
    // counted in what is wanted, not weighed against a budget.
    bool streamsRows(const DecodeBudget&) const final { return streams(); }

    std::uint64_t rowsBytesWanted(unsigned threads) const final
    {
        return (streams() ? stripBytes() : Decoder::rowsBytesWanted(threads)) + fillBytes();
    }

protected:
    // Writes the picture's rows top to top + target.height - 1 into target
    // (its row 0 being row top); the columns target.width holds (all of
    // them, but for a decoder that decodes a top-left part).
    virtual std::optional<Error> fillRows(const PixelTarget& target, std::uint32_t top) = 0;
    // True when fillRows() can be called strip after strip: the rows are
    // made top first, or can be read in any order.
    virtual bool streams() const { return true; }
    // The memory fillRows() takes of its own beside its target (a line of
    // the file's samples, a library's strip).
    virtual std::uint64_t fillBytes() const { return 0; }

private:
    std::uint64_t stripBytes() const
    {
        const ImageInfo size = info();
        return std::uint64_t(stripRowsFor(size.width, size.height)) * size.width * 4;
    }
};

} // namespace kit
