#include "TrelvaneImageToolApp.h"

#include "BatchConverter.h"
#include "DependencyFile.h"
#include "ImageToolCommandLineInfo.h"
#include "OutputName.h"
#include "ProgressLine.h"

#include "base/LoadableModule.h"
#include "base/PrintableText.h"
#include "base/ModuleEntryPoints.h"
#include "base/ViewerKeys.h"
#include "gfx/GfxOwned.h"
#include "gfx/RawImageFile.h"
#include "kit/PictureFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

CTrelvaneImageToolApp theApp;

const char kUsage[] =
    "Usage: TrelvaneImageTool [-font] [-o DIR] [--depfile FILE] [-j N] [-q] [--] FILE...\n"
    "       TrelvaneImageTool --view [-font] [--charset STRING] [--] FILE...\n"
    "       TrelvaneImageTool\n"
    "\n"
    "Converts each FILE into a raw image beside it, or in DIR: the extension is\n"
    "replaced by .img, or by .fnt with -font (a glyph strip for a bitmap font).\n"
    "With --view, shows each FILE on the emulated 720 x 576 screen instead (with\n"
    "-font, first as a font) and converts nothing. Without files, opens the\n"
    "preview window.\n"
    "\n"
    "Reads BMP, JPEG, ICO/CUR, GIF, PNG, TIFF, TGA, PCX, WBMP, placeable WMF,\n"
    "EMF, MIF, PBM/PGM/PPM, Sun raster, JP2, JPEG-2000 code streams and PGX,\n"
    "recognised by their content.\n"
    "\n"
    "  -font, /font           write .fnt files instead of .img\n"
    "  -o, --output-dir DIR   write the outputs into DIR (an existing folder)\n"
    "  --depfile FILE         write a Makefile rule per output into FILE, naming\n"
    "                         every file it was read from (for Make and Ninja)\n"
    "  -j, --jobs N           convert N files at once (default: one per core);\n"
    "                         outputs and messages still come in the given order\n"
    "  -q, --quiet            no progress line on a terminal\n"
    "  --view                 show the files in the viewer (names ending in .img\n"
    "                         or .fnt are read as raw images)\n"
    "  --charset STRING       the viewer cuts fonts for the characters of STRING\n"
    "                         (default: the preview's 79 characters)\n"
    "  --                     every later argument is a file name\n"
    "  -h, --help             show this text\n"
    "  --version              show the version\n"
    "\n"
    "The exit code is 0 when every file was converted, 1 otherwise, and 2 for a\n"
    "fault in the options (then nothing is converted).\n"
    "\n"
    "Keys of the viewer:\n";

} // namespace

CTrelvaneImageToolApp& TheApp()
{
    return theApp;
}

int CTrelvaneImageToolApp::Run(int argc, const char* const argv[])
{
    CImageToolCommandLineInfo commandLine;
    ParseCommandLine(commandLine, argc, argv);

    // A mistyped flag would otherwise change the output unnoticed (-fnot writes .img).
    for (const std::string& flag : commandLine.m_unknownFlags)
        std::fprintf(m_err, "%s: unknown option %s ignored\n", kAppName, base::printable(flag).c_str());
    if (!commandLine.m_usageError.empty())
        return ReportUsageError(commandLine.m_usageError);
    if (commandLine.m_bShowHelp) {
        std::fputs(kUsage, m_out);
        std::fputs(base::kViewerKeys, m_out);
        return 0;
    }
    if (commandLine.m_bShowVersion) {
        std::fprintf(m_out, "%s %s\n", kAppName, kVersion);
        return 0;
    }
    if (commandLine.m_bView)
        return RunViewer(argc, argv, commandLine);
    if (!commandLine.m_charset.empty())
        return ReportUsageError("option --charset works only with --view");
    if (std::string fault = CheckFolders(commandLine); !fault.empty())
        return ReportUsageError(fault);
    if (!commandLine.m_fileNames.empty())
        return ConvertFiles(commandLine);
    return RunWindowMode(argc, argv);
}

namespace {

// Empty when path is an existing folder, else why not.
std::string folderFault(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    return S_ISDIR(info.st_mode) ? "" : "not a folder";
}

} // namespace

std::string CTrelvaneImageToolApp::CheckFolders(const CImageToolCommandLineInfo& commandLine)
{
    // Checked before anything is converted: a build learns of a bad option at once.
    const std::string& outputDir = commandLine.m_outputDir;
    if (!outputDir.empty()) {
        if (std::string fault = folderFault(outputDir); !fault.empty())
            return "output folder " + outputDir + ": " + fault;
    }
    const std::string& depfile = commandLine.m_depfile;
    if (!depfile.empty()) {
        struct stat info;
        if (stat(depfile.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return "dependency file " + depfile + ": is a folder";
        const std::size_t slash = depfile.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : depfile.substr(0, slash);
        if (std::string fault = folderFault(folder); !fault.empty())
            return "dependency file " + depfile + ": folder " + folder + ": " + fault;
    }
    return "";
}

int CTrelvaneImageToolApp::ReportUsageError(const std::string& what)
{
    std::fprintf(m_err, "%s: %s\n", kAppName, base::printable(what).c_str());
    return 2;
}

int CTrelvaneImageToolApp::RunViewer(int argc, const char* const argv[], const CImageToolCommandLineInfo& commandLine)
{
    // The viewer writes nothing but the screens it is asked to save.
    if (!commandLine.m_outputDir.empty() || !commandLine.m_depfile.empty())
        return ReportUsageError("options -o and --depfile do not go with --view");
    if (commandLine.m_fileNames.empty())
        return ReportUsageError("option --view needs at least one file");
    std::vector<const char*> files;
    for (const std::string& name : commandLine.m_fileNames)
        files.push_back(name.c_str());
    const base::ViewerRequest viewer{files.data(), int(files.size()),
                                     commandLine.m_charset.empty() ? nullptr : commandLine.m_charset.c_str(),
                                     commandLine.m_bFont != 0};
    return RunWindowMode(argc, argv, &viewer);
}

int CTrelvaneImageToolApp::RunWindowMode(int argc, const char* const argv[], const base::ViewerRequest* viewer)
{
    // The window side and Qt are loaded only now: converting never pays for them.
    std::string error;
    auto run = reinterpret_cast<base::WindowEntryPoint>(
        base::loadModuleSymbol(base::kWindowModuleFile, base::kWindowEntryPoint, error));
    if (!run) {
        std::fprintf(m_err, "%s: cannot open the window: %s\n", kAppName, base::printable(error).c_str());
        return 1;
    }
    std::fflush(m_out);
    return run(argc, argv, *this, viewer);
}

struct CTrelvaneImageToolApp::PendingOutput {
    std::unique_ptr<GfxRawImageWriter> output; // finished, not yet in place
    std::vector<std::string> filesRead;
    std::string failedName; // empty when converted
    std::string reason;
};

int CTrelvaneImageToolApp::ConvertFiles(const CImageToolCommandLineInfo& commandLine)
{
#ifdef __GLIBC__
    // Keep freed memory for the next file instead of handing it back: first use
    // of fresh pages costs more than decoding a small picture. Large pixel
    // stores come from their own huge-page mappings and are not affected.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // The progress line only on a terminal: build logs and pipes stay clean.
    const int errFd = fileno(m_err);
    std::optional<ProgressLine> progress;
    std::optional<ProgressTicker> ticker;
    if (!commandLine.m_bQuiet && errFd >= 0 && isatty(errFd)) {
        progress.emplace(m_err, commandLine.m_fileNames.size(), ProgressLine::Clock::now());
        ticker.emplace(*progress, errFd);
        m_progress = &*progress;
    }

    const bool font = commandLine.m_bFont != 0;
    const bool listDependencies = !commandLine.m_depfile.empty();
    DependencyFile dependencies;
    bool allConverted = true;
    const std::vector<std::string>& names = commandLine.m_fileNames;
    std::vector<PendingOutput> results(names.size());
    const unsigned jobs = commandLine.m_jobs > 0 ? unsigned(commandLine.m_jobs) : BatchConverter::DefaultJobs();
    // Files are converted on several threads, but put in place and reported
    // here in command-line order: a later argument naming the same output wins.
    const BatchConverter batch(jobs);
    batch.Run(
        names.size(),
        [&](std::size_t index, BatchConverter::Thread thread) {
            return ConvertFile(names[index], font, commandLine.m_outputDir, thread == BatchConverter::Thread::Worker,
                               batch.ThreadsForFile(index, names.size()), results[index]);
        },
        [&](std::size_t index) {
            if (progress)
                progress->FileStarted(names[index]);
            allConverted &= CommitFile(results[index], listDependencies ? &dependencies : nullptr);
            results[index] = PendingOutput{};
            if (progress)
                progress->FileFinished();
        });
    if (progress) {
        ticker.reset();
        progress->Finish();
        m_progress = nullptr;
    }

    if (listDependencies) {
        std::string badPath, reason;
        std::optional<std::string> text = dependencies.Text(badPath);
        if (!text) {
            // The name is shown with its line breaks spelled out, to keep the message one line.
            std::string shown;
            for (char c : badPath)
                shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
            ReportFailure(commandLine.m_depfile, "cannot name \"" + shown + "\" in a dependency file");
            allConverted = false;
        } else if (!WriteDependencyFile(commandLine.m_depfile, *text, reason)) {
            ReportFailure(commandLine.m_depfile, reason);
            allConverted = false;
        }
    }
    return allConverted ? 0 : 1;
}

bool CTrelvaneImageToolApp::ConvertFile(const std::string& name, bool font, const std::string& outputDir,
                                        bool onWorker, unsigned threads, PendingOutput& result) const
{
    result = PendingOutput{};
    try {
        kit::OpenedPicture picture;
        if (auto openError = kit::openPicture(name, kit::Limits{}, picture)) {
            result.failedName = name;
            result.reason = kit::toString(*openError);
            return true;
        }
        if (onWorker && picture.format && picture.format->mainThreadOnly)
            return false;
        if (threads > 1)
            picture.decoder->allowThreads(threads);
        result.output = StreamToRawImage(picture, OutputFileName(name, font, outputDir), result.failedName, result.reason);
        if (result.output)
            result.filesRead = picture.filesRead();
    } catch (const GfxFileException& failure) {
        result.failedName = failure.FileName();
        result.reason = failure.Reason();
    } catch (const std::bad_alloc&) {
        result.failedName = name;
        result.reason = "out of memory";
    }
    return true;
}

namespace {

// Writes rows into a raw image file as the decoder hands them over. The file
// is created with the first rows. A file that cannot be created or written
// stops the writing, not the decoding: a fault of the picture is reported
// before one of the output, as when the whole picture is decoded first.
class RawImageSink final : public kit::RowSink {
public:
    RawImageSink(const std::string& outputName, kit::ImageInfo size) : m_outputName(outputName), m_size(size) {}

    void rgbRows(const std::uint8_t* rows, std::uint32_t count) override
    {
        Write([&](GfxRawImageWriter& writer) { writer.WriteRgbRows(rows, int(count)); });
    }
    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
    {
        Write([&](GfxRawImageWriter& writer) { writer.WriteWordRows(rows, stride, int(count)); });
    }

    // The finished file, or null with the output's failure filled.
    std::unique_ptr<GfxRawImageWriter> Finish(std::string& failedName, std::string& reason)
    {
        Write([](GfxRawImageWriter& writer) { writer.Finish(); });
        if (m_failure) {
            failedName = m_failure->FileName();
            reason = m_failure->Reason();
            return nullptr;
        }
        return std::move(m_writer);
    }

private:
    template <typename Step>
    void Write(const Step& step)
    {
        if (m_failure)
            return;
        try {
            if (!m_writer)
                m_writer = std::make_unique<GfxRawImageWriter>(m_outputName, int(m_size.width), int(m_size.height));
            step(*m_writer);
        } catch (const GfxFileException& failure) {
            m_failure = failure;
            m_writer.reset();
        } catch (const std::bad_alloc&) {
            m_failure = GfxFileException(m_outputName, "out of memory");
            m_writer.reset();
        }
    }

    std::string m_outputName;
    kit::ImageInfo m_size;
    std::unique_ptr<GfxRawImageWriter> m_writer;
    std::optional<GfxFileException> m_failure;
};

} // namespace

std::unique_ptr<GfxRawImageWriter> CTrelvaneImageToolApp::StreamToRawImage(kit::OpenedPicture& picture,
                                                                           const std::string& outputName,
                                                                           std::string& failedName,
                                                                           std::string& reason) const
{
    RawImageSink sink(outputName, picture.decoder->info());
    if (auto error = kit::decodePictureRows(picture, sink)) {
        failedName = picture.path;
        reason = kit::toString(*error);
        return nullptr;
    }
    return sink.Finish(failedName, reason);
}

bool CTrelvaneImageToolApp::CommitFile(PendingOutput& result, DependencyFile* dependencies)
{
    if (!result.output) {
        ReportFailure(result.failedName, result.reason);
        return false;
    }
    try {
        result.output->Commit();
    } catch (const GfxFileException& failure) {
        ReportFailure(failure.FileName(), failure.Reason());
        return false;
    }
    if (dependencies)
        dependencies->Add(result.output->FileName(), std::move(result.filesRead));
    return true;
}

void CTrelvaneImageToolApp::ReportFailure(const std::string& name, const std::string& reason)
{
    // Names and reasons may hold any byte: each report stays one line, and
    // nothing in it reaches the terminal as a control sequence.
    const std::string line =
        std::string(kAppName) + ": " + base::printable(name) + ": " + base::printable(reason) + "\n";
    if (m_progress)
        m_progress->PrintAbove(line);
    else
        std::fputs(line.c_str(), m_err);
}

GfxBitmap* CTrelvaneImageToolApp::LoadImageAsBitmap(const std::string& path, kit::Error& error,
                                                    std::vector<std::string>* filesRead) const
{
    kit::OpenedPicture picture;
    if (auto openError = kit::openPicture(path, kit::Limits{}, picture)) {
        error = *openError;
        return nullptr;
    }

    GfxBitmapPtr bitmap(DecodeToBitmap(picture, error));
    if (bitmap && filesRead)
        *filesRead = picture.filesRead();
    return bitmap.release();
}

GfxBitmap* CTrelvaneImageToolApp::DecodeToBitmap(kit::OpenedPicture& picture, kit::Error& error)
{
    kit::ImageInfo info = picture.decoder->info();
    // The kit's limits keep both sides within int and the pixels within 1 GiB.
    GfxBitmapPtr bitmap(GfxCreateBitmap(int(info.width), int(info.height), 0));
    if (!bitmap) {
        error = kit::Error(kit::ErrorKind::OutOfMemory,
                           "no memory for " + std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels");
        return nullptr;
    }
    GfxPixelRows rows = GfxGetBitmapRows(bitmap.get());
    kit::PixelTarget target{rows.pixels, info.width, info.height, rows.stride};
    if (auto failure = kit::decodePicture(picture, target)) {
        error = *failure;
        return nullptr;
    }
    return bitmap.release();
}

void CTrelvaneImageToolApp::SaveRawImage(const std::string& fileName, GfxBitmap* bitmap) const
{
    GfxWriteRawImage(fileName, bitmap);
}

// Both loaders are called from the window module, whose C++ runtime is not
// the program's: a failure comes back as null, never as an exception.
GfxBitmap* CTrelvaneImageToolApp::LoadRawImage(const char* fileName) const noexcept
{
    if (!fileName)
        return nullptr;
    try {
        return GfxReadRawImage(fileName);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

GfxFont* CTrelvaneImageToolApp::GfxLoadFont(const char* fileName, const char* characterSet) const noexcept
{
    GfxBitmapPtr strip(LoadRawImage(fileName));
    if (!strip || !characterSet)
        return nullptr;
    return GfxCreateFont(strip.get(), characterSet);
}

namespace {

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Copies text into a caller's buffer of size bytes, cut to fit, NUL-terminated.
void copyReason(const std::string& text, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    std::size_t length = std::min(text.size(), size - 1);
    // Cut before a UTF-8 sequence that would not fit whole.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

} // namespace

GfxBitmap* CTrelvaneImageToolApp::LoadPicture(const char* fileName, char* reason, std::size_t reasonSize) const noexcept
{
    copyReason("", reason, reasonSize);
    try {
        const std::string name(fileName ? fileName : "");
        // Only regular files: opening a FIFO would wait for a writer.
        struct stat info;
        if (stat(name.c_str(), &info) != 0) {
            copyReason(std::string("cannot open: ") + std::strerror(errno), reason, reasonSize);
            return nullptr;
        }
        if (!S_ISREG(info.st_mode)) {
            copyReason(S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file", reason, reasonSize);
            return nullptr;
        }
        std::string why;
        GfxBitmap* bitmap = nullptr;
        if (endsWithNoCase(name, ".img") || endsWithNoCase(name, ".fnt")) {
            bitmap = GfxReadRawImage(name, &why);
        } else {
            kit::Error error;
            bitmap = LoadImageAsBitmap(name, error);
            if (!bitmap)
                why = kit::toString(error);
        }
        if (!bitmap)
            copyReason(base::printable(why), reason, reasonSize);
        return bitmap;
    } catch (const std::bad_alloc&) {
        copyReason("out of memory", reason, reasonSize);
    } catch (const std::exception& failure) {
        copyReason(base::printable(failure.what()), reason, reasonSize);
    } catch (...) {
        copyReason("cannot be read", reason, reasonSize);
    }
    return nullptr;
}
