#include "ModuleDecoder.h"

#include "base/LoadableModule.h"
#include "base/ModuleEntryPoints.h"

#include <string>

namespace kit {

Expected<std::unique_ptr<Decoder>> createModuleDecoder(const char* moduleFileName, const Source& source,
                                                       const Limits& limits)
{
    std::string reason;
    auto entry = reinterpret_cast<base::DecoderEntryPoint>(
        base::loadModuleSymbol(moduleFileName, base::kDecoderEntryPoint, reason));
    if (!entry)
        return unsupported("the decoder for this format is not installed (" + reason + ")");
    return entry(source, limits);
}

} // namespace kit
