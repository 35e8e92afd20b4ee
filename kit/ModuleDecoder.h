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

// The entry point every decoder module exports under kModuleEntryPoint. It has
// the contract of a CreateFunction; the returned decoder belongs to the caller.
using ModuleEntryPoint = Decoder* (*)(const Source& source, const Limits& limits, Error& error);
inline constexpr const char* kModuleEntryPoint = "trelvaneCreateDecoder";

// Loads moduleFileName (once) from the program's module folder and lets it read
// the header. A module that cannot be loaded is reported as an unsupported format.
std::unique_ptr<Decoder> createModuleDecoder(const char* moduleFileName, const Source& source, const Limits& limits,
                                             Error& error);

} // namespace kit

// Exports a decoder module's entry point; put it in exactly one source file of the module.
#define TRELVANE_DECODER_MODULE(createFunction)                                                                     \
    extern "C" __attribute__((visibility("default"))) kit::Decoder* trelvaneCreateDecoder(                           \
        const kit::Source& source, const kit::Limits& limits, kit::Error& error)                                   \
    {                                                                                                               \
        return createFunction(source, limits, error).release();                                                     \
    }
