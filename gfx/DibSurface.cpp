#include "DibSurface.h"

#include "GfxPresentationTarget.h"
#include "base/LargeBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

// The part of a source that lands on a destination. Computed in 64 bits so that
// no position near the limits of int can wrap into a visible one.
struct ClippedCopy {
    std::int64_t cols = 0, rows = 0; // size of the copied block
    std::int64_t dx = 0, dy = 0;     // its top-left pixel in the destination
    std::int64_t sx = 0, sy = 0;     // and in the source
};

// One axis: the source spans [pos, pos + sourceSize) against [0, destSize).
void clipAxis(std::int64_t destSize, std::int64_t sourceSize, std::int64_t pos, std::int64_t& count, std::int64_t& destStart,
              std::int64_t& sourceStart)
{
    count = sourceSize;
    if (pos + sourceSize >= destSize)
        count = destSize - pos;
    if (pos < 0) {
        count += pos;
        destStart = 0;
    } else {
        destStart = pos;
    }
    sourceStart = destStart - pos;
}

bool clipCopy(const CDibSurface& dest, const CDibSurface& source, int x, int y, ClippedCopy& copy)
{
    if (!dest.Pixels() || !source.Pixels())
        return false;
    clipAxis(dest.Width(), source.Width(), x, copy.cols, copy.dx, copy.sx);
    clipAxis(dest.Height(), source.Height(), y, copy.rows, copy.dy, copy.sy);
    return copy.cols > 0 && copy.rows > 0;
}

} // namespace

int CDibSurface::Create(int width, int height)
{
    Release();
    if (width <= 0 || height <= 0)
        return 0;
    // width × height × 4 fits in 64 bits for any two ints; the cap keeps it within size_t too.
    std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    if (bytes > kMaxBytes)
        return 0;
    void* store = base::allocateZeroed(std::size_t(bytes));
    if (!store)
        return 0;
    m_pixels = static_cast<std::uint32_t*>(store);
    m_byteSize = std::size_t(bytes);
    m_width = width;
    m_height = height;
    return 1;
}

void CDibSurface::Release()
{
    base::releaseZeroed(m_pixels, m_byteSize);
    m_pixels = nullptr;
    m_byteSize = 0;
    m_width = 0;
    m_height = 0;
}

void CDibSurface::Fill(int red, int green, int blue)
{
    if (!m_pixels)
        return;
    std::fill_n(m_pixels, std::size_t(m_width) * std::size_t(m_height), GfxPixelWord(red, green, blue));
}

void CDibSurface::Blit(const CDibSurface& source, int x, int y)
{
    ClippedCopy copy;
    if (!clipCopy(*this, source, x, y, copy))
        return;
    const std::uint32_t* from = source.m_pixels + copy.sy * source.m_width + copy.sx;
    std::uint32_t* to = m_pixels + copy.dy * m_width + copy.dx;
    std::size_t rowBytes = std::size_t(copy.cols) * sizeof(std::uint32_t);
    for (std::int64_t r = 0; r < copy.rows; ++r) {
        std::memcpy(to, from, rowBytes);
        from += source.m_width;
        to += m_width;
    }
}

void CDibSurface::BlitKeyed(const CDibSurface& source, int x, int y, int red, int green, int blue)
{
    ClippedCopy copy;
    if (!clipCopy(*this, source, x, y, copy))
        return;
    const std::uint32_t key = GfxPixelWord(red, green, blue);
    const std::uint32_t* from = source.m_pixels + copy.sy * source.m_width + copy.sx;
    std::uint32_t* to = m_pixels + copy.dy * m_width + copy.dx;
    for (std::int64_t r = 0; r < copy.rows; ++r) {
        for (std::int64_t c = 0; c < copy.cols; ++c) {
            // A select rather than a branch, so the loop vectorises.
            to[c] = from[c] == key ? to[c] : from[c];
        }
        from += source.m_width;
        to += m_width;
    }
}

void CDibSurface::Present(GfxPresentationTarget& target, int x, int y) const
{
    target.PresentFrame(GfxFrameView{m_pixels, m_width, m_height}, x, y);
}
