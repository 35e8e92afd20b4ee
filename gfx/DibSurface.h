// One 32-bit, top-down pixel store and all the pixel work done on it.
#pragma once

#include "GfxColor.h"

#include <cstddef>
#include <cstdint>

class GfxPresentationTarget;

// Pixel (x, y) is word y × width + x: row 0 is the top row, rows lie back to
// back. Each word holds the bytes blue, green, red and 0; every operation keeps
// the fourth byte 0, which BlitKeyed relies on when it compares whole words.
class CDibSurface {
public:
    // The largest pixel store one surface may hold; larger requests fail.
    static constexpr std::size_t kMaxBytes = std::size_t(1) << 30;

    CDibSurface() = default;
    ~CDibSurface() { Release(); }
    CDibSurface(const CDibSurface&) = delete;
    CDibSurface& operator=(const CDibSurface&) = delete;

    // Makes a new all-zero store of width × height, dropping any old one.
    // Returns 1, or 0 (and an empty surface) for a size of 0, a size beyond
    // kMaxBytes, or memory that cannot be had.
    int Create(int width, int height);
    void Release();

    // Every pixel becomes red, green, blue (low 8 bits of each).
    void Fill(int red, int green, int blue);

    // Clipped opaque copy of the whole source with its top-left pixel at (x, y).
    void Blit(const CDibSurface& source, int x, int y);
    // As Blit, but source pixels equal to the key colour leave the destination alone.
    void BlitKeyed(const CDibSurface& source, int x, int y, int red, int green, int blue);

    // Hands the whole surface to a target, its top-left corner at (x, y).
    void Present(GfxPresentationTarget& target, int x, int y) const;

    // No position test: callers keep 0 ≤ x < width and 0 ≤ y < height.
    GfxColor GetPixel(int x, int y) const
    {
        return GfxPixelWordToColor(m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)]);
    }
    void SetPixel(int x, int y, GfxColor colour)
    {
        // Only the three colour bytes are written; the fourth stays as it is (0).
        auto* p = reinterpret_cast<std::uint8_t*>(&m_pixels[std::size_t(y) * std::size_t(m_width) + std::size_t(x)]);
        p[0] = std::uint8_t(colour >> 16);
        p[1] = std::uint8_t(colour >> 8);
        p[2] = std::uint8_t(colour);
    }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::uint32_t* Pixels() { return m_pixels; }
    const std::uint32_t* Pixels() const { return m_pixels; }

private:
    int m_width = 0;
    int m_height = 0;
    std::uint32_t* m_pixels = nullptr; // null while empty
    std::size_t m_byteSize = 0;        // what the store was allocated with
};
