// What went wrong while reading a picture (the program's one error value,
// base/Error.h, under the kit's names), and the one way the kit hands it back.
//
// A kit function that can fail returns its error as its return value:
// - Expected<T> when the function returns something (a decoder, an open file
//   descriptor, a decoded bitmap): that value, or the error;
// - std::optional<Error> otherwise, when it checks something or writes into
//   what the caller passed in (a header, a pixel store): empty on success.
// Nothing else carries an error: no Error& parameter, no bool or 0/1 status
// beside one, no exception out of the kit. Where a library reports in a way of
// its own (libjpeg and libpng jump out of their callbacks, giflib and libtiff
// take callbacks that return status codes, Qt throws std::bad_alloc), the code
// that calls it turns the report into an Error on the spot. Readers of bytes
// (ByteReader and the small readers built like it) only answer whether the
// bytes were there; their caller says what error that is.
#pragma once

#include "base/Error.h"

#include <string>

namespace kit {

// The kit's names for the program's one error value (base/Error.h).
using base::Error;
using base::ErrorKind;
using base::Expected;

// One constructor for each kind a decoder reports.
Error truncated(std::string message);
Error badData(std::string message);
Error unsupported(std::string message);
Error tooLarge(std::string message);
Error outOfMemory(std::string message);
Error ioError(std::string message);

// The short words a report puts before the message ("truncated", "too large", ...).
const char* describe(ErrorKind kind);

// "PNG truncated: <message>", the form the converter prints after the file
// name; an output's fault (ErrorKind::Write) is its message alone, which
// names the step that failed.
std::string toString(const Error& error);

} // namespace kit
