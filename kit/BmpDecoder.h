// BMP pictures, and the device-independent bitmaps (DIBs) inside them that
// other containers (icons) hold without the BMP file header.
#pragma once

#include "Decoder.h"

#include <cstddef>
#include <optional>

namespace kit {

bool sniffBmp(std::span<const std::uint8_t> bytes);
Expected<std::unique_ptr<Decoder>> createBmpDecoder(const Source& source, const Limits& limits);

// What the height field of a DIB's info header counts.
enum class DibHeight {
    Plain,   // the picture's rows; negative for rows stored top first
    Doubled, // an icon's: the colour rows plus as many rows of AND mask after them
};

// Reads a DIB: info header, colour masks, palette and pixel rows, without the
// 14-byte file header. pixelOffset is where the pixel rows begin within dib;
// without it they follow the palette. With DibHeight::Doubled only the colour
// rows are decoded and only they need to be present. The decoder keeps a view
// of dib, which must outlive it.
Expected<std::unique_ptr<Decoder>> createDibDecoder(std::span<const std::uint8_t> dib,
                                                    std::optional<std::size_t> pixelOffset, DibHeight heightKind,
                                                    const Limits& limits);

} // namespace kit
