// Feeds any bytes to the Sun raster decoder.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry& entry = fuzz::decoderNamed("SUN");
    return fuzz::decodeWith(entry, data, size);
}
