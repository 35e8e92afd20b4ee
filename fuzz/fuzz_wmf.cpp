// Feeds any bytes to the WMF decoder, which draws with Qt: linked directly,
// not through the program's module.
#include "FuzzHarness.h"

#include "kit/MetafileFormat.h"
#include "kit/metafile/WmfDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry entry{"WMF", kit::sniffWmf, kit::metafile::createWmfDecoder};
    return fuzz::decodeWith(entry, data, size);
}
