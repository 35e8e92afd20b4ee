// Feeds arbitrary bytes to the BMP decoder.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::decodeWith(fuzz::decoderNamed("BMP"), data, size);
}
