// What the program and its modules agree on: each module's file, the one
// symbol it exports, and that symbol's type. Both sides include this header,
// so neither depends on the other; the types of the kit and the graphics
// library are only named here, never included.
//
// A module is a file trelvane_<name>.so in the program's module folder (see
// LoadableModule.h), built by trelvane_module() in CMake, which hides every
// symbol but the entry point.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

struct GfxBitmap;
struct GfxFont;

namespace kit {
class Decoder;
struct Limits;
struct Source;
template<typename T> class Expected;
} // namespace kit

namespace base {

// Decoder modules: each exports kDecoderEntryPoint, a create function of the
// kit like any other (the decoder, or why the file cannot be read). The
// program and its modules are built from these headers by one compiler, so
// the value and the error cross between them as they are. Define it with
// TRELVANE_DECODER_MODULE below.
inline constexpr const char* kTiffModuleFile = "trelvane_tiff.so";
inline constexpr const char* kJpeg2000ModuleFile = "trelvane_jpeg2000.so";
// Both WMF and EMF: the module tells them apart by their content.
inline constexpr const char* kMetafileModuleFile = "trelvane_metafile.so";

inline constexpr const char* kDecoderEntryPoint = "trelvaneCreateDecoder";
using DecoderEntryPoint = kit::Expected<std::unique_ptr<kit::Decoder>> (*)(const kit::Source& source,
                                                                           const kit::Limits& limits);

// The window module, loaded when the program is started without files.
inline constexpr const char* kWindowModuleFile = "trelvane_window.so";
inline constexpr const char* kWindowEntryPoint = "trelvaneRunWindow";

// What the window uses of the program's one application object: its loaders
// for the preview's font and pictures, the viewer's pictures, and the
// converter for the viewer's Export. The window module carries neither the
// application nor the graphics library; it draws with the program's, which
// the program exports (see app/CMakeLists.txt). Nothing is thrown across.
class AppLoaders {
public:
    // A font cut from the glyph strip in a raw image file, for characterSet;
    // null when the file gives no strip or memory cannot be had.
    virtual GfxFont* GfxLoadFont(const std::string& fileName, const std::string& characterSet) const noexcept = 0;
    // A raw image file; null when it cannot be used.
    virtual GfxBitmap* LoadRawImage(const std::string& fileName) const noexcept = 0;
    // A picture for the viewer, as the converter reads it: a name ending in
    // ".img" or ".fnt" as a raw image file, any other as a picture in
    // whatever format its content shows. Null when it cannot be read, with
    // the reason as one printable line (without the file name) written into
    // reason, cut to reasonSize bytes with the closing NUL. Only plain
    // characters cross here: the program and the module may each have a C++
    // runtime of their own, so neither frees what the other allocated, and
    // nothing is thrown. Safe to call from any thread.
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

// C linkage only gives the entry point a name that needs no demangling; its
// type is C++ on both sides, which clang would otherwise warn about.
#if defined(__clang__)
#define TRELVANE_MODULE_ENTRY_BEGIN                                                                                 \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wreturn-type-c-linkage\"")
#define TRELVANE_MODULE_ENTRY_END _Pragma("clang diagnostic pop")
#else
#define TRELVANE_MODULE_ENTRY_BEGIN
#define TRELVANE_MODULE_ENTRY_END
#endif

// Defines a decoder module's entry point; put it in exactly one source file of
// the module, where the kit's types are complete.
#define TRELVANE_DECODER_MODULE(createFunction)                                                                     \
    TRELVANE_MODULE_ENTRY_BEGIN                                                                                     \
    extern "C" __attribute__((visibility("default"))) kit::Expected<std::unique_ptr<kit::Decoder>>                  \
    trelvaneCreateDecoder(const kit::Source& source, const kit::Limits& limits)                                     \
    {                                                                                                               \
        return createFunction(source, limits);                                                                      \
    }                                                                                                               \
    TRELVANE_MODULE_ENTRY_END                                                                                       \
    static_assert(std::is_same_v<decltype(&trelvaneCreateDecoder), base::DecoderEntryPoint>)
