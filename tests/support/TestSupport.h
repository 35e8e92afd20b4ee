// Helpers shared by the tests: fixtures, decoding in memory, reference pictures.
#pragma once

#include "kit/Decoder.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace base {
// Shows an error in a failed expectation: "FILE: REASON" as the program reports it.
void PrintTo(const Error& error, std::ostream* out);
} // namespace base

namespace testsupport {

// AddressSanitizer keeps freed memory in quarantine and adds its shadow:
// there a program's peak memory says nothing of its own use.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMeasuresMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMeasuresMemory = false;
#else
inline constexpr bool kMeasuresMemory = true;
#endif
#else
inline constexpr bool kMeasuresMemory = true;
#endif

std::string fixturePath(const std::string& relative);
std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// A decoded picture: pixels as 0x00RRGGBB words, rows top first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
};

struct DecodeResult {
    std::optional<Picture> picture; // set on success
    kit::Error error;               // filled on failure
    std::string format;             // the table entry that took the bytes, if any
};

// Runs bytes through the whole decoder table, as the converter does with a file.
DecodeResult decodeBytes(const std::vector<std::uint8_t>& bytes, const kit::Limits& limits = {});

// Opens a file by its path, as the converter does, so that the files a
// picture names are found beside it; then decodes it.
DecodeResult decodeFile(const std::string& path, const kit::Limits& limits = {});

// Runs one decoder alone, whatever its sniff says, into rows two words longer
// than the picture, whose ends must stay untouched. Returns the error, if any;
// fills picture (when given) on success.
std::optional<kit::Error> decodeAlone(kit::CreateFunction create, const std::vector<std::uint8_t>& bytes,
                                      Picture* picture = nullptr, const kit::Limits& limits = {});

// Runs one decoder alone through decodeRows(), collecting the rows it hands
// over (which must never be more than the picture has). Returns the error, if
// any; fills picture (when given) on success and counts the sink's calls.
// streams (when given) gets the decoder's streamsRows() before it decodes.
std::optional<kit::Error> streamAlone(kit::CreateFunction create, const std::vector<std::uint8_t>& bytes,
                                      Picture* picture = nullptr, unsigned* calls = nullptr, bool* streams = nullptr,
                                      const kit::Limits& limits = {});

// Decodes the picture with the default limits as a caller that gives it
// threads threads would: streamed (decodeRows()) or whole (decode()).
std::optional<kit::Error> decodeWithThreads(kit::CreateFunction create, const std::vector<std::uint8_t>& bytes,
                                            unsigned threads, bool streamed, Picture& picture);

// Decodes only the top-left w x h part of a picture, with a decoder that
// says it can, into part.
std::optional<kit::Error> decodeTopLeft(kit::CreateFunction create, const std::vector<std::uint8_t>& bytes, std::uint32_t w,
                                        std::uint32_t h, Picture& part);

// Reads a binary PPM (P6, maxval 255) or PGM (P5, maxval 255) written by a
// reference tool; grey becomes equal red, green and blue.
Picture readPnm(const std::string& path);

// The largest difference of one colour channel between two pictures of one size.
int maxChannelDifference(const Picture& a, const Picture& b);

// A fresh empty folder under the test's temporary folder.
std::string makeTempDir(const std::string& name);

} // namespace testsupport
