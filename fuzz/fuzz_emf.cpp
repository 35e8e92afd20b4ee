// Feeds any bytes to the EMF decoder (libemf2svg and Qt's SVG renderer):
// linked directly, not through the program's module.
#include "FuzzHarness.h"

#include "kit/MetafileFormat.h"
#include "kit/metafile/EmfDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry entry{"EMF", kit::sniffEmf, kit::metafile::createEmfDecoder};
    return fuzz::decodeWith(entry, data, size);
}
