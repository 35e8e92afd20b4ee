// Feeds any bytes to the MIF decoder, as a file in the folder of the MIF
// fixtures, whose pictures the inputs may name as data files.
#include "FuzzHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry& entry = fuzz::decoderNamed("MIF");
    return fuzz::decodeWith(entry, data, size, TRELVANE_MIF_FOLDER "/fuzz-input.mif");
}
