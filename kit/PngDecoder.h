// Png pictures.
#pragma once

#include "Decoder.h"

namespace kit {

bool sniffPng(std::span<const std::uint8_t> bytes);
std::unique_ptr<Decoder> createPngDecoder(const Source& source, const Limits& limits, Error& error);

} // namespace kit
