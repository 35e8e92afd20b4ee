#include "PreviewComposer.h"

#include "gfx/GfxScreen.h"

#include <cstdio>

namespace {

// Four random values multiplied (wrapping) give one colour; its low 24 bits
// become the pixel. Column by column, as the sequence of values is fixed.
void colourSprite(GfxBitmap* sprite, PreviewRandom& random)
{
    for (int i = 0; i < PreviewComposer::kSpriteSize; ++i)
        for (int j = 0; j < PreviewComposer::kSpriteSize; ++j) {
            std::uint32_t colour = std::uint32_t(random.Next());
            colour *= std::uint32_t(random.Next());
            colour *= std::uint32_t(random.Next());
            colour *= std::uint32_t(random.Next());
            if (sprite)
                GfxSetPixel(sprite, i, j, colour);
        }
}

} // namespace

PreviewComposer::PreviewComposer(const PreviewAssets& assets)
    : m_assets(assets)
{
    // A screen without pixels reads 0 everywhere, so the erase square is black
    // then too, the colour of a new screen.
    GfxInitScreen(kGfxScreenWidth, kGfxScreenHeight);
    const GfxColor eraseColour = GfxGetScreenPixel(10, 10);

    m_sprite = GfxCreateBitmap(kSpriteSize, kSpriteSize, 100);
    m_eraseSquare = GfxCreateBitmap(kSpriteSize, kSpriteSize, eraseColour);
    PreviewRandom random;
    colourSprite(m_sprite, random);

    // Drawn once: later frames draw over it and never restore it.
    GfxDrawBitmap(kBackdropX, kBackdropY, m_assets.backdrop);
}

PreviewComposer::~PreviewComposer()
{
    GfxFreeFont(m_assets.font);
    GfxFreeBitmap(m_sprite);
    GfxFreeBitmap(m_eraseSquare);
    GfxFreeBitmap(m_assets.backdrop);
    GfxFreeBitmap(m_assets.movingPicture);
    GfxFillScreen(0);
}

void PreviewComposer::ComposeFrame()
{
    GfxDrawBitmap(m_previous, m_previous, m_eraseSquare);

    ++m_d;
    GfxDrawBitmap(m_d, m_d, m_sprite);
    m_previous = m_d;
    if (m_d >= kLastSpritePosition)
        m_d = 0;

    if (m_assets.font) {
        GfxDrawText(m_assets.font, kWordX, kWordY, kWord);
        char number[16];
        std::snprintf(number, sizeof number, "%d", m_x);
        GfxDrawText(m_assets.font, kNumberX, kNumberY, number);
    }

    if (m_assets.movingPicture) {
        GfxDrawBitmap(m_x, kPictureY, m_assets.movingPicture);
        if (--m_x == 0)
            m_x = kPictureStartX;
    }
}
