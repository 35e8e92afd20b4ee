// Feeds any bytes to the PNM decoder.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry& entry = fuzz::decoderNamed("PNM");
    return fuzz::decodeWith(entry, data, size);
}
