#include "KitError.h"

namespace kit {

const char* describe(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Io: return "cannot read";
    case ErrorKind::UnknownFormat: return "unknown format";
    case ErrorKind::Truncated: return "truncated";
    case ErrorKind::BadData: return "damaged";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::TooLarge: return "too large";
    case ErrorKind::OutOfMemory: return "out of memory";
    }
    return "error";
}

std::string toString(const Error& error)
{
    std::string text = error.format.empty() ? std::string() : error.format + " ";
    text += describe(error.kind);
    if (!error.message.empty())
        text += ": " + error.message;
    return text;
}

} // namespace kit
