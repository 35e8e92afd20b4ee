/*
 * Checks the conversion between UTF-8 and Windows code page 1252 in both directions. A table gives
 * the bytes or the error message expected for whole strings, and a loop then sends single bytes to
 * UTF-8 and back, so that the two mappings are held against each other.
 */
#include "base/CodePage1252.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* utf8;
    const char* bytes;  // expected code page 1252 bytes, or nullptr when refused
    const char* error;
};

TEST(CodePage1252, MapsUtf8OrNamesTheFirstMissingCharacter)
{
    const Case cases[] = {
        {"Wyvrel 0123", "Wyvrel 0123", ""},
        {"H\xC3\xA9llo w\xC3\xB6rld\xE2\x82\xAC", "H\xE9llo w\xF6rld\x80", ""},  // é ö €: 12 characters
        {"\xE2\x80\x9C\xE2\x80\x9D\xC5\xB8\xC2\xA0\xC3\xBF", "\x93\x94\x9F\xA0\xFF", ""},  // “ ” Ÿ nbsp ÿ
        {"\xC2\x81", "\x81", ""},  // an undefined byte, named by its C1 control
        {"a\xE2\x86\x92z", nullptr, "'\xE2\x86\x92' (U+2192) is not in code page 1252"},  // →
        {"\xC4\x80", nullptr, "'\xC4\x80' (U+0100) is not in code page 1252"},
        {"\xC2\x85", nullptr, "U+0085 is not in code page 1252"},  // a control is shown by number
        {"\xC3", nullptr, "not valid UTF-8"},
        {"\xC0\xAF", nullptr, "not valid UTF-8"},  // overlong
        {"\xED\xA0\x80", nullptr, "not valid UTF-8"},  // surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        const base::CodePage1252Text text = base::utf8ToCodePage1252(c.utf8);
        EXPECT_EQ(text.error, c.error);
        // A refused row has a null pointer here, which must not be compared as a C string, so only
        // its error is checked.
        if (c.bytes) {
            EXPECT_EQ(text.bytes, c.bytes);
        }
    }
}

TEST(CodePage1252, EveryByteRoundTripsThroughUtf8)
{
    // Starts at 1 because codePage1252Byte(0) is expected to give no value, as the last check
    // shows.
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const base::CodePage1252Text back = base::utf8ToCodePage1252(base::codePage1252ToUtf8(one));
        EXPECT_EQ(back.error, "") << byte;
        EXPECT_EQ(back.bytes, one) << byte;
    }
    EXPECT_EQ(base::codePage1252CodePoint(0x80), U'\u20AC');
    EXPECT_FALSE(base::codePage1252Byte(0).has_value());
}

}  // namespace
