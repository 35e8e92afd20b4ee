// What went wrong while reading a picture, with a category a caller can act on.
#pragma once

#include <string>
#include <utility>

namespace kit {

enum class ErrorKind {
    Io,            // the file could not be opened or read
    UnknownFormat, // no decoder accepts the content
    Truncated,     // the data ends before the picture does
    BadData,       // the header or the data break the format's rules
    Unsupported,   // a valid variant of the format that this kit does not decode
    TooLarge,      // the picture exceeds a limit chosen by the caller
    OutOfMemory,   // memory for the picture could not be had
};

struct Error {
    Error() = default;
    Error(ErrorKind errorKind, std::string reason) : kind(errorKind), message(std::move(reason)) {}

    ErrorKind kind = ErrorKind::BadData;
    std::string message; // a reason for a person, without the file name
    std::string format;  // the decoder that found the fault; empty before one was chosen
};

// The short words a report puts before the message ("truncated", "too large", ...).
const char* describe(ErrorKind kind);

// "PNG truncated: <message>", the form the converter prints after the file name.
std::string toString(const Error& error);

} // namespace kit
