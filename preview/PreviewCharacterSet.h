// The preview font's characters in the order of its glyph strip: 77 signs,
// then the degree sign of code page 1252 (byte 0xB0), then "@". Only a
// constant, so that the glyph strip tool, the benchmarks and the tests take
// it without linking anything.
#pragma once

inline constexpr const char kPreviewCharacterSet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!?.:-+*/<>$()=^\xB0@";
static_assert(sizeof(kPreviewCharacterSet) - 1 == 79);

// Every byte above 0x7F lies in 0xA0 ... 0xFF, where code page 1252 and
// Unicode agree: the byte is the character's code point (what the tool,
// which takes UTF-8, relies on).
static_assert([] {
    for (unsigned char c : kPreviewCharacterSet)
        if (c >= 0x80 && c < 0xA0)
            return false;
    return true;
}());
