// What went wrong, with a category a caller can act on and the file it
// concerns: the one value that a failure is, from the code that finds it (a
// decoder, the raw image writer) up to the line the program prints.
//
// A function that can fail returns its error as its return value:
// - Expected<T> when the function returns something (a decoder, an open file
//   descriptor, a writer): that value, or the error;
// - std::optional<Error> otherwise, when it checks something or writes into
//   what the caller passed in: empty on success.
// It changes shape only where it crosses into a module, whose border takes C
// types alone (ModuleEntryPoints.h).
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

enum class ErrorKind {
    Io,            // the file could not be opened or read
    UnknownFormat, // no decoder accepts the content
    Truncated,     // the data ends before the picture does
    BadData,       // the header or the data break the format's rules
    Unsupported,   // a valid variant of the format that this kit does not decode
    TooLarge,      // the picture exceeds a limit chosen by the caller
    OutOfMemory,   // memory for the picture could not be had
    Write,         // an output could not be written; the message names the step ("cannot create: ...")
};

struct Error {
    Error() = default;
    Error(ErrorKind errorKind, std::string reason) : kind(errorKind), message(std::move(reason)) {}
    Error(ErrorKind errorKind, std::string reason, std::string fileName)
        : kind(errorKind), message(std::move(reason)), file(std::move(fileName))
    {
    }

    ErrorKind kind = ErrorKind::BadData;
    std::string message; // a reason for a person, without the file name
    std::string format;  // the decoder that found the fault; empty before one was chosen
    std::string file;    // the file it concerns (the picture, or the output); empty until known
};

// The value a function made, or the error that kept it from making one. Shaped
// like C++23's std::expected, which can replace it once the code moves on.
template<typename T> class [[nodiscard]] Expected {
public:
    Expected(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    // A null pointer is not taken for a value: a failure must say why.
    template<typename U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Expected> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Error> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullptr_t>)
    Expected(U&& value) : m_state(std::in_place_index<0>, std::forward<U>(value))
    {
    }

    // True when there is a value.
    explicit operator bool() const { return m_state.index() == 0; }

    T& operator*() & { return std::get<0>(m_state); }
    const T& operator*() const& { return std::get<0>(m_state); }
    T&& operator*() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }

    // Only when there is no value.
    Error& error() & { return std::get<1>(m_state); }
    const Error& error() const& { return std::get<1>(m_state); }
    Error&& error() && { return std::get<1>(std::move(m_state)); }

private:
    std::variant<T, Error> m_state;
};

} // namespace base
