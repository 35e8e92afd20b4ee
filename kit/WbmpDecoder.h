// WBMP pictures of type 0: one bit a pixel, 1 white and 0 black (the WAP
// Forum's Wireless Application Environment documentation, WBMP section).
#pragma once

#include "Decoder.h"

namespace kit {

// WBMP has no magic number: the sniff accepts only a type 0 header whose sizes
// account for exactly the file's length.
bool sniffWbmp(std::span<const std::uint8_t> bytes);
Expected<std::unique_ptr<Decoder>> createWbmpDecoder(const Source& source, const Limits& limits);

} // namespace kit
