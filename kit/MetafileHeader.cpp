#include "MetafileHeader.h"

#include "ByteReader.h"
#include "ModuleDecoder.h"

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

} // namespace

bool readPlaceableWmfHeader(std::span<const std::uint8_t> bytes, PlaceableWmfHeader& header)
{
    if (bytes.size() < kPlaceableHeaderBytes + kWmfHeaderBytes)
        return false;
    const std::uint8_t* p = bytes.data();
    if (loadU32le(p) != kPlaceableKey)
        return false;
    // The checksum is the XOR of the ten 16-bit words before it.
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum ^= loadU16le(p + i);
    if (checksum != loadU16le(p + 20))
        return false;
    header.left = std::int16_t(loadU16le(p + 6));
    header.top = std::int16_t(loadU16le(p + 8));
    header.right = std::int16_t(loadU16le(p + 10));
    header.bottom = std::int16_t(loadU16le(p + 12));
    header.unitsPerInch = loadU16le(p + 14);

    // The standard header: in memory (1) or on disk (2), 9 words long, version 1 or 3.
    const std::uint8_t* h = p + kPlaceableHeaderBytes;
    const std::uint16_t type = loadU16le(h), headerWords = loadU16le(h + 2), version = loadU16le(h + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        return false;
    header.objectCount = loadU16le(h + 10);
    header.recordsOffset = kPlaceableHeaderBytes + kWmfHeaderBytes;
    return true;
}

bool readEmfHeader(std::span<const std::uint8_t> bytes, EmfHeader& header)
{
    if (bytes.size() < kEmfHeaderMinBytes)
        return false;
    const std::uint8_t* p = bytes.data();
    if (loadU32le(p) != kEmrHeader || loadU32le(p + 40) != kEmfSignature)
        return false;
    header.headerBytes = loadU32le(p + 4);
    header.fileBytes = loadU32le(p + 48);
    // The header record holds at least the fields read here, lies within the
    // file, keeps records 4-byte aligned, and belongs to a file at least as long.
    if (header.headerBytes < kEmfHeaderMinBytes || header.headerBytes > bytes.size() || header.headerBytes % 4 != 0 ||
        header.fileBytes < header.headerBytes)
        return false;
    auto s32 = [&](std::size_t offset) { return std::int32_t(loadU32le(p + offset)); };
    header.boundsLeft = s32(8);
    header.boundsTop = s32(12);
    header.boundsRight = s32(16);
    header.boundsBottom = s32(20);
    header.frameLeft = s32(24);
    header.frameTop = s32(28);
    header.frameRight = s32(32);
    header.frameBottom = s32(36);
    return true;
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
    return readPlaceableWmfHeader(bytes, header);
}

bool sniffEmf(std::span<const std::uint8_t> bytes)
{
    EmfHeader header;
    return readEmfHeader(bytes, header);
}

Expected<std::unique_ptr<Decoder>> createWmfModuleDecoder(const Source& source, const Limits& limits)
{
    return createModuleDecoder(kMetafileModuleFileName, source, limits);
}

Expected<std::unique_ptr<Decoder>> createEmfModuleDecoder(const Source& source, const Limits& limits)
{
    return createModuleDecoder(kMetafileModuleFileName, source, limits);
}

} // namespace kit
