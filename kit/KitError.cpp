/*
 * Builds errors from a kind and a message, and turns them into text: toString joins the format,
 * the words describe picks for the kind, and the message.
 */
#include "KitError.h"

namespace kit {

Error truncated(std::string message)
{
    return Error{ErrorKind::Truncated, std::move(message)};
}

Error badData(std::string message)
{
    return Error{ErrorKind::BadData, std::move(message)};
}

Error unsupported(std::string message)
{
    return Error{ErrorKind::Unsupported, std::move(message)};
}

Error tooLarge(std::string message)
{
    return Error{ErrorKind::TooLarge, std::move(message)};
}

Error outOfMemory(std::string message)
{
    return Error{ErrorKind::OutOfMemory, std::move(message)};
}

Error ioError(std::string message)
{
    return Error{ErrorKind::Io, std::move(message)};
}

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
    case ErrorKind::Write: return "cannot write";
    }
    // Reached only by a value outside the cases; without a default label, compilers can warn about
    // a kind left out.
    return "error";
}

std::string toString(const Error& error)
{
    // A Write error without a message goes on below and still reads "cannot write".
    if (error.kind == ErrorKind::Write && !error.message.empty())
        return error.message;
    // Format "PNG", Truncated and "no data" give "PNG truncated: no data"; an empty format leaves
    // no leading space.
    std::string text = error.format.empty() ? std::string() : error.format + " ";
    text += describe(error.kind);
    if (!error.message.empty())
        text += ": " + error.message;
    return text;
}

} // namespace kit
