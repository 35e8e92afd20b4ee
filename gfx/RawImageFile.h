// The program's own picture file (".img", ".fnt"): width and height as 16-bit
// big-endian numbers, then 3 bytes (red, green, blue) per pixel, rows top first.
// Nothing else: no signature, no row padding, nothing after the last pixel.
#pragma once

#include "GfxBitmap.h"

#include <stdexcept>
#include <string>

// A raw image file that could not be written; what() is "<file>: <reason>".
class GfxFileException : public std::runtime_error {
public:
    GfxFileException(std::string fileName, std::string reason)
        : std::runtime_error(fileName + ": " + reason), m_fileName(std::move(fileName)), m_reason(std::move(reason))
    {
    }
    const std::string& FileName() const { return m_fileName; }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_fileName;
    std::string m_reason;
};

// The largest side the header can hold.
inline constexpr int kGfxRawImageMaxSide = 65535;

// Writes bitmap to fileName. The bytes go to a temporary file in the same
// folder that replaces fileName only once it is complete, so a failed or
// interrupted write never leaves a partial file or destroys an existing one.
// Throws GfxFileException when the file cannot be written, or when a side
// exceeds kGfxRawImageMaxSide (then nothing is created).
void GfxWriteRawImage(const std::string& fileName, GfxBitmap* bitmap);

// Reads a raw image file into a new bitmap, or returns null when the file
// cannot be opened or read or is shorter than its header announces (reason,
// when given, then says why). Bytes after the last pixel are ignored.
GfxBitmap* GfxReadRawImage(const std::string& fileName, std::string* reason = nullptr);
