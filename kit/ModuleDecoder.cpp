#include "ModuleDecoder.h"

#include "base/LoadableModule.h"
#include "base/ModuleEntryPoints.h"

#include <string>

namespace kit {

std::unique_ptr<Decoder> createModuleDecoder(const char* moduleFileName, const Source& source, const Limits& limits,
                                             Error& error)
{
    std::string reason;
    auto entry = reinterpret_cast<base::DecoderEntryPoint>(
        base::loadModuleSymbol(moduleFileName, base::kDecoderEntryPoint, reason));
    if (!entry) {
        error = Error{ErrorKind::Unsupported, "the decoder for this format is not installed (" + reason + ")"};
        return nullptr;
    }
    return std::unique_ptr<Decoder>(entry(source, limits, error));
}

} // namespace kit
