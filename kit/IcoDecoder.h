// Windows icons (ICO) and cursors (CUR): the first image of the directory,
// a DIB whose doubled height holds an AND mask, or an embedded PNG.
#pragma once

#include "Decoder.h"

namespace kit {

// Icons have a weak magic number (00 00 01 00), which other formats' headers
// can share: the sniff also asks for a plausible first directory entry whose
// data lie in the file and start with an info header or the PNG signature.
bool sniffIco(std::span<const std::uint8_t> bytes);
// The decoder returned is that of the first image; it reads from source.bytes,
// which must outlive it. The AND mask and any alpha are dropped: the stored
// colours are the picture.
Expected<std::unique_ptr<Decoder>> createIcoDecoder(const Source& source, const Limits& limits);

} // namespace kit
