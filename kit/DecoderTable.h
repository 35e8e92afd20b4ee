// The kit's formats, in the order in which they are tried.
#pragma once

#include "Decoder.h"

#include <span>

namespace kit {

std::span<const DecoderEntry> decoderTable();

// The first entry of the table whose sniff accepts the bytes, or null.
const DecoderEntry* findDecoder(std::span<const std::uint8_t> bytes);

// Reads the header with the entry's decoder, loading its module first when the
// format is decoded in one.
Expected<std::unique_ptr<Decoder>> createDecoder(const DecoderEntry& entry, const Source& source, const Limits& limits);

} // namespace kit
