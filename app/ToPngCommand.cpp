/*
 * Turns raw images back into PNG files for the command line. RunToPngCommand reads the whole
 * argument list and checks the output folder first, so a usage fault ends the run before a file is
 * converted. convertToPng then takes one input through the name checks, the opening, the header
 * and a loop that reads rows with readAll and passes them to a PngFileWriter, whose Commit comes
 * last. A file that fails is reported and the run goes on with the next one.
 */
#include "ToPngCommand.h"

#include "OutputName.h"
#include "PngFileWriter.h"
#include "RawImageHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Rows are read and encoded in pieces of about this size.
constexpr std::size_t kReadBytes = std::size_t(1) << 20;

// Owns the descriptor, so the many early returns in convertToPng need no close of their own. A
// negative value is a failed open and is not closed.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, by then perhaps reused for another
    // file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Fills exactly size bytes from offset or fails with reason set. pread may return fewer bytes than
// asked, so data, size and offset all advance by what came, and the loop asks for the rest.
bool readAll(int fd, std::uint8_t* data, std::size_t size, std::uint64_t offset, std::string& reason)
{
    while (size > 0) {
        const ssize_t got = pread(fd, data, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            reason = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        // Zero bytes with size still above 0 means the end of the file came early, for example
        // when it shrank after fstat. Without this return the loop would never end.
        if (got == 0) {
            reason = "the file was cut short while it was being read";
            return false;
        }
        data += got;
        size -= std::size_t(got);
        offset += std::uint64_t(got);
    }
    return true;
}

// Converts one raw image; false when it failed (reported).
bool convertToPng(const std::string& input, const std::string& outputDir, const ScriptReport& report)
{
    // Only names of raw images: a PNG or JPEG given by mistake is refused,
    // whatever its first four bytes would make of it.
    if (!HasRawImageExtension(input)) {
        report.Failure(input, "not a raw image (the name does not end in .img or .fnt)");
        return false;
    }
    const std::string output = PngNameForRawImage(input, outputDir);
    // An early answer that spares opening the input. The name can still be taken after it, so the
    // writer is created with Existing::Refuse as well.
    if (PngFileNameTaken(output)) {
        report.Failure(output, "exists already; not replaced (choose another folder with -o DIR)");
        return false;
    }
    // O_NONBLOCK: a FIFO in the file's place is refused below, never waited on.
    FileDescriptor file(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        report.Failure(input, std::string("cannot open: ") + std::strerror(errno));
        return false;
    }
    struct stat info;
    if (fstat(file.get(), &info) != 0) {
        report.Failure(input, std::string("cannot read: ") + std::strerror(errno));
        return false;
    }
    // Tested on the open descriptor, not on the name, so the file checked is the very file read
    // below.
    if (!S_ISREG(info.st_mode)) {
        report.Failure(input, S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file");
        return false;
    }
    std::string reason;
    const std::optional<RawImageHeader> header = ReadRawImageHeader(file.get(), std::uint64_t(info.st_size), reason);
    if (!header) {
        report.Failure(input, reason);
        return false;
    }
    // Beyond what PNG allows, a width of 0 would make rowBytes 0 and the division for rowsPerRead
    // a division by zero.
    if (header->width == 0 || header->height == 0) {
        report.Failure(input, std::to_string(header->width) + "x" + std::to_string(header->height) +
                                  " pixels: a PNG file cannot hold a picture without pixels");
        return false;
    }
    // A name taken meanwhile is refused as one taken before.
    auto reportOutputFailure = [&](kit::Error error) {
        // Recognises the case by the start of the writer's message, so a change of that wording
        // would silently lose the hint.
        if (error.kind == kit::ErrorKind::Write && error.message.rfind("exists already", 0) == 0)
            error.message += " (choose another folder with -o DIR)";
        report.Failure(error);
        return false;
    };
    try {
        auto writer = PngFileWriter::Create(output, header->width, header->height, PngFileWriter::Existing::Refuse);
        if (!writer)
            return reportOutputFailure(std::move(writer).error());
        const std::size_t rowBytes = std::size_t(header->width) * 3;
        // At least one row, even when a row is larger than kReadBytes. A width of 720 gives
        // rowBytes 2160 and 485 rows per read, so a height of 576 is read as 485 rows and then 91.
        const std::uint32_t rowsPerRead = std::uint32_t(std::max<std::size_t>(1, kReadBytes / rowBytes));
        const std::uint32_t bufferRows = std::min(rowsPerRead, header->height);
        // Allocated without throwing and checked here; the catch below covers the other
        // allocations, such as those of strings.
        std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[rowBytes * bufferRows]);
        if (!buffer) {
            report.Failure(input, "out of memory");
            return false;
        }
        // The pixels start right after the four header bytes. For the 720-wide example the second
        // read starts at 4 + 485 * 2160 = 1047604.
        std::uint64_t offset = 4;
        for (std::uint32_t row = 0; row < header->height;) {
            const std::uint32_t count = std::min(bufferRows, header->height - row);
            if (!readAll(file.get(), buffer.get(), rowBytes * count, offset, reason)) {
                report.Failure(input, reason);
                return false;
            }
            if (auto error = (*writer)->WriteRgbRows(buffer.get(), count))
                return reportOutputFailure(std::move(*error));
            offset += std::uint64_t(rowBytes) * count;
            row += count;
        }
        // Reached only when all rows were read and written; a short or failed read returns before
        // it.
        if (auto error = (*writer)->Commit())
            return reportOutputFailure(std::move(*error));
    } catch (const std::bad_alloc&) {
        report.Failure(input, "out of memory");
        return false;
    }
    return true;
}

} // namespace

std::string PngNameForRawImage(const std::string& input, const std::string& outputDir)
{
    // The cut of four characters relies on OutputFileName ending the name in ".img" when its
    // second argument is false. A.fnt and A.img therefore both give A.png, and the second of them
    // is refused as existing.
    std::string name = OutputFileName(input, false, outputDir);
    return name.substr(0, name.size() - 4) + ".png";
}

int RunToPngCommand(ScriptArguments& arguments, const ScriptReport& report)
{
    std::string outputDir;
    std::vector<std::string> files;
    while (!arguments.AtEnd()) {
        // Given more than once, the last folder wins, and it applies to all files, also those
        // named before it.
        if (arguments.TakeFlag("-o") || arguments.TakeFlag("--output-dir")) {
            const std::optional<std::string> value = arguments.TakeValue();
            if (!value || value->empty())
                return report.UsageError("option -o needs a folder");
            outputDir = *value;
        } else if (arguments.AtUnknownFlag()) {
            return report.UsageError("unknown option " + arguments.Peek() + " for --to-png");
        } else if (std::optional<std::string> file = arguments.TakeOperand()) {
            files.push_back(*file);
        }
    }
    if (files.empty())
        return report.UsageError("--to-png needs at least one raw image (.img or .fnt)");
    if (!outputDir.empty()) {
        struct stat info;
        if (stat(outputDir.c_str(), &info) != 0)
            return report.UsageError("output folder " + outputDir + ": " + std::strerror(errno));
        if (!S_ISDIR(info.st_mode))
            return report.UsageError("output folder " + outputDir + ": not a folder");
    }
    bool allWritten = true;
    // The &= does not short-circuit, so files after a failed one are still converted; one failure
    // is enough for exit code 1.
    for (const std::string& file : files)
        allWritten &= convertToPng(file, outputDir, report);
    return allWritten ? 0 : 1;
}
