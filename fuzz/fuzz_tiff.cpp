// Feeds any bytes to the TIFF decoder, linked in directly rather than loaded
// as the program's module; its rows also on three threads, which read bands
// of strips apart.
#include "FuzzHarness.h"

#include "kit/tiff/TiffDecoder.h"
#include "kit/TiffFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const kit::DecoderEntry entry{"TIFF", kit::sniffTiff, kit::createTiffDecoder};
    return fuzz::decodeWith(entry, data, size, "fuzz-input", 3);
}
