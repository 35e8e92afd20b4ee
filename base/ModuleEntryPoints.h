// What the program and its modules agree on: each module's file, the one
// symbol it exports, and that symbol's type. Both sides include this header,
// so neither depends on the other; the types of the kit and the graphics
// library are only named here, never included.
//
// A module is a file trelvane_<name>.so in the program's module folder (see
// LoadableModule.h), built by trelvane_module() in CMake, which hides every
// symbol but the entry point.
//
// Only C types cross between the program and a module: plain structs, plain
// pointers and function pointers, and buffers the caller owns. No std:: type,
// no exception, and nothing allocated on one side is freed on the other (but
// through the graphics library's own free functions). The program links its
// C++ runtime in, and each module brings the shared one with its libraries
// (Qt, libtiff's users, OpenJPEG's): two runtimes in one process, which agree
// on nothing but the C calling convention. tests/app/ModuleExportsTest.cpp
// reads the built files to check what crosses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct GfxBitmap;
struct GfxFont;

namespace kit {
struct DecodeBudget;
struct Limits;
struct PixelTarget;
} // namespace kit

namespace base {

// Decoder modules: each exports kDecoderEntryPoint, which returns the table of
// functions below; the kit wraps them into a decoder on the program's side
// (kit/ModuleDecoder.h, where TRELVANE_DECODER_MODULE defines the entry point).
inline constexpr const char* kTiffModuleFile = "trelvane_tiff.so";
inline constexpr const char* kJpeg2000ModuleFile = "trelvane_jpeg2000.so";
// Both WMF and EMF: the module tells them apart by their content.
inline constexpr const char* kMetafileModuleFile = "trelvane_metafile.so";

inline constexpr const char* kDecoderEntryPoint = "trelvaneDecoderModule";

// Why a call failed: kind (a kit::ErrorKind) and a one-line reason written by
// the module into the caller's buffer, cut to reasonSize bytes with its NUL.
struct DecoderModuleFailure {
    int kind;
    char* reason;
    std::size_t reasonSize;
};

// The caller's row sink (kit::RowSink), called on the decoding thread. A call
// returns false once the caller's sink has failed; the module then hands it
// no further rows, and the caller reports its own failure.
struct DecoderModuleSink {
    void* context;
    bool (*rgbRows)(void* context, const std::uint8_t* rows, std::uint32_t count);
    bool (*wordRows)(void* context, const std::uint32_t* rows, std::size_t stride, std::uint32_t count);
};

// A picture whose header the module has read; only the module sees inside.
struct DecoderModulePicture;

// kit::PictureDescription in plain fields: the colour model's name is a
// NUL-terminated string in the caller's array.
struct DecoderModuleDescription {
    char colour[16];
    unsigned bitsPerSample;
    unsigned paletteColours;
    bool signedSamples;
    bool alpha;
    std::uint32_t frames;
    bool moreFrames;
    unsigned orientation;
    bool orientationApplied;
    bool metafileFrame;
};

// kit::Decoder's functions, one for one (see kit/Decoder.h), on the module's
// picture. kit::Limits, kit::DecodeBudget and kit::PixelTarget are plain
// structs of numbers and a pointer to the caller's pixels.
struct DecoderModuleFunctions {
    // Reads the header from size bytes (the caller keeps them until close);
    // path is NUL-terminated. Null on failure, with failure filled in.
    DecoderModulePicture* (*open)(const std::uint8_t* bytes, std::size_t size, const char* path,
                                  const kit::Limits* limits, DecoderModuleFailure* failure);
    void (*close)(DecoderModulePicture* picture);
    void (*size)(const DecoderModulePicture* picture, std::uint32_t* width, std::uint32_t* height);
    bool (*decode)(DecoderModulePicture* picture, const kit::PixelTarget* target, const kit::DecodeBudget* budget,
                   DecoderModuleFailure* failure);
    bool (*decodeRows)(DecoderModulePicture* picture, const DecoderModuleSink* sink, const kit::DecodeBudget* budget,
                       DecoderModuleFailure* failure);
    bool (*streamsRows)(const DecoderModulePicture* picture, const kit::DecodeBudget* budget);
    std::uint64_t (*rowsBytesWanted)(const DecoderModulePicture* picture, unsigned threads);
    bool (*decodesTopLeftPart)(const DecoderModulePicture* picture);
    void (*describe)(const DecoderModulePicture* picture, DecoderModuleDescription* description);
    // Calls each(context, name) for each of dataFiles(), in order; a false
    // return stops the list. False when memory ran out before the list's end.
    bool (*dataFiles)(const DecoderModulePicture* picture, bool (*each)(void* context, const char* name),
                      void* context);
};
using DecoderEntryPoint = const DecoderModuleFunctions* (*)();

// The window module, loaded when the program is started without files.
inline constexpr const char* kWindowModuleFile = "trelvane_window.so";
inline constexpr const char* kWindowEntryPoint = "trelvaneRunWindow";

// What the window uses of the program's one application object: its loaders
// for the preview's font and pictures, the viewer's pictures, and the
// converter for the viewer's Export. The window module carries neither the
// application nor the graphics library; it draws with the program's, which
// the program exports (see app/CMakeLists.txt). The functions take and give
// C types only, throw nothing, and the bitmaps and fonts they return are
// freed with the graphics library's GfxFreeBitmap and GfxFreeFont.
class AppLoaders {
public:
    // A font cut from the glyph strip in a raw image file, for characterSet;
    // null when the file gives no strip or memory cannot be had.
    virtual GfxFont* GfxLoadFont(const char* fileName, const char* characterSet) const noexcept = 0;
    // A raw image file; null when it cannot be used.
    virtual GfxBitmap* LoadRawImage(const char* fileName) const noexcept = 0;
    // A picture for the viewer, as the converter reads it: a name ending in
    // ".img" or ".fnt" as a raw image file, any other as a picture in
    // whatever format its content shows. Null when it cannot be read, with
    // the reason as one printable line (without the file name) written into
    // reason, cut to reasonSize bytes with the closing NUL. Safe to call from
    // any thread.
    virtual GfxBitmap* LoadPicture(const char* fileName, char* reason, std::size_t reasonSize) const noexcept = 0;
    // Converts inputName into the raw image file outputName with the bytes
    // the command line writes for it (a name ending in ".img" or ".fnt" is
    // read as LoadPicture reads it and written again); .img and .fnt hold
    // the same bytes. The file is put in place only once it is complete.
    // False when it cannot be, with "NAME: REASON" (NAME the file at fault)
    // written into message as LoadPicture writes its reason. Call it on the
    // program's main thread: a metafile is drawn there.
    virtual bool ConvertPicture(const char* inputName, const char* outputName, char* message,
                                std::size_t messageSize) const noexcept = 0;

protected:
    ~AppLoaders() = default;
};

// What the window shows in place of the preview when started as a viewer: the
// files to step through. Plain C types, read by the module while the call runs.
struct ViewerRequest {
    const char* const* files; // fileCount names as given, each NUL-terminated
    int fileCount;
    const char* characterSet; // fonts are cut for it; null: the preview's set
    bool fontPage;            // start on the font page
};

// Runs the window mode with the program's arguments (none of them reaches Qt:
// only the program's name does), the application object and, for the viewer,
// its files (null: the preview); returns the process's exit code.
using WindowEntryPoint = int (*)(int argc, const char* const* argv, const AppLoaders& app,
                                 const ViewerRequest* viewer);

} // namespace base
