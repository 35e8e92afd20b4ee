// Where the worker's frames wait for the window: the newest frame handed over
// by GfxFlush, kept for the user-interface thread to paint whenever it likes.
// Three buffers — one being written, one ready, one being read — so neither
// side ever waits for the other beyond swapping two pointers: the worker
// never waits for a paint, and a paint never sees a half-written frame.
#pragma once

#include "gfx/GfxPresentationTarget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class PreviewFrameStore final : public GfxPresentationTarget {
public:
    // Called on the worker thread after each frame is stored; it must not
    // block (a window posts itself a repaint request).
    using FrameReadyCallback = std::function<void()>;

    explicit PreviewFrameStore(FrameReadyCallback onFrameReady = nullptr);
    ~PreviewFrameStore() override;

    // Worker side: copies the frame, its fourth byte of every pixel set to 0xFF
    // (opaque wherever the pixels are read with an alpha channel), makes it
    // the newest frame and calls the frame-ready callback.
    void PresentFrame(const GfxFrameView& frame, int x, int y) override;

    struct Frame {
        const std::uint32_t* pixels = nullptr; // width × height words 0xFFRRGGBB, rows top first, back to back
        int width = 0;
        int height = 0;
        int x = 0; // where the frame's top-left pixel goes
        int y = 0;
        std::uint64_t serial = 0; // 1 for the first frame handed over, then 2, 3…
    };

    // Reader side (one thread): the newest frame handed over. Its pixels stay
    // as they are until the next call or the store's end. pixels is null
    // before the first frame.
    Frame LatestFrame();

private:
    struct Buffer {
        std::vector<std::uint32_t> pixels;
        Frame frame;
    };

    FrameReadyCallback m_onFrameReady;
    std::unique_ptr<Buffer> m_writing; // worker only
    std::unique_ptr<Buffer> m_reading; // reader only
    std::mutex m_mutex;                // guards the two below
    std::unique_ptr<Buffer> m_ready;
    bool m_readyIsNew = false;
    std::uint64_t m_serial = 0; // worker only
};
