#include "IcoDecoder.h"

#include "BmpDecoder.h"
#include "ByteReader.h"
#include "PngDecoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kit {

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kTypeIcon = 1;
constexpr std::uint16_t kTypeCursor = 2;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Entry {
    std::uint32_t width = 0;  // 1 to 256
    std::uint32_t height = 0; // 1 to 256
    std::uint16_t planes = 0;   // a cursor's hotspot x
    std::uint16_t bitCount = 0; // a cursor's hotspot y
    std::uint32_t byteCount = 0;
    std::uint32_t offset = 0;
};

Entry readEntry(const std::uint8_t* p)
{
    Entry entry;
    entry.width = p[0] ? p[0] : 256;
    entry.height = p[1] ? p[1] : 256;
    entry.planes = loadU16le(p + 4);
    entry.bitCount = loadU16le(p + 6);
    entry.byteCount = loadU32le(p + 8);
    entry.offset = loadU32le(p + 12);
    return entry;
}

bool isPlausibleEntry(const Entry& entry, std::uint16_t type)
{
    if (type == kTypeCursor)
        return entry.planes <= entry.width && entry.bitCount <= entry.height;
    switch (entry.bitCount) {
    case 0: case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        return entry.planes <= 1;
    default:
        return false;
    }
}

bool startsWithPng(std::span<const std::uint8_t> data)
{
    return data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool startsWithInfoHeader(std::span<const std::uint8_t> data)
{
    if (data.size() < 4)
        return false;
    const std::uint32_t size = loadU32le(data.data());
    return size == 12 || size == 40 || size == 108 || size == 124;
}

} // namespace

bool sniffIco(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeaderSize + kEntrySize)
        return false;
    const std::uint8_t* p = bytes.data();
    const std::uint16_t type = loadU16le(p + 2);
    const std::uint16_t count = loadU16le(p + 4);
    if (loadU16le(p) != 0 || (type != kTypeIcon && type != kTypeCursor) || count == 0)
        return false;
    const Entry entry = readEntry(p + kHeaderSize);
    const std::uint64_t directoryEnd = kHeaderSize + std::uint64_t(kEntrySize) * count;
    if (!isPlausibleEntry(entry, type) || entry.offset < directoryEnd || entry.byteCount < 8 ||
        std::uint64_t(entry.offset) + entry.byteCount > bytes.size())
        return false;
    const auto data = bytes.subspan(entry.offset, entry.byteCount);
    return startsWithPng(data) || startsWithInfoHeader(data);
}

Expected<std::unique_ptr<Decoder>> createIcoDecoder(const Source& source, const Limits& limits)
{
    const std::span<const std::uint8_t> bytes = source.bytes;
    ByteReader reader(bytes);
    std::uint16_t reserved = 0, type = 0, count = 0;
    if (!reader.u16le(reserved) || !reader.u16le(type) || !reader.u16le(count))
        return truncated("the file ends inside the header");
    if (reserved != 0 || (type != kTypeIcon && type != kTypeCursor))
        return badData("not an icon or cursor header");
    if (count == 0)
        return badData("the directory lists no image");
    std::span<const std::uint8_t> entryBytes;
    if (!reader.bytes(kEntrySize, entryBytes))
        return truncated("the file ends inside the directory");
    const Entry entry = readEntry(entryBytes.data());
    const std::uint64_t directoryEnd = kHeaderSize + std::uint64_t(kEntrySize) * count;
    if (entry.offset < directoryEnd)
        return badData("the first image overlaps the directory");
    if (entry.offset >= bytes.size())
        return truncated("the file ends before the first image");
    // The image runs to the end of the file, not to its listed byte count,
    // which some writers get wrong; the image's own decoder finds its end.
    const auto data = bytes.subspan(entry.offset);
    if (data.size() < sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, data.size()) == 0)
        return truncated("the file ends inside the first image");
    if (startsWithPng(data))
        return createPngDecoder(Source{data, source.path}, limits);
    if (data.size() < 4)
        return truncated("the file ends inside the first image");
    // Icon DIBs use the Windows headers only; other sizes are not taken for one.
    if (!startsWithInfoHeader(data))
        return badData("the first image is neither a DIB nor a PNG");
    return createDibDecoder(data, std::nullopt, DibHeight::Doubled, limits);
}

} // namespace kit
