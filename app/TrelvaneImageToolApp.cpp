#include "TrelvaneImageToolApp.h"

#include "ImageToolCommandLineInfo.h"
#include "OutputName.h"

#include "base/LoadableModule.h"
#include "gfx/RawImageFile.h"
#include "kit/PictureFile.h"
#include "ui/WindowModule.h"

#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

CTrelvaneImageToolApp theApp;

const char kUsage[] =
    "Usage: TrelvaneImageTool [-font] [--] FILE...\n"
    "       TrelvaneImageTool\n"
    "\n"
    "Converts each FILE into a raw image beside it: the extension is replaced\n"
    "by .img, or by .fnt with -font (a glyph strip for a bitmap font). Without\n"
    "files, opens the preview window.\n"
    "\n"
    "Reads BMP, JPEG, ICO/CUR, GIF, PNG, TIFF, TGA, PCX, WBMP, placeable WMF,\n"
    "EMF, MIF, PBM/PGM/PPM, Sun raster, JP2, JPEG-2000 code streams and PGX,\n"
    "recognised by their content.\n"
    "\n"
    "  -font, /font   write .fnt files instead of .img\n"
    "  --             every later argument is a file name\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "The exit code is 0 when every file was converted, 1 otherwise.\n";

using BitmapPtr = std::unique_ptr<GfxBitmap, void (*)(GfxBitmap*)>;

} // namespace

CTrelvaneImageToolApp& TheApp()
{
    return theApp;
}

int CTrelvaneImageToolApp::Run(int argc, const char* const argv[])
{
    CImageToolCommandLineInfo commandLine;
    ParseCommandLine(commandLine, argc, argv);

    if (commandLine.m_bShowHelp) {
        std::fputs(kUsage, m_out);
        return 0;
    }
    if (commandLine.m_bShowVersion) {
        std::fprintf(m_out, "%s %s\n", kAppName, kVersion);
        return 0;
    }
    if (!commandLine.m_fileNames.empty())
        return ConvertFiles(commandLine);
    return RunWindowMode(argc, argv);
}

int CTrelvaneImageToolApp::RunWindowMode(int argc, const char* const argv[])
{
    // The window side and Qt are loaded only now: converting never pays for them.
    std::string error;
    auto run = reinterpret_cast<ui::WindowEntryPoint>(
        base::loadModuleSymbol(ui::kWindowModuleFileName, ui::kWindowEntryPoint, error));
    if (!run) {
        std::fprintf(m_err, "%s: cannot open the window: %s\n", kAppName, error.c_str());
        return 1;
    }
    std::fflush(m_out);
    return run(argc, argv);
}

int CTrelvaneImageToolApp::ConvertFiles(const CImageToolCommandLineInfo& commandLine)
{
#ifdef __GLIBC__
    // Keep freed memory for the next file instead of handing it back: first use
    // of fresh pages costs more than decoding a small picture. Large pixel
    // stores come from their own huge-page mappings and are not affected.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    bool allConverted = true;
    for (const std::string& name : commandLine.m_fileNames)
        allConverted &= ConvertFile(name, commandLine.m_bFont != 0);
    return allConverted ? 0 : 1;
}

bool CTrelvaneImageToolApp::ConvertFile(const std::string& name, bool font)
{
    kit::Error error;
    BitmapPtr bitmap(LoadImageAsBitmap(name, 0, error), GfxFreeBitmap);
    if (!bitmap) {
        ReportFailure(name, kit::toString(error));
        return false;
    }
    const std::string outputName = OutputFileName(name, font);
    try {
        SaveRawImage(outputName, bitmap.get());
    } catch (const GfxFileException& failure) {
        ReportFailure(failure.FileName(), failure.Reason());
        return false;
    }
    return true;
}

void CTrelvaneImageToolApp::ReportFailure(const std::string& name, const std::string& reason)
{
    std::fprintf(m_err, "%s: %s: %s\n", kAppName, name.c_str(), reason.c_str());
}

GfxBitmap* CTrelvaneImageToolApp::LoadImageAsBitmap(const std::string& path, int formatCode, kit::Error& error) const
{
    if (formatCode != 0) {
        error = kit::Error(kit::ErrorKind::Unsupported, "format code " + std::to_string(formatCode) + " is not known");
        return nullptr;
    }
    kit::OpenedPicture picture;
    if (auto openError = kit::openPicture(path, kit::Limits{}, picture)) {
        error = *openError;
        return nullptr;
    }

    kit::ImageInfo info = picture.decoder->info();
    // The kit's limits keep both sides within int and the pixels within 1 GiB.
    BitmapPtr bitmap(GfxCreateBitmap(int(info.width), int(info.height), 0), GfxFreeBitmap);
    if (!bitmap) {
        error = kit::Error(kit::ErrorKind::OutOfMemory,
                           "no memory for " + std::to_string(info.width) + " x " + std::to_string(info.height) + " pixels");
        return nullptr;
    }
    GfxPixelRows rows = GfxGetBitmapRows(bitmap.get());
    kit::PixelTarget target{rows.pixels, info.width, info.height, rows.stride};
    if (auto failure = picture.decoder->decode(target)) {
        error = *failure;
        error.format = picture.format->name;
        return nullptr;
    }
    return bitmap.release();
}

void CTrelvaneImageToolApp::SaveRawImage(const std::string& fileName, GfxBitmap* bitmap) const
{
    GfxWriteRawImage(fileName, bitmap);
}

GfxBitmap* CTrelvaneImageToolApp::LoadRawImage(const std::string& fileName) const
{
    return GfxReadRawImage(fileName);
}

GfxFont* CTrelvaneImageToolApp::GfxLoadFont(const std::string& fileName, const std::string& characterSet) const
{
    BitmapPtr strip(LoadRawImage(fileName), GfxFreeBitmap);
    if (!strip)
        return nullptr;
    return GfxCreateFont(strip.get(), characterSet.c_str());
}
