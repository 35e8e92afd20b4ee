// OpenJPEG's allocator of decoded samples, given by the module. OpenJPEG
// allocates every tile component's and image component's samples through
// opj_image_data_alloc() and frees them through opj_image_data_free(), and it
// calls both through its symbol table; the module is loaded before OpenJPEG
// and ahead of it in the order symbols are looked up, so OpenJPEG calls these.
//
// Why: a 4000 x 3000 picture's samples are 144 MB at 4 bytes each, touched
// once as the code blocks are decoded into them. In 4 KiB pages that is some
// 35,000 page faults, which on these machines took about half of the whole
// decode; in 2 MiB pages (base::allocateZeroed) it is some seventy. Smaller
// blocks are allocated as OpenJPEG itself does.
#include "base/LargeBuffer.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <openjpeg.h>

namespace {

// From this size on, samples go to whole huge pages.
constexpr std::size_t kHugePageBlockBytes = std::size_t(1) << 20;
// OpenJPEG's own alignment of samples is at most this.
constexpr std::size_t kSampleAlignment = 64;

// The blocks given in huge pages, which opj_image_data_free() must give back
// by their size; any other pointer is one that free() takes.
struct LargeBlock {
    void* address;
    std::size_t size;
};

class LargeBlocks {
public:
    void add(void* address, std::size_t size)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_blocks.push_back({address, size});
    }

    // The size of block at address, removed from the list; 0 if it is not one.
    std::size_t remove(void* address)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (auto block = m_blocks.begin(); block != m_blocks.end(); ++block) {
            if (block->address == address) {
                const std::size_t size = block->size;
                m_blocks.erase(block);
                return size;
            }
        }
        return 0;
    }

private:
    std::mutex m_lock;
    std::vector<LargeBlock> m_blocks; // a few: one per component of the tile and image
};

LargeBlocks& largeBlocks()
{
    static LargeBlocks blocks;
    return blocks;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* OPJ_CALLCONV opj_image_data_alloc(OPJ_SIZE_T size)
{
    if (size == 0)
        return nullptr;
    if (size >= kHugePageBlockBytes) {
        void* block = base::allocateZeroed(size);
        if (!block)
            return nullptr;
        try {
            largeBlocks().add(block, size);
        } catch (...) { // no memory for the list: nothing may be thrown into OpenJPEG
            base::releaseZeroed(block, size);
            return nullptr;
        }
        return block;
    }
    void* block = nullptr;
    return posix_memalign(&block, kSampleAlignment, size) == 0 ? block : nullptr;
}

__attribute__((visibility("default"))) void OPJ_CALLCONV opj_image_data_free(void* block)
{
    if (!block)
        return;
    if (const std::size_t size = largeBlocks().remove(block))
        base::releaseZeroed(block, size);
    else
        std::free(block);
}

} // extern "C"
