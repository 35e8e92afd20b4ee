/*
 * Presents small pictures to a store and reads them back on the same thread. PresentFrame takes a
 * borrowed view and a position, and LatestFrame gives the newest picture with its serial, which
 * counts presented frames from 1.
 */
#include "preview/PreviewFrameStore.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The height comes from the division, so 6 pixels at width 3 make 2 rows. The view points into the
// vector, which must outlive it.
GfxFrameView viewOf(const std::vector<std::uint32_t>& pixels, int width)
{
    return GfxFrameView{pixels.data(), width, int(pixels.size()) / width};
}

} // namespace

TEST(PreviewFrameStore, NothingBeforeTheFirstFrame)
{
    PreviewFrameStore store;
    const auto frame = store.LatestFrame();
    EXPECT_EQ(frame.pixels, nullptr);
    EXPECT_EQ(frame.serial, 0u);
}

TEST(PreviewFrameStore, CopiesTheFrameOpaque)
{
    int ready = 0;
    PreviewFrameStore store([&] { ++ready; });
    // Each top byte is zero, so the added opacity shows: 0x00123456 must come back as 0xFF123456.
    const std::vector<std::uint32_t> pixels = {0x00123456, 0x00FFFFFF, 0x00000000, 0x00ABCDEF, 0x00010203, 0x00C0FFEE};
    store.PresentFrame(viewOf(pixels, 3), 4, 5);
    EXPECT_EQ(ready, 1);

    const auto frame = store.LatestFrame();
    ASSERT_NE(frame.pixels, nullptr);
    EXPECT_NE(frame.pixels, pixels.data()); // a copy, never the screen itself
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.x, 4);
    EXPECT_EQ(frame.y, 5);
    EXPECT_EQ(frame.serial, 1u);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(frame.pixels[i], pixels[i] | 0xFF000000u) << i;
}

TEST(PreviewFrameStore, FrameBeingReadStaysWhileNewerOnesArrive)
{
    PreviewFrameStore store;
    std::vector<std::uint32_t> pixels(4, 0x111111);
    store.PresentFrame(viewOf(pixels, 2), 0, 0);
    const auto first = store.LatestFrame();

    // The first frame is still held here, so a buffer reused too early would change its pixels.
    for (std::uint32_t colour : {0x222222u, 0x333333u, 0x444444u}) {
        pixels.assign(4, colour);
        store.PresentFrame(viewOf(pixels, 2), 0, 0);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(first.pixels[i], 0xFF111111u);

    // The reader skips to the newest frame.
    const auto newest = store.LatestFrame();
    EXPECT_EQ(newest.serial, 4u);
    EXPECT_EQ(newest.pixels[3], 0xFF444444u);
    // Asking again without a new frame gives the same one.
    EXPECT_EQ(store.LatestFrame().serial, 4u);
}
