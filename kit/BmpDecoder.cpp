#include "BmpDecoder.h"

namespace kit {

bool sniffBmp(std::span<const std::uint8_t>) { return false; }

std::unique_ptr<Decoder> createBmpDecoder(const Source&, const Limits&, Error& error)
{
    error = Error{ErrorKind::Unsupported, "not written yet"};
    return nullptr;
}

} // namespace kit
