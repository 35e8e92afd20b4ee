// The records of a WMF, walked with every length checked against the file.
#pragma once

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
    while (true) {
        if (offset > bytes.size() || bytes.size() - offset < 6)
            return truncated("the records end without an end-of-file record");
        const std::uint8_t* p = bytes.data() + offset;
        const std::uint64_t words = std::uint64_t(p[0]) | (std::uint64_t(p[1]) << 8) | (std::uint64_t(p[2]) << 16) |
                                    (std::uint64_t(p[3]) << 24);
        const std::uint16_t function = std::uint16_t(p[4] | (p[5] << 8));
        if (words < 3)
            return badData("a record of " + std::to_string(words) + " words at byte " + std::to_string(offset) +
                           "; every record has at least 3");
        // 2 × a 32-bit count fits in 64 bits.
        if (words * 2 > bytes.size() - offset)
            return truncated("the record at byte " + std::to_string(offset) + " ends past the file");
        const std::size_t length = std::size_t(words * 2);
        if (function == kMetaEof)
            return std::nullopt;
        if (auto error = visit(WmfRecord{function, bytes.subspan(offset + 6, length - 6)}))
            return error;
        offset += length;
    }
}

} // namespace kit::metafile
