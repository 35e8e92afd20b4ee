/*
 * Holds the size check and memory sums that decoders share, and the default way to deliver a
 * picture as rows. A decoder that keeps the default decodeRows() has its own decode() fill one
 * buffer of the full picture, which then goes to the sink in a single call. The budget helpers at
 * the end turn the caller's limits into what one decode may use.
 */
#include "Decoder.h"

#include "base/LargeBuffer.h"
#include "base/StripBytes.h"

#include <string>

namespace kit {

std::optional<Error> checkPictureSize(std::uint64_t width, std::uint64_t height, const Limits& limits)
{
    if (width == 0 || height == 0)
        return badData("the picture has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    if (width > limits.maxSide || height > limits.maxSide)
        return tooLarge(std::to_string(width) + " x " + std::to_string(height) + " pixels; at most " +
                        std::to_string(limits.maxSide) + " on a side");
    // Both sides are at most 2^32 - 1 here, so the product fits in 64 bits; times 4 may not.
    std::uint64_t pixels = width * height;
    // Dividing the limit avoids the overflow. With the default 1 GiB the most is 268435456 pixels:
    // 16384 x 16384 passes, 16385 x 16384 is refused.
    if (pixels > limits.maxPixelBytes / 4)
        return tooLarge(std::to_string(width) + " x " + std::to_string(height) + " pixels need more than " +
                        std::to_string(limits.maxPixelBytes >> 20) + " MiB");
    return std::nullopt;
}

std::optional<Error> Decoder::decodeRows(RowSink& sink, const DecodeBudget& budget)
{
    const ImageInfo size = info();
    // create() checked the size against the limits: it fits in memory's terms.
    const std::uint64_t bytes = pictureBytes(size);
    if (bytes > budget.workingBytes)
        return tooLarge(std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels need more than the " +
                        std::to_string(budget.workingBytes >> 20) + " MiB this decoding may use");
    base::LargeBuffer buffer{std::size_t(bytes)};
    if (!buffer)
        return outOfMemory("no memory for " + std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels");
    const PixelTarget target{reinterpret_cast<std::uint32_t*>(buffer.data()), size.width, size.height, size.width};
    // The buffer is charged to the budget first, so decode() gets only the rest; the check above
    // keeps this subtraction from wrapping. A failure returns before the sink has had any row.
    if (auto failure = decode(target, DecodeBudget{budget.workingBytes - bytes, budget.threads}))
        return failure;
    sink.wordRows(target.pixels, target.stride, size.height);
    return std::nullopt;
}

std::uint64_t Decoder::rowsBytesWanted(unsigned threads) const
{
    (void)threads;
    return pictureBytes(info()) + base::kStripBytes;
}

DecodeBudget budgetBeside(ImageInfo picture, const Limits& limits)
{
    return DecodeBudget{workingBytesBeside(picture.width, picture.height, limits), 1};
}

DecodeBudget budgetForRows(const Limits& limits)
{
    return DecodeBudget{limits.totalBytes(), 1};
}

std::uint64_t workingBytesBeside(std::uint64_t width, std::uint64_t height, const Limits& limits)
{
    const std::uint64_t pictureBytes = width * height * 4;
    // A picture as large as maxPixelBytes or larger adds nothing, where a plain unsigned
    // subtraction could wrap. With the defaults, 1000 x 1000 pixels take 4000000 bytes and leave
    // 536870912 + 1069741824 = 1606612736.
    return limits.maxWorkingBytes + (limits.maxPixelBytes > pictureBytes ? limits.maxPixelBytes - pictureBytes : 0);
}

} // namespace kit
