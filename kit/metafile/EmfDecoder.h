// EMF pictures: turned into SVG by libemf2svg and drawn by Qt's SVG renderer,
// at the header's frame size at 96 dots per inch on white.
#pragma once

#include "kit/Decoder.h"

namespace kit::metafile {

Expected<std::unique_ptr<Decoder>> createEmfDecoder(const Source& source, const Limits& limits);

} // namespace kit::metafile
