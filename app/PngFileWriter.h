// PNG files written row by row: 8-bit RGB, with the settings of the viewer's
// saved screens (zlib's default level, libpng's own choice of row filters,
// 96 dots per inch), so that a screen written here and one saved from the
// window are the same bytes.
#pragma once

#include "kit/KitError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class PngFileWriter {
public:
    enum class Existing { Replace, Refuse };

    // Creates a temporary file beside fileName and writes the header. With
    // Existing::Refuse an existing fileName is never replaced: Commit() then
    // fails, and so does Create() when the name is taken already.
    // Every failure is returned as an error naming fileName (ErrorKind::Write
    // with the step that failed, or ErrorKind::OutOfMemory); a writer
    // destroyed before Commit() leaves nothing behind.
    static kit::Expected<std::unique_ptr<PngFileWriter>> Create(const std::string& fileName, std::uint32_t width,
                                                                std::uint32_t height, Existing existing);
    ~PngFileWriter();
    PngFileWriter(const PngFileWriter&) = delete;
    PngFileWriter& operator=(const PngFileWriter&) = delete;

    // count rows of 3-byte pixels (red, green, blue), back to back.
    [[nodiscard]] std::optional<kit::Error> WriteRgbRows(const std::uint8_t* rows, std::uint32_t count);
    // count rows of 0x00RRGGBB words (the top byte is ignored), stride words apart.
    [[nodiscard]] std::optional<kit::Error> WriteWordRows(const std::uint32_t* rows, std::size_t stride,
                                                          std::uint32_t count);
    // Ends the file and puts it in place of fileName.
    [[nodiscard]] std::optional<kit::Error> Commit();

    const std::string& FileName() const { return m_fileName; }

private:
    explicit PngFileWriter(const std::string& fileName);
    class Impl;
    std::string m_fileName;
    std::unique_ptr<Impl> m_impl;
};

// Whether fileName exists in any form (a dangling symbolic link included).
bool PngFileNameTaken(const std::string& fileName);
