// What a batch reads from and writes to its standard streams: a picture from
// standard input whose raw image goes to standard output ("-"), and lists of
// names to convert (@FILE, --files-from).
#pragma once

#include "base/LargeBuffer.h"
#include "kit/Decoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How the picture read from standard input is named in messages.
inline constexpr const char* kStandardInputName = "standard input";

// Collects a raw image file in memory as the decoder hands over rows, for
// standard output: a stream cannot be taken back, so nothing is written
// until the whole picture has been decoded.
class RawImageMemorySink final : public kit::RowSink {
public:
    // Holds the header and room for every pixel; false from Ready() when the
    // memory cannot be had.
    explicit RawImageMemorySink(kit::ImageInfo size);
    bool Ready() const { return bool(m_bytes); }

    void rgbRows(const std::uint8_t* rows, std::uint32_t count) override;
    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override;

    // True when every row came.
    bool Complete() const { return m_rowsWritten == m_size.height; }
    // The finished file's bytes.
    const std::uint8_t* Data() const { return m_bytes.data(); }
    std::size_t Size() const { return m_fileSize; }

private:
    std::uint8_t* Room(std::uint32_t count); // where count more rows go; null beyond the last row

    kit::ImageInfo m_size;
    std::size_t m_rowBytes;
    std::size_t m_fileSize;
    base::LargeBuffer m_bytes;
    std::uint32_t m_rowsWritten = 0;
};

// Writes size bytes to fd, however the writes are cut; the reason when that fails.
std::optional<std::string> writeAllBytes(int fd, const std::uint8_t* data, std::size_t size);

// Appends the names listed in file ("-": standard input) to names: one a line,
// or, with nulSeparated, each ended by a NUL. Empty names are skipped; the
// last one may lack its end. The reason when the list cannot be read.
std::optional<std::string> readNameList(const std::string& file, bool nulSeparated, std::vector<std::string>& names);
