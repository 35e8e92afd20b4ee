// The device's text is 8-bit, in code page 1252: every text that reaches a
// bitmap font (character sets, typed or measured text) is mapped here from the
// UTF-8 that command lines, files and keyboards give.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The code page 1252 byte of a code point, or nothing when the code page has
// no such character. U+0000 has no byte either: font text ends at a NUL. The
// five bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for the C1 controls of the same value, as Windows maps them, so that
// every byte 1 ... 255 can be named.
std::optional<unsigned char> codePage1252Byte(char32_t codePoint);

// The code point a code page 1252 byte stands for (0x80 is U+20AC, the euro sign).
char32_t codePage1252CodePoint(unsigned char byte);

struct CodePage1252Text {
    std::string bytes;  // the text in code page 1252, when error is empty
    std::string error;  // "not valid UTF-8", or "'€' (U+20AC) is not in code page 1252"
};

// UTF-8 text as code page 1252 bytes; the first character the code page lacks
// (or a byte sequence that is not UTF-8) is the error.
CodePage1252Text utf8ToCodePage1252(std::string_view utf8);

// Code page 1252 bytes as UTF-8, for showing font text in the window or a report.
std::string codePage1252ToUtf8(std::string_view bytes);

// One code point as UTF-8.
std::string utf8FromCodePoint(char32_t codePoint);

}  // namespace base
