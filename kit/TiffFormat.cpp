/*
 * Recognises a TIFF header by its byte-order mark, which decides how the version number after it
 * is read.
 */
#include "TiffFormat.h"

namespace kit {

bool sniffTiff(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 8)
        return false;
    const bool little = bytes[0] == 'I' && bytes[1] == 'I';
    const bool big = bytes[0] == 'M' && bytes[1] == 'M';
    if (!little && !big)
        return false;
    // Checks no bounds, so the size is tested first: 8 bytes before offset 2, 16 before offsets 4
    // and 6.
    auto u16 = [&](std::size_t at) {
        return little ? std::uint16_t(bytes[at] | bytes[at + 1] << 8) : std::uint16_t(bytes[at] << 8 | bytes[at + 1]);
    };
    const std::uint16_t version = u16(2);
    if (version == 42)
        return true;
    // BigTIFF: offsets of 8 bytes, then a reserved 0.
    return version == 43 && bytes.size() >= 16 && u16(4) == 8 && u16(6) == 0;
}

} // namespace kit
