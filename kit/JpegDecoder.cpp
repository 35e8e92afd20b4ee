#include "JpegDecoder.h"

namespace kit {

bool sniffJpeg(std::span<const std::uint8_t>) { return false; }

std::unique_ptr<Decoder> createJpegDecoder(const Source&, const Limits&, Error& error)
{
    error = Error{ErrorKind::Unsupported, "not written yet"};
    return nullptr;
}

} // namespace kit
