#include "DecoderTable.h"

#include "BmpDecoder.h"
#include "GifDecoder.h"
#include "IcoDecoder.h"
#include "Jpeg2000Format.h"
#include "JpegDecoder.h"
#include "MetafileFormat.h"
#include "MifDecoder.h"
#include "ModuleDecoder.h"
#include "PcxDecoder.h"
#include "PgxDecoder.h"
#include "PngDecoder.h"
#include "PnmDecoder.h"
#include "SunRasterDecoder.h"
#include "TgaDecoder.h"
#include "TiffFormat.h"
#include "WbmpDecoder.h"

#include "base/ModuleEntryPoints.h"

namespace kit {

namespace {

// The order is that of the original program's format detection, which users'
// files rely on: it decides which decoder wins when more than one would accept
// a file. Formats with a magic number come first; formats recognised only by
// plausible header fields must stay strict enough never to take a file of a
// format later in the table.
//
// A format decoded in a module names the module instead of a create function;
// one module may decode several formats (it tells them apart by their content).
const DecoderEntry kDecoders[] = {
    {"BMP", sniffBmp, createBmpDecoder},
    {"JPEG", sniffJpeg, createJpegDecoder},
    {"ICO", sniffIco, createIcoDecoder},
    {"GIF", sniffGif, createGifDecoder},
    {"PNG", sniffPng, createPngDecoder},
    {"TIFF", sniffTiff, nullptr, base::kTiffModuleFile},
    {"TGA", sniffTga, createTgaDecoder},
    {"PCX", sniffPcx, createPcxDecoder},
    {"WBMP", sniffWbmp, createWbmpDecoder},
    {"WMF", sniffWmf, nullptr, base::kMetafileModuleFile, true},
    {"EMF", sniffEmf, nullptr, base::kMetafileModuleFile, true},
    {"MIF", sniffMif, createMifDecoder, nullptr, true},
    {"PNM", sniffPnm, createPnmDecoder},
    {"SUN", sniffSunRaster, createSunRasterDecoder},
    {"JP2", sniffJp2, nullptr, base::kJpeg2000ModuleFile},
    {"J2K", sniffJ2k, nullptr, base::kJpeg2000ModuleFile},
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

Expected<std::unique_ptr<Decoder>> createDecoder(const DecoderEntry& entry, const Source& source, const Limits& limits)
{
    if (entry.moduleFile)
        return createModuleDecoder(entry.moduleFile, source, limits);
    return entry.create(source, limits);
}

} // namespace kit
