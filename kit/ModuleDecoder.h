// Decoders that live in a module of their own, loaded the first time a file
// of their format is read.
//
// A format whose library is expensive to load (libtiff and its dozen
// dependencies, OpenJPEG, the 2D renderer for metafiles) keeps only its sniff
// in the kit and names the module in its table entry; its decoder is built as
// a static library plus a thin module that exports one entry point
// (base/ModuleEntryPoints.h). Tests and fuzzers link the static library
// directly; the program reaches it through createModuleDecoder().
//
// The module and the program each have a C++ runtime of their own, so only C
// types cross: the module wraps its decoder into base::DecoderModuleFunctions
// (TRELVANE_DECODER_MODULE below), and the program wraps those back into a
// kit::Decoder. Errors cross as a kind and a line of text, rows through C
// callbacks; an exception on either side is caught on that side.
#pragma once

#include "Decoder.h"

#include "base/ModuleEntryPoints.h"

#include <type_traits>

namespace kit {

// What crosses as it is must be a plain struct.
static_assert(std::is_trivially_copyable_v<Limits> && std::is_standard_layout_v<Limits>);
static_assert(std::is_trivially_copyable_v<PixelTarget> && std::is_standard_layout_v<PixelTarget>);
static_assert(std::is_trivially_copyable_v<DecodeBudget> && std::is_standard_layout_v<DecodeBudget>);

// Loads moduleFileName (once) from the program's module folder and lets it read
// the header. A module that cannot be loaded is reported as an unsupported format.
Expected<std::unique_ptr<Decoder>> createModuleDecoder(const char* moduleFileName, const Source& source,
                                                       const Limits& limits);

// The module's side: its decoders behind the C functions.
namespace moduleside {

base::DecoderModulePicture* openPicture(CreateFunction create, const std::uint8_t* bytes, std::size_t size,
                                        const char* path, const Limits* limits,
                                        base::DecoderModuleFailure* failure) noexcept;
// Every function but open.
base::DecoderModuleFunctions pictureFunctions() noexcept;

template<CreateFunction create>
base::DecoderModulePicture* openWith(const std::uint8_t* bytes, std::size_t size, const char* path,
                                     const Limits* limits, base::DecoderModuleFailure* failure) noexcept
{
    return openPicture(create, bytes, size, path, limits, failure);
}

template<CreateFunction create> const base::DecoderModuleFunctions* functionsOf() noexcept
{
    static const base::DecoderModuleFunctions functions = [] {
        base::DecoderModuleFunctions made = pictureFunctions();
        made.open = &openWith<create>;
        return made;
    }();
    return &functions;
}

} // namespace moduleside

} // namespace kit

// Defines a decoder module's entry point for a create function of the kit;
// put it in exactly one source file of the module.
#define TRELVANE_DECODER_MODULE(createFunction)                                                                     \
    extern "C" __attribute__((visibility("default"))) const base::DecoderModuleFunctions* trelvaneDecoderModule()   \
    {                                                                                                               \
        return kit::moduleside::functionsOf<createFunction>();                                                      \
    }                                                                                                               \
    static_assert(std::is_same_v<decltype(&trelvaneDecoderModule), base::DecoderEntryPoint>)
