// A plain 8-bit RGB picture, as the helper programs draw and write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels; // rows top first, back to back

    RgbImage() = default;
    RgbImage(int w, int h, Rgb fill)
        : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), fill)
    {
    }
    Rgb& at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    const Rgb& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// a + (b − a) × t / 255, per channel: t = 0 gives a, t = 255 gives b.
inline Rgb blend(Rgb a, Rgb b, int t)
{
    auto mix = [t](int x, int y) { return std::uint8_t(x + ((y - x) * t + (y > x ? 127 : -127)) / 255); };
    return Rgb{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}
