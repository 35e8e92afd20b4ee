// Feeds any bytes to the PGX decoder.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry& entry = fuzz::decoderNamed("PGX");
    return fuzz::decodeWith(entry, data, size);
}
