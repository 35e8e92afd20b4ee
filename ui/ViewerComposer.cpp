/*
 * Repaints the shared graphics screen from nothing for each scene: a plain fill, the checkerboard
 * if keying is on, then either the picture or the font page. The key fields are written into the
 * scene's own bitmaps before they are drawn, and stay changed afterwards. On the font page, text
 * lines come first and a grid of glyphs follows, with labels built for that one call. The pitch
 * functions leave room for those labels, so label sizes and grid spacing must change together.
 */
#include "ViewerComposer.h"

#include "gfx/DibSurface.h"
#include "gfx/GfxOwned.h"
#include "gfx/GfxScreen.h"

#include "base/CodePage1252.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace ui {

namespace {

// Rows of the digits 0-9, three pixels each ('#' is ink).
const char* const kDigitRows[10][kWidthDigitHeight] = {
    {"###", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", "###"}, {"###", "..#", "###", "#..", "###"},
    {"###", "..#", "###", "..#", "###"}, {"#.#", "#.#", "###", "..#", "..#"}, {"###", "#..", "###", "..#", "###"},
    {"###", "#..", "###", "#.#", "###"}, {"###", "..#", ".#.", ".#.", ".#."}, {"###", "#.#", "###", "#.#", "###"},
    {"###", "#.#", "###", "..#", "###"},
};

// Every cell has room for a label of three digits. A glyph 1000 pixels or
// wider makes every cell at least that wide, room enough for its longer label.
constexpr int kMaxWidthDigits = 3;
// Blank pixels between neighbouring cells, both across and down.
constexpr int kGlyphGap = 6;

// The comparison is exact: one pixel even slightly off the background makes the whole column ink.
bool isInk(const GfxBitmap& strip, int column, GfxColor background)
{
    for (int row = 0; row < strip.height; ++row)
        if (GfxGetPixel(&strip, column, row) != background)
            return true;
    return false;
}

void drawCheckerboard()
{
    // One tile of four squares, drawn across the screen.
    GfxBitmapPtr tile(GfxCreateBitmap(2 * kCheckerSquare, 2 * kCheckerSquare, kCheckerLight));
    if (!tile)
        return;
    // A square is dark when just one of the two tests holds: (0, 0) and (8, 8) stay light, (8, 0)
    // and (0, 8) turn dark.
    for (int y = 0; y < 2 * kCheckerSquare; ++y)
        for (int x = 0; x < 2 * kCheckerSquare; ++x)
            if ((x < kCheckerSquare) != (y < kCheckerSquare))
                GfxSetPixel(tile.get(), x, y, kCheckerDark);
    for (int y = 0; y < kGfxScreenHeight; y += 2 * kCheckerSquare)
        for (int x = 0; x < kGfxScreenWidth; x += 2 * kCheckerSquare)
            GfxDrawBitmap(x, y, tile.get());
}

// Null is skipped, so the caller can pass every slot of a font's glyph array without testing it.
void setKey(GfxBitmap* bitmap, bool enabled, GfxColor key)
{
    if (!bitmap)
        return;
    bitmap->keyColor = key;
    bitmap->keyEnabled = enabled ? 1 : 0;
}

// Writes number with the small digits, its top-left pixel at (x, y).
void drawNumber(int number, int x, int y, const std::vector<GfxBitmapPtr>& digits)
{
    // Each digit takes 4 pixels, 3 of width and 1 of gap: 12 written at x = 20 has its digits at
    // 20 and 24. The number must not be negative, as a minus sign has no entry in digits.
    const std::string text = std::to_string(number);
    for (char c : text) {
        GfxDrawBitmap(x, y, digits[std::size_t(c - '0')].get());
        x += kWidthDigitWidth + 1;
    }
}

// Gives all ten digits or an empty vector, never a short one, because drawNumber indexes by digit
// value and its caller tests only for empty.
std::vector<GfxBitmapPtr> makeDigits()
{
    std::vector<GfxBitmapPtr> digits;
    for (const auto& rows : kDigitRows) {
        GfxBitmapPtr digit(GfxCreateBitmap(kWidthDigitWidth, kWidthDigitHeight, 0));
        if (!digit)
            return {};
        digit->keyColor = 0;
        digit->keyEnabled = 1; // only the ink is drawn
        for (int y = 0; y < kWidthDigitHeight; ++y)
            for (int x = 0; x < kWidthDigitWidth; ++x)
                if (rows[y][x] == '#')
                    GfxSetPixel(digit.get(), x, y, kWidthDigitColour);
        digits.push_back(std::move(digit));
    }
    return digits;
}

// The label needs 3 * 4 + 2 + 10 = 24 pixels, so cells are at least 30 apart; a text width of 40
// makes that 46.
int cellPitchX(const GfxFont& font)
{
    const int labelWidth = kMaxWidthDigits * (kWidthDigitWidth + 1) + 2 + kCharacterLabelWidth;
    return std::max(GfxTextWidth(&font, " "), labelWidth) + kGlyphGap;
}

// Glyph, 2 blank rows, label, gap: a font 16 high gives 16 + 2 + 10 + 6 = 34.
int cellPitchY(const GfxFont& font)
{
    return font.height + 2 + kCharacterLabelHeight + kGlyphGap;
}

// The character as the window shows it (the font's byte is code page 1252),
// drawn in the window's small face; only its ink is drawn.
GfxBitmapPtr characterLabel(unsigned char ch)
{
    QImage image(kCharacterLabelWidth, kCharacterLabelHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read back.
        QPainter painter(&image);
        QFont face(QStringLiteral("DejaVu Sans"));
        face.setPixelSize(kCharacterLabelHeight - 1);
        // Smoothed edges would be grey, and the copy below takes any grey above 0 as ink, which
        // would thicken the letter.
        face.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(face);
        painter.setPen(QColor(0xFF, 0xE0, 0x60));
        const std::string text = base::codePage1252ToUtf8(std::string(1, char(ch)));
        painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(text));
    }
    GfxBitmapPtr label(GfxCreateBitmap(kCharacterLabelWidth, kCharacterLabelHeight, 0));
    if (!label)
        return label;
    label->keyColor = 0;
    label->keyEnabled = 1;
    for (int y = 0; y < kCharacterLabelHeight; ++y)
        for (int x = 0; x < kCharacterLabelWidth; ++x)
            if (qGray(image.pixel(x, y)) > 0)
                GfxSetPixel(label.get(), x, y, kCharacterLabelColour);
    return label;
}

// A crossed-out box the size of a glyph, where a character has none.
void drawMissingGlyph(const GfxFont& font, int x, int y)
{
    // The lower limit keeps the cross visible for a tiny font, the upper one keeps the bitmap
    // within the screen's size.
    const int width = std::clamp(font.maxWidth, 6, kGfxScreenWidth);
    const int height = std::clamp(font.height, 6, kGfxScreenHeight);
    GfxBitmapPtr mark(GfxCreateBitmap(width, height, 0));
    if (!mark)
        return;
    mark->keyColor = 0;
    mark->keyEnabled = 1;
    for (int i = 0; i < width; ++i) {
        GfxSetPixel(mark.get(), i, 0, kMissingGlyphColour);
        GfxSetPixel(mark.get(), i, height - 1, kMissingGlyphColour);
    }
    for (int j = 0; j < height; ++j) {
        GfxSetPixel(mark.get(), 0, j, kMissingGlyphColour);
        GfxSetPixel(mark.get(), width - 1, j, kMissingGlyphColour);
        // The column follows the row in proportion: in a box 11 wide and 21 high, row 5 gives 5 *
        // 10 / 20 = 2, and the other diagonal 10 - 2 = 8.
        const int i = int((long long)j * (width - 1) / std::max(1, height - 1));
        GfxSetPixel(mark.get(), i, j, kMissingGlyphColour);
        GfxSetPixel(mark.get(), width - 1 - i, j, kMissingGlyphColour);
    }
    GfxDrawBitmap(x, y, mark.get());
}

void drawFontPage(const ViewerScene& scene)
{
    GfxFont& font = *scene.font;
    if (scene.textLines) {
        int y = kFontPageMargin;
        for (const std::string& line : *scene.textLines) {
            if (y >= kGfxScreenHeight)
                break;
            GfxDrawText(&font, kFontPageMargin, y, line.c_str());
            y += fontPageLineStep(font);
        }
    }
    if (!scene.characterSet)
        return;
    const std::vector<GfxBitmapPtr> digits = makeDigits();
    // Counts all the lines, even those that ran off the screen, so the grid starts below the whole
    // text.
    const int lines = scene.textLines ? int(scene.textLines->size()) : 0;
    int index = 0;
    for (unsigned char ch : *scene.characterSet) {
        // Must be read before index++ in the next statement. With stripRuns 5, index 5, the sixth
        // character, is the first one crossed out.
        const bool hasRun = index < scene.stripRuns;
        const FontPageCell cell = fontPageGlyphCell(font, index++, lines);
        // Rows only go downwards, so once one cell is below the screen the rest are too.
        if (cell.y >= kGfxScreenHeight)
            break;
        if (hasRun)
            GfxDrawBitmap(cell.x, cell.y, font.glyphs[ch]);
        else
            drawMissingGlyph(font, cell.x, cell.y);
        const int labelY = cell.y + font.height + 2;
        const int advance = hasRun ? font.advances[ch] : 0;
        if (!digits.empty())
            drawNumber(advance, cell.x, labelY, digits);
        // For a width of 12 the character starts 2 * 4 + 2 = 10 pixels right of the cell. Its box
        // is 10 high beside digits of 5, so it is raised by 2 to sit level with them.
        const int labelX = cell.x + int(std::to_string(advance).size()) * (kWidthDigitWidth + 1) + 2;
        if (GfxBitmapPtr label = characterLabel(ch))
            GfxDrawBitmap(labelX, labelY - 2, label.get());
    }
}

} // namespace

// A height of 17 gives 51 / 2 = 25, rounded down. The minimum of 1 keeps the lines moving down
// even for a font of no height.
int fontPageLineStep(const GfxFont& font)
{
    // Anything taller than the screen steps off it at once.
    return int(std::clamp<long long>((long long)font.height * 3 / 2, 1, kGfxScreenHeight));
}

// Example: height 16, pitch 30 by 34, 20 cells a row and 2 text lines. The grid's top is 10 + 2 *
// 24 + 10 = 68; index 23 is row 1, column 3, so it lands at (100, 102).
FontPageCell fontPageGlyphCell(const GfxFont& font, int index, int textLineCount)
{
    const int pitchX = cellPitchX(font);
    // At least 1, even for a cell wider than the screen, because the index is divided by it.
    const int perRow = std::max(1, (kGfxScreenWidth - 2 * kFontPageMargin) / pitchX);
    const long long top = kFontPageMargin + (long long)textLineCount * fontPageLineStep(font) + kFontPageMargin;
    // Far rows are clamped: they are off the screen either way.
    const long long y = top + (long long)(index / perRow) * cellPitchY(font);
    return {kFontPageMargin + (index % perRow) * pitchX, int(std::min<long long>(y, kGfxScreenHeight))};
}

int stripRunCount(const GfxBitmap& strip)
{
    if (strip.width <= 0 || strip.height <= 0)
        return 0;
    // The top-left pixel stands for the background of the whole strip.
    const GfxColor background = GfxGetPixel(&strip, 0, 0);
    int runs = 0;
    bool inRun = false;
    for (int column = 0; column < strip.width; ++column) {
        const bool ink = isInk(strip, column, background);
        // Counted where a run starts, so one that touches the last column needs no extra step:
        // ink, ink, blank, ink makes 2.
        runs += ink && !inRun;
        inRun = ink;
    }
    return runs;
}

void composeViewerScreen(const ViewerScene& scene)
{
    // Made on first use, or again if it has no pixels; otherwise the existing screen is reused.
    if (!g_pGfxScreen || !g_pGfxScreen->Pixels())
        GfxInitScreen(kGfxScreenWidth, kGfxScreenHeight);
    GfxFillScreen(0);
    if (scene.colourKey)
        drawCheckerboard();
    // Also read for the font page, where the glyphs take the strip's colour as their key. A null
    // or empty picture has no pixel to read and gives 0.
    const GfxColor key = scene.picture && scene.picture->width > 0 && scene.picture->height > 0
                             ? GfxGetPixel(scene.picture, 0, 0)
                             : 0;
    if (scene.fontPage) {
        if (!scene.font)
            return;
        // Done with keying off as well, which clears a key left by an earlier scene.
        for (GfxBitmap* glyph : scene.font->glyphs)
            setKey(glyph, scene.colourKey, key);
        setKey(scene.font->spacingBitmap, scene.colourKey, key);
        drawFontPage(scene);
        return;
    }
    setKey(scene.picture, scene.colourKey, key);
    if (scene.picture)
        GfxDrawBitmap(0, 0, scene.picture);
}

} // namespace ui
