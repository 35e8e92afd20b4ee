/*
 * Reads the first four bytes of an open file as two big-endian 16-bit sides and accepts them only
 * when they account for exactly the size the caller passed.
 */
#include "RawImageHeader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

std::optional<RawImageHeader> ReadRawImageHeader(int fd, std::uint64_t fileSize, std::string& reason)
{
    std::uint8_t bytes[4];
    if (fileSize < sizeof bytes) {
        reason = "not a raw image: " + std::to_string(fileSize) + " bytes, shorter than the 4-byte header";
        return std::nullopt;
    }
    ssize_t got;
    // pread leaves the descriptor's position alone, so the caller's own reading is not disturbed;
    // a read interrupted by a signal is tried again.
    do
        got = pread(fd, bytes, sizeof bytes, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        reason = std::string("cannot read: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (got != ssize_t(sizeof bytes)) {
        reason = "the file was cut short while it was being read";
        return std::nullopt;
    }
    RawImageHeader header;
    // The bytes 02 D0 02 40 give 720 x 576, which makes fileBytes 4 + 3 × 414720 = 1244164.
    header.width = std::uint32_t(bytes[0]) << 8 | bytes[1];
    header.height = std::uint32_t(bytes[2]) << 8 | bytes[3];
    // At most 4 + 3 × 65535²: well within 64 bits.
    header.fileBytes = 4 + 3 * std::uint64_t(header.width) * header.height;
    if (header.fileBytes != fileSize) {
        reason = "not a raw image: its header says " + std::to_string(header.width) + "x" +
                 std::to_string(header.height) + " pixels, " + std::to_string(header.fileBytes) +
                 " bytes, but the file has " + std::to_string(fileSize);
        return std::nullopt;
    }
    return header;
}
