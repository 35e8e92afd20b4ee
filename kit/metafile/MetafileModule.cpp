// The metafile module's entry point: the kit's WMF and EMF entries both load
// this module, and the content says which decoder reads the file.
#include "EmfDecoder.h"
#include "WmfDecoder.h"

#include "base/ModuleEntryPoints.h"
#include "kit/MetafileFormat.h"

namespace {

std::unique_ptr<kit::Decoder> createMetafileDecoder(const kit::Source& source, const kit::Limits& limits,
                                                    kit::Error& error)
{
    if (kit::sniffWmf(source.bytes))
        return kit::metafile::createWmfDecoder(source, limits, error);
    return kit::metafile::createEmfDecoder(source, limits, error);
}

} // namespace

TRELVANE_DECODER_MODULE(createMetafileDecoder);
