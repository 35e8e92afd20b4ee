// MIF pictures: a text header that lists the picture's components (one grey,
// or red, green and blue), each with its size and sample type, followed by
// "end". Each component's samples are the first component of a picture of its
// own, in any format of the kit: stored inline after the header, one after the
// other in the order of the components, or in a file that the component names
// with data=NAME.
//
// A named file is looked for only inside the folder of the MIF file itself
// (Source::path): absolute names, names with a ".." part and names that go
// through a symbolic link are refused, so that a picture cannot make the
// program read an arbitrary file.
#pragma once

#include "Decoder.h"

namespace kit {

// The first line "MIF".
bool sniffMif(std::span<const std::uint8_t> bytes);
Expected<std::unique_ptr<Decoder>> createMifDecoder(const Source& source, const Limits& limits);

} // namespace kit
