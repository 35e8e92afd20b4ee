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

// The header and the first entry of the directory: only the first image is read.
struct Directory {
    std::uint16_t type = 0;
    std::uint16_t count = 0; // entries in the directory
    Entry first;
};

Expected<Directory> readDirectory(std::span<const std::uint8_t> bytes)
{
    ByteReader reader(bytes);
    Directory directory;
    std::uint16_t reserved = 0;
    if (!reader.u16le(reserved) || !reader.u16le(directory.type) || !reader.u16le(directory.count))
        return truncated("the file ends inside the header");
    if (reserved != 0 || (directory.type != kTypeIcon && directory.type != kTypeCursor))
        return badData("not an icon or cursor header");
    if (directory.count == 0)
        return badData("the directory lists no image");
    // Width and height (0 for 256), colour count, a reserved byte, planes, bit
    // count, the image's byte count and offset.
    Entry& entry = directory.first;
    std::uint8_t width = 0, height = 0;
    if (!reader.u8(width) || !reader.u8(height) || !reader.skip(2) || !reader.u16le(entry.planes) ||
        !reader.u16le(entry.bitCount) || !reader.u32le(entry.byteCount) || !reader.u32le(entry.offset))
        return truncated("the file ends inside the directory");
    entry.width = width ? width : 256;
    entry.height = height ? height : 256;
    return directory;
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
    ByteReader reader(data);
    std::uint32_t size = 0;
    return reader.u32le(size) && (size == 12 || size == 40 || size == 108 || size == 124);
}

// The first image's decoder, described as one of the file's images: the
// directory's other entries are counted as further frames, which the
// conversion leaves out. A DIB image's AND mask is its transparency, which
// the conversion drops too.
class IconImageDecoder final : public Decoder {
public:
    IconImageDecoder(std::unique_ptr<Decoder> image, std::uint16_t entries, bool hasMask)
        : m_image(std::move(image)), m_entries(entries), m_hasMask(hasMask)
    {
    }

    ImageInfo info() const override { return m_image->info(); }
    std::optional<Error> decode(const PixelTarget& target, const DecodeBudget& budget) override
    {
        return m_image->decode(target, budget);
    }
    std::optional<Error> decodeRows(RowSink& sink, const DecodeBudget& budget) override
    {
        return m_image->decodeRows(sink, budget);
    }
    bool streamsRows(const DecodeBudget& budget) const override { return m_image->streamsRows(budget); }
    std::uint64_t rowsBytesWanted(unsigned threads) const override { return m_image->rowsBytesWanted(threads); }
    bool decodesTopLeftPart() const override { return m_image->decodesTopLeftPart(); }

    PictureDescription describe() const override
    {
        PictureDescription description = m_image->describe();
        description.frames = m_entries;
        description.alpha = description.alpha || m_hasMask;
        return description;
    }

private:
    std::unique_ptr<Decoder> m_image;
    std::uint16_t m_entries;
    bool m_hasMask;
};

Expected<std::unique_ptr<Decoder>> describedAsIcon(Expected<std::unique_ptr<Decoder>> image, std::uint16_t entries,
                                                   bool hasMask)
{
    if (!image)
        return image;
    return std::unique_ptr<Decoder>(std::make_unique<IconImageDecoder>(std::move(*image), entries, hasMask));
}

} // namespace

bool sniffIco(std::span<const std::uint8_t> bytes)
{
    const Expected<Directory> directory = readDirectory(bytes);
    if (!directory)
        return false;
    const Entry& entry = directory->first;
    const std::uint64_t directoryEnd = kHeaderSize + std::uint64_t(kEntrySize) * directory->count;
    if (!isPlausibleEntry(entry, directory->type) || entry.offset < directoryEnd || entry.byteCount < 8 ||
        std::uint64_t(entry.offset) + entry.byteCount > bytes.size())
        return false;
    const auto data = bytes.subspan(entry.offset, entry.byteCount);
    return startsWithPng(data) || startsWithInfoHeader(data);
}

Expected<std::unique_ptr<Decoder>> createIcoDecoder(const Source& source, const Limits& limits)
{
    const std::span<const std::uint8_t> bytes = source.bytes;
    const Expected<Directory> directory = readDirectory(bytes);
    if (!directory)
        return directory.error();
    const Entry& entry = directory->first;
    const std::uint64_t directoryEnd = kHeaderSize + std::uint64_t(kEntrySize) * directory->count;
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
        return describedAsIcon(createPngDecoder(Source{data, source.path}, limits), directory->count, false);
    if (data.size() < 4)
        return truncated("the file ends inside the first image");
    // Icon DIBs use the Windows headers only; other sizes are not taken for one.
    if (!startsWithInfoHeader(data))
        return badData("the first image is neither a DIB nor a PNG");
    return describedAsIcon(createDibDecoder(data, std::nullopt, DibHeight::Doubled, limits), directory->count, true);
}

} // namespace kit
