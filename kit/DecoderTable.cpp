#include "DecoderTable.h"

#include "BmpDecoder.h"
#include "GifDecoder.h"
#include "IcoDecoder.h"
#include "JpegDecoder.h"
#include "MetafileHeader.h"
#include "PcxDecoder.h"
#include "PngDecoder.h"
#include "TgaDecoder.h"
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
    {"TGA", sniffTga, createTgaDecoder},
    {"PCX", sniffPcx, createPcxDecoder},
    {"WBMP", sniffWbmp, createWbmpDecoder},
    {"WMF", sniffWmf, createWmfModuleDecoder},
    {"EMF", sniffEmf, createEmfModuleDecoder},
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
