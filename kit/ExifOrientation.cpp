/*
 * Walks a JPEG's segments from the third byte on until it meets an Exif block, then reads the
 * orientation from the TIFF directory inside it. The first Exif block decides: its result is
 * returned even when it is 0, and no later one is tried. A bad length or a short read ends the
 * search with 0.
 */
#include "ExifOrientation.h"

#include "ByteReader.h"

#include <cstring>

namespace kit {

namespace {

constexpr std::uint8_t kApp1 = 0xE1;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

// Markers that stand alone, without a length: SOI, TEM and the restarts.
bool standsAlone(std::uint8_t marker)
{
    return marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// The TIFF structure after "Exif\0\0": a byte order, 42, the first
// directory's offset, then its entries.
unsigned orientationInTiff(std::span<const std::uint8_t> tiff)
{
    if (tiff.size() < 8)
        return 0;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M'))
        return 0;
    ByteReader reader(tiff);
    reader.skip(2);
    auto u16 = [&](std::uint16_t& v) { return little ? reader.u16le(v) : reader.u16be(v); };
    auto u32 = [&](std::uint32_t& v) { return little ? reader.u32le(v) : reader.u32be(v); };
    std::uint16_t magic = 0, entries = 0;
    std::uint32_t directory = 0;
    // The directory's offset counts from the start of the TIFF data, which is also where the
    // reader's positions start, so it can be passed to seek() unchanged. An offset of 8 means the
    // directory directly follows the header.
    if (!u16(magic) || magic != 42 || !u32(directory) || !reader.seek(directory) || !u16(entries))
        return 0;
    for (std::uint16_t i = 0; i < entries; ++i) {
        std::uint16_t tag = 0, type = 0, value = 0;
        std::uint32_t count = 0;
        if (!u16(tag) || !u16(type) || !u32(count))
            return 0;
        if (tag == kOrientationTag) {
            // A single short is stored in the entry's value field itself, in its first two bytes,
            // so it is read in place.
            if (type != kTypeShort || count < 1 || !u16(value))
                return 0;
            return value >= 1 && value <= 8 ? value : 0;
        }
        // An entry has 12 bytes, 8 of them read above; passing over the 4-byte value field puts
        // the reader on the next tag.
        if (!reader.skip(4))
            return 0;
    }
    return 0;
}

} // namespace

unsigned jpegExifOrientation(std::span<const std::uint8_t> bytes)
{
    static constexpr std::uint8_t kExifName[6] = {'E', 'x', 'i', 'f', 0, 0};
    std::size_t pos = 2; // after SOI
    while (pos < bytes.size()) {
        // Bytes between segments are skipped up to the next marker, as
        // decoders do with a stray byte.
        if (bytes[pos] != 0xFF) {
            ++pos;
            continue;
        }
        // Several 0xFF bytes may precede a marker code, so FF FF E1 is read as marker E1.
        while (pos < bytes.size() && bytes[pos] == 0xFF)
            ++pos;
        if (pos >= bytes.size())
            return 0;
        const std::uint8_t marker = bytes[pos++];
        if (marker == kStartOfScan || marker == kEndOfImage)
            return 0;
        if (standsAlone(marker))
            continue;
        if (bytes.size() - pos < 2)
            return 0;
        // The length counts its own two bytes but not the marker. Bytes 00 10 give 16: 14 bytes of
        // content, and the next marker is looked for 16 bytes on. A length below 2 would make the
        // subtraction below wrap.
        const std::size_t length = std::size_t(bytes[pos]) << 8 | bytes[pos + 1];
        if (length < 2 || length > bytes.size() - pos)
            return 0;
        const std::span<const std::uint8_t> content = bytes.subspan(pos + 2, length - 2);
        if (marker == kApp1 && content.size() >= sizeof kExifName &&
            std::memcmp(content.data(), kExifName, sizeof kExifName) == 0)
            return orientationInTiff(content.subspan(sizeof kExifName));
        pos += length;
    }
    return 0;
}

} // namespace kit
