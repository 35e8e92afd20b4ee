#include "TrelvaneImageToolApp.h"

#include "BatchConverter.h"
#include "DependencyFile.h"
#include "FailureLine.h"
#include "ImageToolCommandLineInfo.h"
#include "OutputName.h"
#include "ProgressLine.h"
#include "StandardStreams.h"
#include "ScriptCommand.h"
#include "SharedMemoryBudget.h"

#include "base/CodePage1252.h"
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
#include <unordered_map>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

CTrelvaneImageToolApp theApp;

const char kUsage[] =
    "Usage: TrelvaneImageTool [-font] [-o DIR] [--depfile FILE] [-j N] [-q] [--] FILE...\n"
    "       TrelvaneImageTool [options] @LIST | --files-from LIST [--null]\n"
    "       TrelvaneImageTool --view [-font] [--charset STRING] [--] FILE...\n"
    "       TrelvaneImageTool\n"
    "       TrelvaneImageTool --info [--json] FILE...\n"
    "       TrelvaneImageTool --to-png [-o DIR] FILE.img...\n"
    "       TrelvaneImageTool --render OUT.png [--at X,Y] [--key] FILE...\n"
    "                         [--font FONT.fnt [--charset STRING] [--at X,Y] [--key] --text TEXT]...\n"
    "       TrelvaneImageTool --measure FONT.fnt [--charset STRING] [--max-width N]\n"
    "                         [--fixed-pitch] [STRINGS-FILE | --text TEXT]...\n"
    "\n"
    "Converts each FILE into a raw image beside it, or in DIR: the extension is\n"
    "replaced by .img, or by .fnt with -font (a glyph strip for a bitmap font).\n"
    "With --view, shows each FILE on the emulated 720 x 576 screen instead (with\n"
    "-font, first as a font) and converts nothing. Without files, opens the\n"
    "preview window. FILE \"-\" reads a picture from standard input and writes\n"
    "its raw image to standard output.\n"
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
    "  @LIST, --files-from LIST  convert the files named in LIST (\"-\": standard\n"
    "                         input), one a line, in place of the argument\n"
    "  --null                 the names in LIST each end in a NUL, not in a line\n"
    "                         break (as find -print0 writes them)\n"
    "  --view                 show the files in the viewer (names ending in .img\n"
    "                         or .fnt are read as raw images)\n"
    "  --charset STRING       the viewer cuts fonts for the characters of STRING,\n"
    "                         UTF-8 mapped to the device's code page 1252\n"
    "                         (default: the preview's 79 characters)\n"
    "  --                     every later argument is a file name\n"
    "  -h, --help             show this text\n"
    "  --version              show the version\n"
    "\n"
    "Checking from a script:\n"
    "  --info FILE...         one line per file: format, size, and what converting\n"
    "                         drops or changes; --json: one JSON object a line\n"
    "  --to-png FILE.img...   raw images (.img, .fnt) back to 8-bit RGB PNG beside\n"
    "                         each, or in -o DIR; an existing file is never replaced\n"
    "  --render OUT.png ...   draws each FILE in order on the black 720 x 576 screen\n"
    "                         (at 0,0 or --at X,Y; --key skips the pixels of its\n"
    "                         top-left colour) and text with --font and --text (at\n"
    "                         10,10 or --at X,Y), and writes the screen as PNG\n"
    "  --measure FONT.fnt ... prints WIDTH HEIGHT and each string (a line of\n"
    "                         STRINGS-FILE, a msgstr of a .po file, or --text);\n"
    "                         --max-width N reports wider strings and exits 1;\n"
    "                         --fixed-pitch measures every character as the widest\n"
    "  Text is UTF-8, drawn in code page 1252; --charset gives the font's characters\n"
    "  in strip order (default: the preview's 79).\n"
    "\n"
    "The exit code is 0 when every file was converted, 1 otherwise, and 2 for a\n"
    "fault in the options (then nothing is converted); options that only\n"
    "converting uses (-o, --depfile, -j, -q, a LIST) without a file are one.\n"
    "\n"
    "Keys of the viewer:\n";

} // namespace

CTrelvaneImageToolApp& TheApp()
{
    return theApp;
}

namespace {

// Reads the lists of names (@FILE, --files-from) and puts their names in the
// lists' places among the command line's names; the fault, or empty.
std::string expandFileLists(CImageToolCommandLineInfo& commandLine)
{
    if (commandLine.m_fileLists.empty())
        return "";
    std::vector<std::string> names;
    std::size_t taken = 0;
    bool standardInputUsed = false;
    for (const CImageToolCommandLineInfo::FileList& list : commandLine.m_fileLists) {
        for (; taken < list.position; ++taken)
            names.push_back(std::move(commandLine.m_fileNames[taken]));
        if (list.file == "-") {
            if (standardInputUsed)
                return "standard input is named as a list twice";
            standardInputUsed = true;
        }
        if (auto error = readNameList(list.file, commandLine.m_bNullSeparated, names))
            return (list.file == "-" ? std::string(kStandardInputName) : list.file) + ": " + *error;
    }
    for (; taken < commandLine.m_fileNames.size(); ++taken)
        names.push_back(std::move(commandLine.m_fileNames[taken]));
    commandLine.m_fileNames = std::move(names);
    // The picture "-" and a list from standard input cannot share it.
    if (standardInputUsed && std::find(commandLine.m_fileNames.begin(), commandLine.m_fileNames.end(), "-") !=
                                 commandLine.m_fileNames.end())
        return "standard input cannot give both a list of names and a picture";
    return "";
}

} // namespace

int CTrelvaneImageToolApp::Run(int argc, const char* const argv[])
{
    // --info, --to-png, --render, --measure: answers for scripts, with
    // arguments of their own.
    if (std::optional<int> exitCode = RunScriptCommand(argc, argv, m_out, m_err))
        return *exitCode;
    CImageToolCommandLineInfo commandLine;
    ParseCommandLine(commandLine, argc, argv);

    // A mistyped flag would otherwise change the output unnoticed (-fnot writes .img).
    for (const std::string& flag : commandLine.m_unknownFlags)
        std::fprintf(m_err, "%s: unknown option %s ignored\n", kAppName, base::printable(flag).c_str());
    if (!commandLine.m_usageError.empty())
        return ReportUsageError(commandLine.m_usageError);
    if (commandLine.m_bShowHelp) {
        std::fputs(kUsage, m_out);
        std::fputs(base::viewerKeysHelp().c_str(), m_out);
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
    if (std::string fault = expandFileLists(commandLine); !fault.empty())
        return ReportUsageError(fault);
    if (!commandLine.m_fileNames.empty()) {
        if (std::string fault = CheckStandardInput(commandLine); !fault.empty())
            return ReportUsageError(fault);
        return ConvertFiles(commandLine);
    }
    // An empty glob or an empty list must not leave a script waiting on a window.
    if (commandLine.m_bConversionOption)
        return ReportUsageError("no files to convert");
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

std::string CTrelvaneImageToolApp::CheckStandardInput(const CImageToolCommandLineInfo& commandLine)
{
    const auto count = std::count(commandLine.m_fileNames.begin(), commandLine.m_fileNames.end(), "-");
    if (count == 0)
        return "";
    if (count > 1)
        return "standard input (\"-\") can be named only once";
    // Its raw image goes to standard output, not into a folder, and a
    // dependency file cannot name it.
    if (!commandLine.m_outputDir.empty())
        return "standard input (\"-\") does not go with -o";
    if (!commandLine.m_depfile.empty())
        return "standard input (\"-\") does not go with --depfile";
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
    if (!commandLine.m_fileLists.empty())
        return ReportUsageError("lists of names (@FILE, --files-from) do not go with --view");
    if (commandLine.m_fileNames.empty())
        return ReportUsageError("option --view needs at least one file");
    // The viewer watches its files on disk; standard input is no such file.
    if (std::find(commandLine.m_fileNames.begin(), commandLine.m_fileNames.end(), "-") != commandLine.m_fileNames.end())
        return ReportUsageError("the viewer cannot show standard input (\"-\")");
    // Fonts hold the device's 8-bit text: the set is mapped from UTF-8 here,
    // and a character the device cannot show is refused now, not drawn blank.
    std::string charset;
    if (!commandLine.m_charset.empty()) {
        base::CodePage1252Text mapped = base::utf8ToCodePage1252(commandLine.m_charset);
        if (!mapped.error.empty())
            return ReportUsageError("--charset: " + mapped.error);
        charset = std::move(mapped.bytes);
    }
    std::vector<const char*> files;
    for (const std::string& name : commandLine.m_fileNames)
        files.push_back(name.c_str());
    const base::ViewerRequest viewer{files.data(), int(files.size()),
                                     charset.empty() ? nullptr : charset.c_str(),
                                     commandLine.m_bFont};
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
    std::unique_ptr<RawImageMemorySink> standardOutput; // finished, for standard output (file "-")
    std::vector<std::string> filesRead;
    std::optional<kit::Error> failure; // empty when converted
    SharedMemoryBudget::Share memory;  // what standardOutput holds, until it is written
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

    const bool font = commandLine.m_bFont;
    const bool listDependencies = !commandLine.m_depfile.empty();
    DependencyFile dependencies;
    bool allConverted = true;
    const std::vector<std::string>& names = commandLine.m_fileNames;
    const unsigned jobs = commandLine.m_jobs > 0 ? unsigned(commandLine.m_jobs) : BatchConverter::DefaultJobs();
    const BatchConverter batch(jobs);
    // One budget for the run, whatever the number of jobs.
    SharedMemoryBudget memory(kit::Limits{}.totalBytes());
    // Only the files being converted have results: a list of a hundred
    // thousand names costs its names, not a result each.
    std::vector<PendingOutput> results(batch.MaxPending(names.size()));
    const std::unordered_map<std::size_t, std::size_t> mustFollow = PlanOrder(names, font, commandLine.m_outputDir);
    // Files are converted on several threads, but put in place and reported
    // here in command-line order: a later argument naming the same output
    // wins, and a file that an earlier one writes is read once that is in place.
    batch.Run(
        names.size(),
        [&](std::size_t index, BatchConverter::Thread thread) {
            if (progress)
                progress->FileStarted(index, names[index] == "-" ? kStandardInputName : names[index]);
            return ConvertFile(names[index], font, commandLine.m_outputDir, thread == BatchConverter::Thread::Worker,
                               batch.ThreadsForFile(index, names.size()), memory, results[index % results.size()]);
        },
        [&](std::size_t index) {
            PendingOutput& result = results[index % results.size()];
            allConverted &= CommitFile(result, listDependencies ? &dependencies : nullptr);
            result = PendingOutput{};
            if (progress)
                progress->FileFinished(index);
        },
        [&](std::size_t index) -> std::optional<std::size_t> {
            const auto found = mustFollow.find(index);
            return found == mustFollow.end() ? std::nullopt : std::optional<std::size_t>(found->second);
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
            ReportFailure(kit::Error(kit::ErrorKind::Write, "cannot name \"" + shown + "\" in a dependency file",
                                     commandLine.m_depfile));
            allConverted = false;
        } else if (!WriteDependencyFile(commandLine.m_depfile, *text, reason)) {
            ReportFailure(kit::Error(kit::ErrorKind::Write, reason, commandLine.m_depfile));
            allConverted = false;
        }
    }
    return allConverted ? 0 : 1;
}

namespace {

// Names a file so that two names of one file in an existing folder compare
// equal ("x.img", "./x.img", "sub/../x.img", a link to the folder): the
// folder by a number given to its device and inode, then the last part. A
// folder that cannot be looked at is numbered by its text. Keys stay short,
// so that a list of many names costs little beside the names.
class FileKeys {
public:
    std::string Key(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string_view name =
            slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        auto [known, added] = m_folders.try_emplace(folder);
        if (added) {
            struct stat info;
            const std::string identity = stat(folder.c_str(), &info) == 0
                                             ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
                                             : "?" + folder;
            known->second = m_identities.try_emplace(identity, std::to_string(m_identities.size())).first->second;
        }
        return known->second + "/" + std::string(name);
    }

private:
    std::unordered_map<std::string, std::string> m_folders;    // folder as written, its number
    std::unordered_map<std::string, std::string> m_identities; // device and inode, the folder's number
};

} // namespace

std::unordered_map<std::size_t, std::size_t> CTrelvaneImageToolApp::PlanOrder(const std::vector<std::string>& names,
                                                                               bool font, const std::string& outputDir)
{
    std::unordered_map<std::size_t, std::size_t> mustFollow;
    if (names.size() < 2)
        return mustFollow;
    FileKeys keys;
    std::unordered_map<std::string, std::size_t> writers; // an output's key, the last file writing it so far
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == "-")
            continue;
        // Its input first: a file that is its own output reads the old one.
        const std::string input = keys.Key(names[index]);
        if (const auto writer = writers.find(input); writer != writers.end())
            mustFollow.emplace(index, writer->second);
        const std::string output = OutputFileName(names[index], font, outputDir);
        auto [writer, added] = writers.try_emplace(keys.Key(output), index);
        // One file named twice is converted twice, as asked, without a word.
        if (!added && keys.Key(names[writer->second]) == input) {
            writer->second = index;
        } else if (!added) {
            // Both are converted, in order: the later output replaces the earlier.
            const std::string line = std::string(kAppName) + ": " + base::printable(names[index]) + ": same output as " +
                                     base::printable(names[writer->second]) + " (" + base::printable(output) +
                                     "); the later one is kept\n";
            if (m_progress)
                m_progress->PrintAbove(line);
            else
                std::fputs(line.c_str(), m_err);
            writer->second = index;
        }
    }
    return mustFollow;
}

bool CTrelvaneImageToolApp::ConvertFile(const std::string& name, bool font, const std::string& outputDir,
                                        bool onWorker, unsigned threads, SharedMemoryBudget& memory,
                                        PendingOutput& result) const
{
    return ConvertFileTo(name, OutputFileName(name, font, outputDir), onWorker, threads, memory, result);
}

bool CTrelvaneImageToolApp::ConvertFileTo(const std::string& name, const std::string& outputName, bool onWorker,
                                          unsigned threads, SharedMemoryBudget& memory, PendingOutput& result) const
{
    result = PendingOutput{};
    // Standard input is read once, on the main thread, whatever it holds.
    const bool standardInput = name == "-";
    if (standardInput && onWorker)
        return false;
    try {
        kit::OpenedPicture picture;
        if (auto openError = standardInput ? kit::openPictureStream(STDIN_FILENO, kStandardInputName, kit::Limits{}, picture)
                                           : kit::openPicture(name, kit::Limits{}, picture)) {
            result.failure = std::move(openError);
            return true;
        }
        if (onWorker && picture.format && picture.format->mainThreadOnly)
            return false;
        // Standard output's picture is held in memory until it is written.
        const kit::ImageInfo size = picture.decoder->info();
        const std::uint64_t held = standardInput ? std::uint64_t(size.width) * size.height * 3 : 0;
        SharedMemoryBudget::Share share = memory.Take(picture.decoder->rowsBytesWanted(threads) + held);
        const kit::DecodeBudget budget{share.Bytes() - std::min(held, share.Bytes()), threads};
        if (standardInput) {
            auto sink = std::make_unique<RawImageMemorySink>(size);
            if (!sink->Ready()) {
                result.failure = kit::Error(kit::ErrorKind::OutOfMemory, "", kStandardInputName);
            } else if (auto error = kit::decodePictureRows(picture, *sink, budget)) {
                result.failure = std::move(error);
            } else if (!sink->Complete()) {
                result.failure =
                    kit::Error(kit::ErrorKind::Write, "the decoder gave the wrong number of rows", kStandardInputName);
            } else {
                result.standardOutput = std::move(sink);
                result.memory = std::move(share);
            }
            return true;
        }
        auto output = StreamToRawImage(picture, outputName, budget);
        if (!output) {
            result.failure = std::move(output).error();
            return true;
        }
        result.output = std::move(*output);
        result.filesRead = picture.filesRead();
    } catch (const std::bad_alloc&) {
        result.failure = kit::Error(kit::ErrorKind::OutOfMemory, "", name);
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
        Write([&](GfxRawImageWriter& writer) { return writer.WriteRgbRows(rows, int(count)); });
    }
    void wordRows(const std::uint32_t* rows, std::size_t stride, std::uint32_t count) override
    {
        Write([&](GfxRawImageWriter& writer) { return writer.WriteWordRows(rows, stride, int(count)); });
    }
    void rgbRowsApart(const std::uint8_t* first, std::size_t stride, std::uint32_t count) override
    {
        Write([&](GfxRawImageWriter& writer) { return writer.WriteRgbRowsApart(first, stride, int(count)); });
    }

    // The finished file, or the output's error.
    kit::Expected<std::unique_ptr<GfxRawImageWriter>> Finish()
    {
        Write([](GfxRawImageWriter& writer) { return writer.Finish(); });
        if (m_failure)
            return std::move(*m_failure);
        return std::move(m_writer);
    }

private:
    // Runs step on the writer, made on the first call; the first failure is
    // kept and ends the writing.
    template <typename Step>
    void Write(const Step& step)
    {
        if (m_failure)
            return;
        if (!m_writer) {
            auto writer = GfxRawImageWriter::Create(m_outputName, int(m_size.width), int(m_size.height));
            if (!writer) {
                m_failure = std::move(writer).error();
                return;
            }
            m_writer = std::move(*writer);
        }
        if (std::optional<kit::Error> error = step(*m_writer)) {
            m_failure = std::move(error);
            m_writer.reset();
        }
    }

    std::string m_outputName;
    kit::ImageInfo m_size;
    std::unique_ptr<GfxRawImageWriter> m_writer;
    std::optional<kit::Error> m_failure;
};

} // namespace

kit::Expected<std::unique_ptr<GfxRawImageWriter>> CTrelvaneImageToolApp::StreamToRawImage(
    kit::OpenedPicture& picture, const std::string& outputName, const kit::DecodeBudget& budget) const
{
    RawImageSink sink(outputName, picture.decoder->info());
    if (auto error = kit::decodePictureRows(picture, sink, budget))
        return std::move(*error);
    return sink.Finish();
}

bool CTrelvaneImageToolApp::CommitFile(PendingOutput& result, DependencyFile* dependencies)
{
    if (result.standardOutput) {
        // Whatever went to the stream before comes first.
        std::fflush(m_out);
        const RawImageMemorySink& image = *result.standardOutput;
        if (auto error = writeAllBytes(fileno(m_out), image.Data(), image.Size())) {
            ReportFailure(kit::Error(kit::ErrorKind::Write, *error, "standard output"));
            return false;
        }
        return true;
    }
    if (!result.output) {
        ReportFailure(*result.failure);
        return false;
    }
    if (auto error = result.output->Commit()) {
        ReportFailure(*error);
        return false;
    }
    if (dependencies)
        dependencies->Add(result.output->FileName(), std::move(result.filesRead));
    return true;
}

void CTrelvaneImageToolApp::ReportFailure(const kit::Error& error)
{
    const std::string line = FailureLine(error);
    if (m_progress)
        m_progress->PrintAbove(line);
    else
        std::fputs(line.c_str(), m_err);
}

kit::Expected<GfxBitmapPtr> CTrelvaneImageToolApp::LoadImageAsBitmap(const std::string& path,
                                                                     std::vector<std::string>* filesRead) const
{
    kit::OpenedPicture picture;
    if (auto openError = kit::openPicture(path, kit::Limits{}, picture))
        return std::move(*openError);

    kit::Expected<GfxBitmapPtr> bitmap = DecodeToBitmap(picture);
    if (bitmap && filesRead)
        *filesRead = picture.filesRead();
    return bitmap;
}

kit::Expected<GfxBitmapPtr> CTrelvaneImageToolApp::DecodeToBitmap(kit::OpenedPicture& picture)
{
    kit::ImageInfo info = picture.decoder->info();
    // The kit's limits keep both sides within int and the pixels within 1 GiB.
    GfxBitmapPtr bitmap(GfxCreateBitmap(int(info.width), int(info.height), 0));
    if (!bitmap)
        return kit::Error(kit::ErrorKind::OutOfMemory,
                          "no memory for " + std::to_string(info.width) + " x " + std::to_string(info.height) +
                              " pixels",
                          picture.path);
    GfxPixelRows rows = GfxGetBitmapRows(bitmap.get());
    kit::PixelTarget target{rows.pixels, info.width, info.height, rows.stride};
    if (auto failure = kit::decodePicture(picture, target, kit::budgetBeside(info, kit::Limits{})))
        return std::move(*failure);
    return bitmap;
}

void CTrelvaneImageToolApp::SaveRawImage(const std::string& fileName, GfxBitmap* bitmap) const
{
    // The program's file exception, made from the writer's error.
    if (auto error = GfxWriteRawImage(fileName, bitmap))
        throw GfxFileException(error->file, kit::toString(*error));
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
        // Both readers open without waiting and refuse what the opened
        // descriptor shows is no regular file: a name checked first could be
        // a FIFO by the time it is opened.
        std::string why;
        GfxBitmap* bitmap = nullptr;
        if (endsWithNoCase(name, ".img") || endsWithNoCase(name, ".fnt")) {
            bitmap = GfxReadRawImage(name, &why);
        } else {
            kit::Expected<GfxBitmapPtr> decoded = LoadImageAsBitmap(name);
            // A file that cannot be opened says so in its own words
            // ("cannot open: ...", "not a regular file"), as a raw file does.
            if (decoded) {
                bitmap = decoded->release();
            } else {
                const kit::Error& error = decoded.error();
                why = error.kind == kit::ErrorKind::Io && !error.message.empty() ? error.message : kit::toString(error);
            }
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

bool CTrelvaneImageToolApp::ConvertPicture(const char* inputName, const char* outputName, char* message,
                                           std::size_t messageSize) const noexcept
{
    copyReason("", message, messageSize);
    const std::string input(inputName ? inputName : "");
    const std::string output(outputName ? outputName : "");
    std::string failure; // "FILE: REASON", crossing the border as C text
    try {
        // As LoadPicture: only regular files, so a FIFO is never waited on.
        struct stat info;
        if (stat(input.c_str(), &info) != 0) {
            failure = FailureText(input, std::string("cannot open: ") + std::strerror(errno));
        } else if (!S_ISREG(info.st_mode)) {
            failure = FailureText(input, S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file");
        } else if (endsWithNoCase(input, ".img") || endsWithNoCase(input, ".fnt")) {
            // The command line takes no raw image as input: the picture the
            // viewer shows is written again, which gives the file's own bytes.
            std::string reason;
            GfxBitmapPtr bitmap(GfxReadRawImage(input, &reason));
            if (!bitmap)
                failure = FailureText(input, reason);
            else if (auto error = GfxWriteRawImage(output, bitmap.get()))
                failure = FailureText(*error);
            else
                return true;
        } else {
            PendingOutput result;
            SharedMemoryBudget memory(kit::Limits{}.totalBytes());
            ConvertFileTo(input, output, false, BatchConverter::DefaultJobs(), memory, result);
            std::optional<kit::Error> error = result.output ? result.output->Commit() : std::move(result.failure);
            if (!error && result.output)
                return true;
            failure = error ? FailureText(*error) : FailureText(input, "cannot be converted");
        }
    } catch (const std::bad_alloc&) {
        failure = FailureText(input, "out of memory");
    } catch (const std::exception& exception) {
        failure = FailureText(input, exception.what());
    } catch (...) {
        failure = FailureText(input, "cannot be converted");
    }
    copyReason(failure, message, messageSize);
    return false;
}
