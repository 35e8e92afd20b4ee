/*
 * Converts text between UTF-8 and code page 1252 one code point at a time, keeping no state
 * between calls. Both directions share one table for bytes 0x80 to 0x9F, indexed to decode and
 * searched to encode, so changing an entry changes both. Encoding a string gives up at the first
 * character without a byte and returns no partial result; decoding has no failure path.
 */
#include "base/CodePage1252.h"

#include "base/Utf8.h"

#include <array>
#include <cstdio>

namespace base {
namespace {

// 0x80 ... 0x9F: the code page's own characters; the rest of the code page is
// Latin-1. The undefined bytes map to the C1 control of the same value.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

char32_t codePage1252CodePoint(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighControls[byte - 0x80];
    return byte;
}

std::optional<unsigned char> codePage1252Byte(char32_t codePoint)
{
    if (codePoint == 0)
        return std::nullopt;
    // U+0080 to U+009F must go to the table instead: U+0081 is found there as byte 0x81, but
    // U+0080 is in no entry and gets no byte.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    // The index gives back the byte: U+2122 sits at index 25, so it becomes 0x80 + 25 = 0x99.
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == codePoint)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::string utf8FromCodePoint(char32_t value)
{
    std::string text;
    if (value < 0x80) {
        text += static_cast<char>(value);
    } else if (value < 0x800) {
        text += static_cast<char>(0xC0 | (value >> 6));
        text += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        // The top 4 bits go first, then two groups of 6: U+20AC becomes E2 82 AC.
        text += static_cast<char>(0xE0 | (value >> 12));
        text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (value >> 18));
        text += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (value & 0x3F));
    }
    return text;
}

CodePage1252Text utf8ToCodePage1252(std::string_view utf8)
{
    const std::optional<std::vector<char32_t>> codePoints = decodeUtf8(utf8);
    if (!codePoints)
        return {{}, "not valid UTF-8"};
    CodePage1252Text result;
    for (const char32_t value : *codePoints) {
        const auto byte = codePage1252Byte(value);
        if (!byte) {
            char number[16];
            // Even a full 32-bit value needs only 11 bytes here, with "U+" and the NUL, so nothing
            // is cut.
            std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(value));
            // A control character is named by its number alone, never printed raw.
            std::string shown;
            if (value < 0x20 || (value >= 0x7F && value < 0xA0)) {
                shown.append(number);
            } else {
                shown.append("'").append(utf8FromCodePoint(value)).append("' (").append(number).append(")");
            }
            return {{}, shown.append(" is not in code page 1252")};
        }
        result.bytes += static_cast<char>(*byte);
    }
    return result;
}

std::string codePage1252ToUtf8(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes)
        text += utf8FromCodePoint(codePage1252CodePoint(static_cast<unsigned char>(byte)));
    return text;
}

}  // namespace base
