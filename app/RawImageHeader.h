// The size a raw image file announces, checked against the file's own size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct RawImageHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t fileBytes = 0; // what the header makes the file's size: 4 + 3 × width × height
};

// The header of the open file fd, of fileSize bytes, when the file is a raw
// image: at least a header long and exactly as long as its header says.
// Otherwise nothing, with reason saying what does not fit.
std::optional<RawImageHeader> ReadRawImageHeader(int fd, std::uint64_t fileSize, std::string& reason);
