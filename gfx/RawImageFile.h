// The program's own picture file (".img", ".fnt"): width and height as 16-bit
// big-endian numbers, then 3 bytes (red, green, blue) per pixel, rows top first.
// Nothing else: no signature, no row padding, nothing after the last pixel.
#pragma once

#include "GfxBitmap.h"

#include "base/Error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// A raw image file that could not be written, as the application's
// SaveRawImage raises it; what() is "<file>: <reason>". The writer and
// GfxWriteRawImage return their errors instead.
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

// Writes one raw image file row by row, top row first, without the whole
// picture in memory. The bytes go to a temporary file in the output's folder;
// Finish() checks that every row came, and Commit() then puts the file in
// place of fileName, so that a batch can write several files at once and put
// them in place in its own order. A writer destroyed before Commit(), or
// abandoned, leaves nothing behind and the old file, if any, untouched.
// Every failure is returned as an error whose file is fileName: ErrorKind::Write
// with a message that names the step ("cannot create: ...", "cannot write:
// ..."), or ErrorKind::OutOfMemory. A write that fails abandons the file.
class GfxRawImageWriter {
public:
    // Opens the temporary file and writes the header. Refuses a side beyond
    // kGfxRawImageMaxSide before anything is created.
    static base::Expected<std::unique_ptr<GfxRawImageWriter>> Create(const std::string& fileName, int width,
                                                                     int height);
    ~GfxRawImageWriter();
    GfxRawImageWriter(const GfxRawImageWriter&) = delete;
    GfxRawImageWriter& operator=(const GfxRawImageWriter&) = delete;

    // count rows of 3-byte pixels (red, green, blue), back to back.
    [[nodiscard]] std::optional<base::Error> WriteRgbRows(const std::uint8_t* rows, int count);
    // count rows of 3-byte pixels, stride bytes apart (rows kept in a
    // decoder's buffer with bytes between them): large runs of rows go to
    // the file straight from there, with no copy.
    [[nodiscard]] std::optional<base::Error> WriteRgbRowsApart(const std::uint8_t* first, std::size_t stride, int count);
    // count rows of 0x00RRGGBB words (the top byte is ignored), stride words apart.
    [[nodiscard]] std::optional<base::Error> WriteWordRows(const std::uint32_t* rows, std::size_t stride, int count);
    // Every row has been written: the file is complete but not yet in place.
    [[nodiscard]] std::optional<base::Error> Finish();
    // Puts the finished file in place of fileName.
    [[nodiscard]] std::optional<base::Error> Commit();
    // Removes the temporary file; the writer takes no more rows.
    void Abandon();

    const std::string& FileName() const { return m_fileName; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int RowsWritten() const { return m_rowsWritten; }

private:
    // Small strips are gathered into writes of up to kWriteBytes, which cost
    // the file system far less than one write a strip; the buffer's pages
    // are touched once a picture (and kept by malloc for the next of a batch).
    static constexpr std::size_t kWriteBytes = std::size_t(128) << 10;
    GfxRawImageWriter(const std::string& fileName, int width, int height);
    std::optional<base::Error> Open();
    std::optional<base::Error> WriteBytes(const std::uint8_t* data, std::size_t size);
    std::optional<base::Error> WriteOut(const std::uint8_t* data, std::size_t size); // to the file, now
    std::optional<base::Error> Flush();
    // What is buffered, then count rows of rowBytes, stride apart, to the file now.
    std::optional<base::Error> WriteOutRows(const std::uint8_t* first, std::size_t stride, std::size_t rowBytes, int count);
    std::optional<base::Error> CheckRoom(int count) const;
    base::Error Failure(std::string reason) const;

    class Pending;
    std::string m_fileName;
    int m_width;
    int m_height;
    int m_rowsWritten = 0;
    bool m_finished = false;
    std::unique_ptr<Pending> m_file;
    std::unique_ptr<std::uint8_t[]> m_buffer; // bytes not yet written, at most kWriteBytes
    std::size_t m_bufferSize = 0;
    std::size_t m_buffered = 0;
};

// Writes bitmap to fileName. The bytes go to a temporary file in the same
// folder that replaces fileName only once it is complete, so a failed or
// interrupted write never leaves a partial file or destroys an existing one.
// The error (see GfxRawImageWriter) when the file cannot be written, or when
// a side exceeds kGfxRawImageMaxSide (then nothing is created).
[[nodiscard]] std::optional<base::Error> GfxWriteRawImage(const std::string& fileName, GfxBitmap* bitmap);

// Reads a raw image file into a new bitmap, or returns null when the file
// cannot be opened or read or is shorter than its header announces (reason,
// when given, then says why). Bytes after the last pixel are ignored.
GfxBitmap* GfxReadRawImage(const std::string& fileName, std::string* reason = nullptr);
