// The application: start-up, the choice of mode, and the batch conversion.
#pragma once

#include "base/ModuleEntryPoints.h"
#include "base/Version.h"
#include "gfx/GfxBitmap.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"
#include "gfx/RawImageFile.h"
#include "kit/KitError.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CImageToolCommandLineInfo;
class DependencyFile;
class ProgressLine;
class SharedMemoryBudget;
namespace kit {
struct DecodeBudget;
struct OpenedPicture;
}

// The window module reaches the application object through its loaders.
class CTrelvaneImageToolApp : public base::AppLoaders {
public:
    static constexpr const char* kAppName = "TrelvaneImageTool";
    static constexpr const char* kVersion = base::kVersion;

    // Reads the command line and runs the mode it chooses: with file names,
    // converts them and returns 0, or 1 when any of them failed; without,
    // opens the window and returns its exit code (1 when it cannot be opened).
    // A fault in the options returns 2 before anything is converted.
    int Run(int argc, const char* const argv[]);

    // Decodes a picture, in whatever format its content shows, into a new
    // bitmap whose row 0 is the picture's top row; the error, naming path,
    // when the file cannot be read or decoded. filesRead, when given, receives
    // every file the picture was read from (path first, then a MIF picture's
    // data files).
    kit::Expected<GfxBitmapPtr> LoadImageAsBitmap(const std::string& path,
                                                  std::vector<std::string>* filesRead = nullptr) const;

    // Converts an opened picture into a raw image file for outputName, row by
    // row as it is decoded, without a bitmap of the whole picture: the writer
    // holds the finished file, not yet in place (Commit() puts it there).
    // On failure the error names the input or the output. Gives the bytes
    // SaveRawImage gives for LoadImageAsBitmap's bitmap, and the same failure.
    // The decoder keeps within budget.
    kit::Expected<std::unique_ptr<GfxRawImageWriter>> StreamToRawImage(kit::OpenedPicture& picture,
                                                                       const std::string& outputName,
                                                                       const kit::DecodeBudget& budget) const;

    // Raw image files (see gfx/RawImageFile.h). SaveRawImage raises the
    // writer's error as GfxFileException; LoadRawImage returns null when the
    // file cannot be used or memory cannot be had.
    void SaveRawImage(const std::string& fileName, GfxBitmap* bitmap) const;
    GfxBitmap* LoadRawImage(const char* fileName) const noexcept override;

    // A font cut from the glyph strip in a raw image file (".fnt") for the
    // characters of characterSet, in strip order. Null when the file gives no
    // strip or memory cannot be had; the strip is freed once the font is built.
    GfxFont* GfxLoadFont(const char* fileName, const char* characterSet) const noexcept override;

    // The viewer's pictures (see base::AppLoaders): raw image files by their
    // extension, everything else through LoadImageAsBitmap.
    GfxBitmap* LoadPicture(const char* fileName, char* reason, std::size_t reasonSize) const noexcept override;
    // The viewer's Export (see base::AppLoaders): the conversion of the
    // command line, into outputName.
    bool ConvertPicture(const char* inputName, const char* outputName, char* message,
                        std::size_t messageSize) const noexcept override;

    // Where messages go; a test may point them elsewhere.
    void SetStreams(std::FILE* out, std::FILE* err)
    {
        m_out = out;
        m_err = err;
    }

private:
    // Started without files, or with --view: loads the window module and
    // runs the window (the viewer when viewer is given) until it closes;
    // returns the exit code.
    int RunWindowMode(int argc, const char* const argv[], const base::ViewerRequest* viewer = nullptr);
    // --view: the window shows the named files.
    int RunViewer(int argc, const char* const argv[], const CImageToolCommandLineInfo& commandLine);
    // Converts every named file in order; returns the process's exit code.
    int ConvertFiles(const CImageToolCommandLineInfo& commandLine);
    // Converts one file into a finished output that is not yet in place, or
    // records why it failed. False, with nothing done, when the picture must
    // be drawn on the main thread and onWorker is set. threads: how many the
    // decoder may use for the picture, where it can split one. The decoding
    // takes what it needs of memory before it starts, waiting until that is
    // free, and gives it back when it is done.
    struct PendingOutput;
    bool ConvertFile(const std::string& name, bool font, const std::string& outputDir, bool onWorker, unsigned threads,
                     SharedMemoryBudget& memory, PendingOutput& result) const;
    // The same into the output file outputName.
    bool ConvertFileTo(const std::string& name, const std::string& outputName, bool onWorker, unsigned threads,
                       SharedMemoryBudget& memory, PendingOutput& result) const;
    // Which file must wait for which (file index, the earlier file whose
    // output it reads), from the names alone; warns of files that give the
    // same output.
    std::unordered_map<std::size_t, std::size_t> PlanOrder(const std::vector<std::string>& names, bool font,
                                                           const std::string& outputDir);
    // Puts a converted file in place (or reports its failure) and adds its
    // rule to dependencies when given; false when it failed.
    bool CommitFile(PendingOutput& result, DependencyFile* dependencies);
    // Decodes an opened picture into a new bitmap, or the error.
    static kit::Expected<GfxBitmapPtr> DecodeToBitmap(kit::OpenedPicture& picture);
    // Prints the failure's line, above the progress line when there is one.
    void ReportFailure(const kit::Error& error);
    // Whether the folders the options name are there; the fault, or empty.
    static std::string CheckFolders(const CImageToolCommandLineInfo& commandLine);
    // Standard input ("-") named more than once, or with an option that
    // cannot take it: the fault, or empty.
    static std::string CheckStandardInput(const CImageToolCommandLineInfo& commandLine);
    // A fault in the options: one line, and the exit code for it.
    int ReportUsageError(const std::string& what);

    std::FILE* m_out = stdout;
    std::FILE* m_err = stderr;
    ProgressLine* m_progress = nullptr; // shown on m_err during a batch; messages go above it
};

// The one application object.
CTrelvaneImageToolApp& TheApp();
