// The orientation a JPEG file's Exif block names, found by walking the marker
// segments before the first scan: no pixel data is read.
#pragma once

#include <cstdint>
#include <span>

namespace kit {

// The orientation tag of the Exif block's first directory, 1 to 8; 0 when the
// file has no Exif block, the block has no such tag, or its value is out of
// range. A damaged block is taken as naming none.
unsigned jpegExifOrientation(std::span<const std::uint8_t> bytes);

} // namespace kit
