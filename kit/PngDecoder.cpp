#include "PngDecoder.h"

namespace kit {

bool sniffPng(std::span<const std::uint8_t>) { return false; }

std::unique_ptr<Decoder> createPngDecoder(const Source&, const Limits&, Error& error)
{
    error = Error{ErrorKind::Unsupported, "not written yet"};
    return nullptr;
}

} // namespace kit
