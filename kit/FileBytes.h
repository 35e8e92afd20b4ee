// The bytes of an input file, paid for only as far as a decoder reads them.
#pragma once

#include "KitError.h"

#include "base/FileMap.h"
#include "base/LargeBuffer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kit {

// Small files are read into memory, where their bytes cannot change under the
// decoder; larger ones are mapped, so that a picture padded with gigabytes it
// never reads costs nothing for them.
class FileBytes {
public:
    std::span<const std::uint8_t> bytes() const;
    // True when another process cut the file short while it was mapped and a
    // decoder then reached past the new end: the decoded picture is not the
    // file's and must be refused.
    bool wasCutShort() const { return m_map.wasCutShort(); }

private:
    friend std::optional<Error> loadOpenFileBytes(int fd, FileBytes& file);
    friend std::optional<Error> loadStreamBytes(int fd, FileBytes& file);
    base::LargeBuffer m_buffer;
    base::FileMap m_map;
    std::size_t m_readSize = 0; // bytes in m_buffer
};

// Opens path without waiting (a FIFO or a device must not block the program)
// and loads it into file. Only regular files are taken. The error when any of
// that fails.
std::optional<Error> loadFileBytes(const std::string& path, FileBytes& file);

// The same for a file already open; the descriptor stays open and may be closed
// once this returns.
std::optional<Error> loadOpenFileBytes(int fd, FileBytes& file);

// Reads what a pipe or a terminal gives until its end (a regular file is
// loaded as loadOpenFileBytes loads it), up to the size a picture file may
// have; more is refused. The descriptor stays open.
std::optional<Error> loadStreamBytes(int fd, FileBytes& file);

// The reason a picture read from a file that was cut short is refused.
Error cutShortWhileRead();

} // namespace kit
