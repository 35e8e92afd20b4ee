// Placeable WMF pictures, drawn by a record player of ours on Qt's 2D
// renderer, at the bounding box's size at 96 dots per inch on white.
#pragma once

#include "kit/Decoder.h"

namespace kit::metafile {

Expected<std::unique_ptr<Decoder>> createWmfDecoder(const Source& source, const Limits& limits);

} // namespace kit::metafile
