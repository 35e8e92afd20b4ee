// Zeroed memory for pixel stores and file contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace base {

// Returns size bytes of zeroed memory, or null when the memory cannot be had.
// Blocks of a megabyte and more come straight from the kernel, aligned to 2 MiB
// and marked for transparent huge pages: on these machines the first touch of
// fresh 4 KiB pages costs about 3 ms per MB, which would dominate the
// conversion of a large picture.
void* allocateZeroed(std::size_t size);

// Gives back a block from allocateZeroed; size must be the size it was asked for.
void releaseZeroed(void* block, std::size_t size);

// Owns one block from allocateZeroed.
class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(std::size_t size) : m_data(static_cast<std::uint8_t*>(allocateZeroed(size)))
    {
        if (m_data)
            m_size = size;
    }
    ~LargeBuffer() { releaseZeroed(m_data, m_size); }

    LargeBuffer(LargeBuffer&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    LargeBuffer& operator=(LargeBuffer&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // False when the allocation failed (or nothing was asked for).
    explicit operator bool() const { return m_data != nullptr; }
    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace base
