// Any bytes through the PNG decoder.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz::decodeWith(fuzz::decoderNamed("PNG"), data, size);
}
