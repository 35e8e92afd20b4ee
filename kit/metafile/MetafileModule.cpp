// The metafile module's entry point: the kit's WMF and EMF entries both load
// this module, and the content says which decoder reads the file.
#include "EmfDecoder.h"
#include "WmfDecoder.h"

#include "kit/ModuleDecoder.h"
#include "kit/MetafileFormat.h"

namespace {

kit::Expected<std::unique_ptr<kit::Decoder>> createMetafileDecoder(const kit::Source& source, const kit::Limits& limits)
{
    if (kit::sniffWmf(source.bytes))
        return kit::metafile::createWmfDecoder(source, limits);
    return kit::metafile::createEmfDecoder(source, limits);
}

} // namespace

TRELVANE_DECODER_MODULE(createMetafileDecoder);
