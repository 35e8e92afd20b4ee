#include "MetafileFormat.h"

#include "ByteReader.h"

#include <cstdlib>

namespace kit {

namespace {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr std::uint32_t kEmrHeader = 1;

// length units at unitsPerInch, in pixels at 96 dots per inch, rounded to the nearest.
std::uint32_t toPixels(std::int64_t length, std::int64_t unitsPerInch)
{
    length = std::llabs(length);
    // Both fit in 32 bits, so the products stay far inside 64.
    return std::uint32_t((length * kMetafileDotsPerInch * 2 + unitsPerInch) / (2 * unitsPerInch));
}

Error notPlaceable()
{
    return badData("not a placeable WMF (key, checksum or standard header)");
}

Error notEmf()
{
    return badData("not an EMF (header record, signature or sizes)");
}

} // namespace

std::optional<Error> readPlaceableWmfHeader(std::span<const std::uint8_t> bytes, PlaceableWmfHeader& header)
{
    ByteReader reader(bytes);
    std::uint32_t key = 0, reserved = 0;
    std::uint16_t handle = 0, checksum = 0;
    if (!reader.has(kPlaceableHeaderBytes + kWmfHeaderBytes) || !reader.u32le(key) || !reader.u16le(handle) ||
        !reader.s16le(header.left) || !reader.s16le(header.top) || !reader.s16le(header.right) ||
        !reader.s16le(header.bottom) || !reader.u16le(header.unitsPerInch) || !reader.u32le(reserved) ||
        !reader.u16le(checksum))
        return truncated("the header is cut short");
    if (key != kPlaceableKey)
        return notPlaceable();
    // The checksum is the XOR of the ten 16-bit words before it.
    const std::uint16_t sum = std::uint16_t(key ^ (key >> 16) ^ handle ^ std::uint16_t(header.left) ^
                                            std::uint16_t(header.top) ^ std::uint16_t(header.right) ^
                                            std::uint16_t(header.bottom) ^ header.unitsPerInch ^ reserved ^
                                            (reserved >> 16));
    if (sum != checksum)
        return notPlaceable();

    // The standard header: in memory (1) or on disk (2), 9 words long, version
    // 1 or 3; then the file's size, the objects' count, the longest record and
    // a word that is not used.
    std::uint16_t type = 0, headerWords = 0, version = 0;
    std::uint32_t fileWords = 0;
    if (!reader.u16le(type) || !reader.u16le(headerWords) || !reader.u16le(version) || !reader.u32le(fileWords) ||
        !reader.u16le(header.objectCount))
        return truncated("the header is cut short");
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        return notPlaceable();
    header.recordsOffset = kPlaceableHeaderBytes + kWmfHeaderBytes;
    return std::nullopt;
}

std::optional<Error> readEmfHeader(std::span<const std::uint8_t> bytes, EmfHeader& header)
{
    ByteReader reader(bytes);
    std::uint32_t type = 0, signature = 0, version = 0;
    // Record type and size, bounds, frame, signature, version, the file's size.
    if (!reader.has(kEmfHeaderMinBytes) || !reader.u32le(type) || !reader.u32le(header.headerBytes) ||
        !reader.s32le(header.boundsLeft) || !reader.s32le(header.boundsTop) || !reader.s32le(header.boundsRight) ||
        !reader.s32le(header.boundsBottom) || !reader.s32le(header.frameLeft) || !reader.s32le(header.frameTop) ||
        !reader.s32le(header.frameRight) || !reader.s32le(header.frameBottom) || !reader.u32le(signature) ||
        !reader.u32le(version) || !reader.u32le(header.fileBytes))
        return truncated("the header is cut short");
    if (type != kEmrHeader || signature != kEmfSignature)
        return notEmf();
    // The header record holds at least the fields read here, lies within the
    // file, keeps records 4-byte aligned, and belongs to a file at least as long.
    if (header.headerBytes < kEmfHeaderMinBytes || header.headerBytes > bytes.size() || header.headerBytes % 4 != 0 ||
        header.fileBytes < header.headerBytes)
        return notEmf();
    return std::nullopt;
}

ImageInfo placeableWmfPictureSize(const PlaceableWmfHeader& header)
{
    if (header.unitsPerInch == 0)
        return {};
    return ImageInfo{toPixels(std::int64_t(header.right) - header.left, header.unitsPerInch),
                     toPixels(std::int64_t(header.bottom) - header.top, header.unitsPerInch)};
}

ImageInfo emfPictureSize(const EmfHeader& header)
{
    // The frame is in 0.01 mm: 2540 to the inch. A frame drawn right to left
    // or bottom to top has no sensible size.
    const std::int64_t width = std::int64_t(header.frameRight) - header.frameLeft;
    const std::int64_t height = std::int64_t(header.frameBottom) - header.frameTop;
    if (width <= 0 || height <= 0)
        return {};
    return ImageInfo{toPixels(width, 2540), toPixels(height, 2540)};
}

bool sniffWmf(std::span<const std::uint8_t> bytes)
{
    PlaceableWmfHeader header;
    return !readPlaceableWmfHeader(bytes, header);
}

bool sniffEmf(std::span<const std::uint8_t> bytes)
{
    EmfHeader header;
    return !readEmfHeader(bytes, header);
}

} // namespace kit
