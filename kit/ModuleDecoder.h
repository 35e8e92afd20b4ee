// Decoders that live in a module of their own, loaded the first time a file
// of their format is read.
//
// A format whose library is expensive to load (libtiff and its dozen
// dependencies, OpenJPEG, the 2D renderer for metafiles) keeps only its sniff
// in the kit and names the module in its table entry; its decoder is built as a static library plus a
// thin module that exports one entry point (base/ModuleEntryPoints.h). Tests
// and fuzzers link the static library directly; the program reaches it
// through createModuleDecoder().
#pragma once

#include "Decoder.h"

namespace kit {

// Loads moduleFileName (once) from the program's module folder and lets it read
// the header. A module that cannot be loaded is reported as an unsupported format.
Expected<std::unique_ptr<Decoder>> createModuleDecoder(const char* moduleFileName, const Source& source,
                                                       const Limits& limits);

} // namespace kit
