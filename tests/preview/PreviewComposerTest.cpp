#include "PreviewTestAssets.h"

#include "preview/PreviewComposer.h"
#include "preview/PreviewRandom.h"

#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <memory>

using namespace previewtest;

namespace {

using testsupport::PrintTo;

class PreviewFrames : public testing::Test {
protected:
    void start(const PreviewAssets& assets)
    {
        m_assets = assets;
        m_composer = std::make_unique<PreviewComposer>(assets);
    }
    // Composes frames until the count-th frame is on the screen.
    void composeUpTo(int count)
    {
        while (m_frames < count) {
            m_composer->ComposeFrame();
            ++m_frames;
        }
    }
    const GfxBitmap* sprite() const { return m_composer->Sprite(); }

    PreviewAssets m_assets; // owned by the composer
    std::unique_ptr<PreviewComposer> m_composer;
    int m_frames = 0;
};

using P = PreviewComposer;

} // namespace

TEST(PreviewRandom, FixedSequenceFromStateOne)
{
    PreviewRandom random;
    EXPECT_EQ(random.Next(), 41);
    EXPECT_EQ(random.Next(), 18467);
    EXPECT_EQ(random.Next(), 6334);
    EXPECT_EQ(random.Next(), 26500);
    for (int i = 0; i < 10000; ++i) {
        const int value = random.Next();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, PreviewRandom::kMax);
    }
}

TEST_F(PreviewFrames, SpriteIsTheSameInEveryRun)
{
    start({});
    // The low 24 bits of 41 × 18467 × 6334 × 26500, and of the next four values.
    EXPECT_EQ(GfxGetPixel(sprite(), 0, 0), GfxRgb(40, 15, 2));
    EXPECT_EQ(GfxGetPixel(sprite(), 0, 1), GfxRgb(240, 34, 84));
    // The erase square takes the new screen's colour, black.
    EXPECT_EQ(GfxGetScreenPixel(10, 10), 0u);

    std::vector<GfxColor> first;
    for (int i = 0; i < P::kSpriteSize; ++i)
        for (int j = 0; j < P::kSpriteSize; ++j)
            first.push_back(GfxGetPixel(sprite(), i, j));
    m_composer = std::make_unique<PreviewComposer>(PreviewAssets{});
    std::size_t k = 0;
    for (int i = 0; i < P::kSpriteSize; ++i)
        for (int j = 0; j < P::kSpriteSize; ++j)
            ASSERT_EQ(GfxGetPixel(sprite(), i, j), first[k++]) << i << ", " << j;
}

TEST_F(PreviewFrames, FirstFrame)
{
    start(makeAssets());
    // The backdrop is there before the first frame.
    EXPECT_TRUE(bitmapAt(m_assets.backdrop, P::kBackdropX, P::kBackdropY));
    composeUpTo(1);

    EXPECT_TRUE(bitmapAt(sprite(), 1, 1));
    EXPECT_EQ(GfxGetScreenPixel(0, 0), 0u); // the erase square's first place
    EXPECT_TRUE(textAt(m_assets.font, 200, 200, "Wyvrel"));
    EXPECT_TRUE(textAt(m_assets.font, 200, 100, "620"));
    // Only the picture's first 100 columns are on the screen.
    EXPECT_TRUE(bitmapAt(m_assets.movingPicture, 620, 200));
    EXPECT_EQ(GfxGetScreenPixel(719, 200), GfxGetPixel(m_assets.movingPicture, 99, 0));
    EXPECT_TRUE(bitmapAt(m_assets.backdrop, 100, 300));
    EXPECT_TRUE(filledWith(0, 450, kGfxScreenWidth, kGfxScreenHeight - 450, 0));
}

TEST_F(PreviewFrames, SpriteStartsOverAfterTheLastDiagonalPlace)
{
    start(makeAssets());
    composeUpTo(251);
    EXPECT_EQ(m_composer->SpritePosition(), 251);
    EXPECT_TRUE(bitmapAt(sprite(), 251, 251));
    // Its trail is erased all the way: one step behind it lies black.
    EXPECT_TRUE(filledWith(250, 250, 1, 20, 0));

    composeUpTo(252);
    EXPECT_EQ(m_composer->SpritePosition(), 1);
    EXPECT_TRUE(filledWith(251, 251, 20, 20, 0));
    EXPECT_TRUE(bitmapAt(sprite(), 1, 1));
    // The backdrop is never drawn again, and nothing reached it.
    EXPECT_TRUE(bitmapAt(m_assets.backdrop, 100, 300));
}

TEST_F(PreviewFrames, PictureStartsOverAfterTheLeftEdge)
{
    start(makeAssets());
    composeUpTo(620);
    EXPECT_TRUE(bitmapAt(m_assets.movingPicture, 1, 200));
    EXPECT_TRUE(textAt(m_assets.font, 200, 100, "1"));

    composeUpTo(621);
    EXPECT_TRUE(bitmapAt(m_assets.movingPicture, 620, 200));
    EXPECT_TRUE(textAt(m_assets.font, 200, 100, "620"));
    // Nothing erases behind the picture: the one at x = 1 stays.
    EXPECT_TRUE(bitmapAt(m_assets.movingPicture, 1, 200));
    EXPECT_EQ(m_composer->PictureX(), 619);
}

TEST_F(PreviewFrames, PictureSmearsItsRightmostColumn)
{
    start(makeAssets());
    // Frame 30 draws the picture at x = 591, up to column 710; every column
    // right of it keeps the picture's rightmost column from an earlier frame.
    composeUpTo(30);
    EXPECT_TRUE(bitmapAt(m_assets.movingPicture, 591, 200));
    for (int x = 711; x < kGfxScreenWidth; ++x)
        for (int y = 0; y < kPictureHeight; ++y)
            ASSERT_EQ(GfxGetScreenPixel(x, 200 + y), GfxGetPixel(m_assets.movingPicture, kPictureWidth - 1, y)) << x;
}

namespace {

struct MissingAssets {
    const char* name;
    bool font, backdrop, picture;
};

} // namespace

class PreviewWithout : public PreviewFrames, public testing::WithParamInterface<MissingAssets> {};

TEST_P(PreviewWithout, RunsWithWhatIsThere)
{
    const MissingAssets& c = GetParam();
    start(makeAssets(c.font, c.backdrop, c.picture));
    composeUpTo(3);

    EXPECT_TRUE(bitmapAt(sprite(), 3, 3));
    const int x = c.picture ? 618 : 620;
    if (c.font) {
        EXPECT_TRUE(textAt(m_assets.font, 200, 200, "Wyvrel"));
        EXPECT_TRUE(textAt(m_assets.font, 200, 100, std::to_string(x)));
    } else {
        EXPECT_TRUE(filledWith(200, 100, 400, 12, 0));
        EXPECT_TRUE(filledWith(200, 200, 400, 12, 0));
    }
    if (c.backdrop)
        EXPECT_TRUE(bitmapAt(m_assets.backdrop, 100, 300));
    else
        EXPECT_TRUE(filledWith(100, 300, kBackdropWidth, kBackdropHeight, 0));
    if (c.picture) {
        EXPECT_TRUE(bitmapAt(m_assets.movingPicture, 618, 200));
    } else {
        EXPECT_EQ(m_composer->PictureX(), 620);
        EXPECT_TRUE(filledWith(600, 200, 120, kPictureHeight, 0));
    }
    if (!c.font && !c.backdrop && !c.picture) {
        // Only the sprite moves, on black.
        EXPECT_TRUE(filledWith(0, 0, kGfxScreenWidth, 3, 0));
        EXPECT_TRUE(filledWith(0, 3 + P::kSpriteSize, kGfxScreenWidth, kGfxScreenHeight, 0));
        EXPECT_TRUE(filledWith(0, 0, 3, kGfxScreenHeight, 0));
        EXPECT_TRUE(filledWith(3 + P::kSpriteSize, 0, kGfxScreenWidth, kGfxScreenHeight, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Assets, PreviewWithout,
                         testing::Values(MissingAssets{"Font", false, true, true},
                                         MissingAssets{"Backdrop", true, false, true},
                                         MissingAssets{"MovingPicture", true, true, false},
                                         MissingAssets{"AllThree", false, false, false}),
                         testsupport::CaseName());

TEST_F(PreviewFrames, TearDownLeavesTheScreenBlack)
{
    start(makeAssets());
    composeUpTo(5);
    m_composer.reset(); // frees every asset: the leak checker sees any that is not
    EXPECT_TRUE(filledWith(0, 0, kGfxScreenWidth, kGfxScreenHeight, 0));
}
