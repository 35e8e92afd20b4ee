// The preview animation's frames, composed on the emulated screen: a random-
// coloured sprite moving down the diagonal with an erase square behind it,
// a sample word and a counter in the bitmap font, a backdrop drawn once and a
// picture moving left. The screen is never cleared between frames, so what a
// frame does not cover stays from the frames before.
#pragma once

#include "PreviewRandom.h"

#include "gfx/GfxBitmap.h"
#include "gfx/GfxFont.h"

// What the preview shows besides its sprite. Any of them may be null.
struct PreviewAssets {
    GfxFont* font = nullptr;
    GfxBitmap* backdrop = nullptr;
    GfxBitmap* movingPicture = nullptr;
};

class PreviewComposer {
public:
    static constexpr int kSpriteSize = 20;
    // The sprite stands at (1, 1) … (kLastSpritePosition, kLastSpritePosition), then starts over.
    static constexpr int kLastSpritePosition = 251;
    // The moving picture's left edge goes kPictureStartX … 1, then starts over.
    static constexpr int kPictureStartX = 620;
    static constexpr int kPictureY = 200;
    static constexpr int kWordX = 200, kWordY = 200;
    static constexpr int kNumberX = 200, kNumberY = 100;
    static constexpr int kBackdropX = 100, kBackdropY = 300;
    static constexpr const char* kWord = "Wyvrel";

    // Makes a new screen, the sprite (coloured from a fresh PreviewRandom) and
    // an erase square of the new screen's colour, and draws the backdrop. The
    // composer owns the assets from here on.
    explicit PreviewComposer(const PreviewAssets& assets);
    // Frees the font, sprite, erase square, backdrop and moving picture, then
    // fills the screen black without showing it.
    ~PreviewComposer();
    PreviewComposer(const PreviewComposer&) = delete;
    PreviewComposer& operator=(const PreviewComposer&) = delete;

    // Draws the next frame onto the screen. Showing it is the caller's part.
    void ComposeFrame();

    // Where the last frame drew the sprite (0 before the first frame).
    int SpritePosition() const { return m_previous; }
    // Where the next frame draws the moving picture, and the number it shows.
    int PictureX() const { return m_x; }
    const GfxBitmap* Sprite() const { return m_sprite; }

private:
    PreviewAssets m_assets;
    GfxBitmap* m_sprite = nullptr;
    GfxBitmap* m_eraseSquare = nullptr;
    int m_d = 0;        // the sprite's diagonal position, 0 after the last one
    int m_previous = 0; // where the erase square goes next
    int m_x = kPictureStartX;
};
