#include "LargeBuffer.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace base {

namespace {

constexpr std::size_t kKernelBlockThreshold = std::size_t(1) << 20;
constexpr std::size_t kHugePage = std::size_t(2) << 20;

#if defined(__linux__)
// Blocks from the kernel are zero already, so nothing is touched here. The
// kernel backs a range with huge pages only where it covers whole aligned
// 2 MiB pages, so the block is mapped in whole huge pages: a 1.6 MB picture
// then costs one fault instead of four hundred.
void* mapAligned(std::size_t size)
{
    if (size > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    // Map a huge page more than needed and trim both ends, so that the block
    // starts on a huge-page boundary.
    const std::size_t mapped = rounded + kHugePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + rounded)
        munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

std::size_t mappedSize(std::size_t size)
{
    return (size + kHugePage - 1) & ~(kHugePage - 1);
}
#endif

} // namespace

void* allocateZeroed(std::size_t size)
{
    if (size == 0)
        return nullptr;
#if defined(__linux__)
    if (size >= kKernelBlockThreshold)
        return mapAligned(size);
#endif
    return std::calloc(1, size);
}

void releaseZeroed(void* block, std::size_t size)
{
    if (!block)
        return;
#if defined(__linux__)
    if (size >= kKernelBlockThreshold) {
        munmap(block, mappedSize(size));
        return;
    }
#endif
    std::free(block);
}

} // namespace base
