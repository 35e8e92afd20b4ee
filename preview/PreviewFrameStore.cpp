/*
 * Passes finished frames from one writing thread to one reading thread by rotating three buffers.
 * The writer fills its own buffer unlocked and swaps it with the ready one under the mutex. The
 * reader takes that one only if it is new.
 */
#include "PreviewFrameStore.h"

#include <utility>

PreviewFrameStore::PreviewFrameStore(FrameReadyCallback onFrameReady)
    : m_onFrameReady(std::move(onFrameReady))
    , m_writing(std::make_unique<Buffer>())
    , m_reading(std::make_unique<Buffer>())
    , m_ready(std::make_unique<Buffer>())
{
}

PreviewFrameStore::~PreviewFrameStore() = default;

void PreviewFrameStore::PresentFrame(const GfxFrameView& frame, int x, int y)
{
    // A refused frame uses up no serial and triggers no callback.
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0)
        return;
    // The screen's size is fixed, so after the first frame this never allocates.
    const std::size_t count = std::size_t(frame.width) * std::size_t(frame.height);
    Buffer& buffer = *m_writing;
    buffer.pixels.resize(count);
    std::uint32_t* out = buffer.pixels.data();
    for (std::size_t i = 0; i < count; ++i)
        out[i] = frame.pixels[i] | 0xFF000000u;
    // The pointer stays valid through the swaps, which exchange only the buffers' owners, not
    // their pixels.
    buffer.frame = Frame{out, frame.width, frame.height, x, y, ++m_serial};

    {
        std::lock_guard lock(m_mutex);
        std::swap(m_writing, m_ready);
        m_readyIsNew = true;
    }
    if (m_onFrameReady)
        m_onFrameReady();
}

PreviewFrameStore::Frame PreviewFrameStore::LatestFrame()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_readyIsNew) {
            std::swap(m_reading, m_ready);
            m_readyIsNew = false;
        }
    }
    return m_reading->frame;
}
