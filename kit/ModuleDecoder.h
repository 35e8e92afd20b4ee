// Decoders that live in a module of their own, loaded the first time a file
// of their format is read.
//
// A format whose library is expensive to load (libtiff and its dozen
// dependencies, OpenJPEG, the 2D renderer for metafiles) keeps only its sniff
// in the kit; its decoder is built as a static library plus a thin module
// that exports one entry point. Tests and fuzzers link the static library
// directly; the program reaches it through createModuleDecoder().
#pragma once

#include "Decoder.h"

namespace kit {

// The entry point every decoder module exports under kModuleEntryPoint: a
// CreateFunction like any other. The program and its modules are built from
// these headers by one compiler, so the value and the error it returns cross
// between them as they are.
using ModuleEntryPoint = CreateFunction;
inline constexpr const char* kModuleEntryPoint = "trelvaneCreateDecoder";

// Loads moduleFileName (once) from the program's module folder and lets it read
// the header. A module that cannot be loaded is reported as an unsupported format.
Expected<std::unique_ptr<Decoder>> createModuleDecoder(const char* moduleFileName, const Source& source,
                                                       const Limits& limits);

} // namespace kit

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

// Exports a decoder module's entry point; put it in exactly one source file of the module.
#define TRELVANE_DECODER_MODULE(createFunction)                                                                     \
    TRELVANE_MODULE_ENTRY_BEGIN                                                                                     \
    extern "C" __attribute__((visibility("default"))) kit::Expected<std::unique_ptr<kit::Decoder>>                  \
    trelvaneCreateDecoder(const kit::Source& source, const kit::Limits& limits)                                     \
    {                                                                                                               \
        return createFunction(source, limits);                                                                      \
    }                                                                                                               \
    TRELVANE_MODULE_ENTRY_END
