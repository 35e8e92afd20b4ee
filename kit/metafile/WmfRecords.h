// The records of a WMF, walked with every length checked against the file.
#pragma once

#include "kit/ByteReader.h"
#include "kit/KitError.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kit::metafile {

// One record: its function number and its parameter bytes (the record
// without its 6-byte size and function fields).
struct WmfRecord {
    std::uint16_t function = 0;
    std::span<const std::uint8_t> params;
};

inline constexpr std::uint16_t kMetaEof = 0x0000;

// Walks the records from offset to the end-of-file record. Every record is at
// least its own 3 words long and lies within the file; a file that ends
// before the end-of-file record is truncated. visit returns an error to stop.
template<typename Visit>
std::optional<Error> walkWmfRecords(std::span<const std::uint8_t> bytes, std::size_t offset, Visit&& visit)
{
    ByteReader reader(bytes);
    if (!reader.seek(offset))
        return truncated("the records end without an end-of-file record");
    while (true) {
        // The record's size in 16-bit words, its own 3 included, and its function.
        const std::size_t start = reader.position();
        std::uint32_t words = 0;
        std::uint16_t function = 0;
        if (!reader.u32le(words) || !reader.u16le(function))
            return truncated("the records end without an end-of-file record");
        if (words < 3)
            return badData("a record of " + std::to_string(words) + " words at byte " + std::to_string(start) +
                           "; every record has at least 3");
        // 2 × a 32-bit count fits in 64 bits.
        const std::uint64_t paramBytes = std::uint64_t(words) * 2 - 6;
        std::span<const std::uint8_t> params;
        if (paramBytes > reader.remaining() || !reader.bytes(std::size_t(paramBytes), params))
            return truncated("the record at byte " + std::to_string(start) + " ends past the file");
        if (function == kMetaEof)
            return std::nullopt;
        if (auto error = visit(WmfRecord{function, params}))
            return error;
    }
}

} // namespace kit::metafile
