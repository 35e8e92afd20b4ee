// The PCX decoder on arbitrary bytes.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry& entry = fuzz::decoderNamed("PCX");
    return fuzz::decodeWith(entry, data, size);
}
