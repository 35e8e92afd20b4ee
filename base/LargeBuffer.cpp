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
// Blocks from the kernel are zero already, so nothing is touched here.
void* mapAligned(std::size_t size)
{
    // Map a huge page more than needed and trim both ends so the block starts
    // on a huge-page boundary. size + kHugePage may wrap for absurd sizes.
    if (size > SIZE_MAX - kHugePage)
        return nullptr;
    std::size_t mapped = size + kHugePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<std::uintptr_t>(raw);
    auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    std::size_t tailStart = aligned + size;
    std::size_t pageSize = 4096;
    tailStart = (tailStart + pageSize - 1) & ~(pageSize - 1);
    std::uintptr_t end = start + mapped;
    if (end > tailStart)
        munmap(reinterpret_cast<void*>(tailStart), end - tailStart);
    madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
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
        munmap(block, size);
        return;
    }
#endif
    std::free(block);
}

} // namespace base
