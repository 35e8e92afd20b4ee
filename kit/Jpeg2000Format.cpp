// What the kit knows of JPEG-2000 without OpenJPEG: how to recognise its two
// forms (one module reads both, telling them apart by the same signatures).
#include "Jpeg2000Format.h"

#include <cstring>

namespace kit {

bool sniffJp2(std::span<const std::uint8_t> bytes)
{
    static constexpr std::uint8_t kSignature[] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool sniffJ2k(std::span<const std::uint8_t> bytes)
{
    // SOC (FF 4F) must be followed at once by SIZ (FF 51).
    return bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0x4F && bytes[2] == 0xFF && bytes[3] == 0x51;
}

} // namespace kit
