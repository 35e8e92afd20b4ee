// Plays a WMF's records onto an image with QPainter.
#pragma once

#include "kit/Decoder.h"
#include "kit/MetafileFormat.h"

#include <optional>

class QImage;

namespace kit::metafile {

// Draws the records after the headers onto image, which already holds the
// background and whose size is the picture's. Embedded bitmaps are held to
// limits. Fills and lines are drawn without antialiasing and text without
// font smoothing, so every pixel is one of the file's colours.
std::optional<Error> playWmf(std::span<const std::uint8_t> bytes, const PlaceableWmfHeader& header, QImage& image,
                             const Limits& limits);

} // namespace kit::metafile
