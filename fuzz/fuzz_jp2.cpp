// Feeds any bytes to the JPEG-2000 decoder, linked in directly rather than
// through its module: JP2 files and bare code streams alike, told apart by the
// decoder as in the program. OpenJPEG itself is not instrumented; what is
// caught is our use of it.
#include "FuzzHarness.h"

#include "kit/jpeg2000/Jpeg2000Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry entry{"JP2", kit::sniffJp2, kit::createJpeg2000Decoder};
    return fuzz::decodeWith(entry, data, size);
}
