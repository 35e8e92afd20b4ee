#include "DecoderTable.h"

#include "BmpDecoder.h"
#include "GifDecoder.h"
#include "IcoDecoder.h"
#include "Jpeg2000Format.h"
#include "JpegDecoder.h"
#include "MetafileFormat.h"
#include "MifDecoder.h"
#include "PcxDecoder.h"
#include "PgxDecoder.h"
#include "PngDecoder.h"
#include "PnmDecoder.h"
#include "SunRasterDecoder.h"
#include "TgaDecoder.h"
#include "TiffFormat.h"
#include "WbmpDecoder.h"

namespace kit {

namespace {

// The order is that of the original program's format detection, which users'
// files rely on: it decides which decoder wins when more than one would accept
// a file. Formats with a magic number come first; formats recognised only by
// plausible header fields must stay strict enough never to take a file of a
// format later in the table.
const DecoderEntry kDecoders[] = {
    {"BMP", sniffBmp, createBmpDecoder},
    {"JPEG", sniffJpeg, createJpegDecoder},
    {"ICO", sniffIco, createIcoDecoder},
    {"GIF", sniffGif, createGifDecoder},
    {"PNG", sniffPng, createPngDecoder},
    {"TIFF", sniffTiff, createTiffModuleDecoder},
    {"TGA", sniffTga, createTgaDecoder},
    {"PCX", sniffPcx, createPcxDecoder},
    {"WBMP", sniffWbmp, createWbmpDecoder},
    {"WMF", sniffWmf, createWmfModuleDecoder},
    {"EMF", sniffEmf, createEmfModuleDecoder},
    {"MIF", sniffMif, createMifDecoder},
    {"PNM", sniffPnm, createPnmDecoder},
    {"SUN", sniffSunRaster, createSunRasterDecoder},
    {"JP2", sniffJp2, createJpeg2000ModuleDecoder},
    {"J2K", sniffJ2k, createJpeg2000ModuleDecoder},
    {"PGX", sniffPgx, createPgxDecoder},
};

} // namespace

std::span<const DecoderEntry> decoderTable()
{
    return kDecoders;
}

const DecoderEntry* findDecoder(std::span<const std::uint8_t> bytes)
{
    for (const DecoderEntry& entry : kDecoders) {
        if (entry.sniff(bytes))
            return &entry;
    }
    return nullptr;
}

} // namespace kit
