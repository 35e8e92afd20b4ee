// The shared body of the decoder fuzzers: header, then pixels into a store of
// our own, under limits small enough that no input can make the fuzzer run out
// of memory.
#pragma once

#include "kit/DecoderTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace fuzz {

inline const kit::DecoderEntry& decoderNamed(std::string_view name)
{
    for (const kit::DecoderEntry& entry : kit::decoderTable()) {
        if (name == entry.name)
            return entry;
    }
    std::abort(); // a fuzzer for a decoder that is not in the table
}

// Every input goes to the decoder, whether or not its sniff would accept it:
// a decoder must be safe on any bytes.
// path is the file the bytes are said to come from (formats that name further
// files look for them beside it).
inline int decodeWith(const kit::DecoderEntry& entry, const std::uint8_t* data, std::size_t size,
                      std::string_view path = "fuzz-input")
{
    kit::Limits limits;
    limits.maxSide = 16384;
    limits.maxPixelBytes = std::uint64_t(64) << 20;
    entry.sniff(std::span<const std::uint8_t>(data, size));

    // A private copy, so that a read past the end is caught even where the
    // fuzzer's own buffer would continue.
    std::vector<std::uint8_t> bytes(data, data + size);
    auto created = entry.create(kit::Source{bytes, path}, limits);
    if (!created)
        return 0;
    kit::Decoder& decoder = **created;
    kit::ImageInfo info = decoder.info();
    if (kit::checkPictureSize(info.width, info.height, limits))
        return 0;
    std::vector<std::uint32_t> pixels(std::size_t(info.width) * info.height);
    decoder.decode(kit::PixelTarget{pixels.data(), info.width, info.height, info.width});
    // Every written word must keep its fourth byte 0.
    for (std::uint32_t word : pixels) {
        if (word >> 24)
            std::abort();
    }
    return 0;
}

} // namespace fuzz
