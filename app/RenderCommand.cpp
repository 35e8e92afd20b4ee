/*
 * Turns the arguments after --render into a list of steps, draws them in order on the global
 * screen and writes that screen as a PNG. Parsing ends before any drawing starts, so a usage fault
 * is reported without a picture being loaded. Each step carries its own position and key setting,
 * while fonts are shared between steps through a cache that lives for one run. The writer is
 * created once every step has been drawn, and success is returned only after its Commit reports no
 * error.
 */
#include "RenderCommand.h"

#include "PngFileWriter.h"

#include "base/CodePage1252.h"
#include "gfx/DibSurface.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"
#include "gfx/GfxScreen.h"

#include <map>
#include <new>
#include <utility>

namespace {

// Text stands here unless --at says otherwise, as on the viewer's font page.
constexpr ScreenPoint kTextOrigin{10, 10};

struct RenderStep {
    enum class Kind { Picture, Text } kind = Kind::Picture;
    std::string file;        // the picture, or the font's glyph strip
    std::string characterSet; // the font's, in code page 1252
    std::string text;        // in code page 1252
    // Unset means the default of the step's kind, which drawStep fills in: 0,0 for a picture and
    // kTextOrigin for text.
    std::optional<ScreenPoint> at;
    bool key = false;
};

struct RenderRequest {
    std::string output;
    std::vector<RenderStep> steps;
};

// Reads the arguments after --render; a usage fault's text, or empty.
std::string parseRender(ScriptArguments& arguments, RenderRequest& request)
{
    std::optional<std::string> output = arguments.TakeOperand();
    if (!output || output->empty())
        return "--render needs the name of the PNG file to write";
    request.output = *output;
    // The position and the key wait for the next step and are cleared when it takes them; the font
    // and character set stay for later texts. So "--at 5,6 a.img b.img" draws a.img at 5,6 and
    // b.img at 0,0.
    std::optional<ScreenPoint> at;
    bool key = false;
    std::optional<std::string> font;
    std::optional<std::string> characterSetText;
    while (!arguments.AtEnd()) {
        if (arguments.TakeFlag("--at")) {
            const std::optional<std::string> value = arguments.TakeValue();
            if (!value)
                return "option --at needs a position X,Y";
            at = ParsePoint(*value);
            if (!at)
                return "option --at needs a position X,Y of whole numbers, not \"" + *value + "\"";
        } else if (arguments.TakeFlag("--key")) {
            key = true;
        } else if (arguments.TakeFlag("--font")) {
            font = arguments.TakeValue();
            if (!font || font->empty())
                return "option --font needs a file";
        } else if (arguments.TakeFlag("--charset")) {
            characterSetText = arguments.TakeValue();
            if (!characterSetText)
                return "option --charset needs a value";
        } else if (arguments.TakeFlag("--text")) {
            const std::optional<std::string> value = arguments.TakeValue();
            if (!value)
                return "option --text needs a value";
            // A text step copies the font and character set in force at this moment, so a --font
            // or --charset given later changes only the texts that follow it.
            if (!font)
                return "option --text needs a --font before it";
            const base::CodePage1252Text text = base::utf8ToCodePage1252(*value);
            if (!text.error.empty())
                return "--text \"" + *value + "\": " + text.error;
            const CharacterSet set = FontCharacterSet(characterSetText);
            if (!set.error.empty())
                return "--charset: " + set.error;
            request.steps.push_back({RenderStep::Kind::Text, *font, set.bytes, text.bytes, at, key});
            at.reset();
            key = false;
        } else if (arguments.AtUnknownFlag()) {
            return "unknown option " + arguments.Peek() + " for --render";
        } else {
            const std::optional<std::string> file = arguments.TakeOperand();
            // Reached when "--" is the last argument: the loop saw something left, but TakeOperand
            // skips the "--" and finds nothing behind it.
            if (!file)
                break;
            request.steps.push_back({RenderStep::Kind::Picture, *file, "", "", at, key});
            at.reset();
            key = false;
        }
    }
    // Every step clears both, so what is still set here came after the last step, as in "a.img
    // --key", and would apply to nothing.
    if (at || key)
        return "options --at and --key must come before the file or --text they apply to";
    if (request.steps.empty())
        return "--render needs a file or a --font and --text to draw";
    return "";
}

void setKey(GfxBitmap* bitmap, bool enabled, GfxColor key)
{
    // Entries of a font may be passed in without a check of their own; a null one is skipped.
    if (!bitmap)
        return;
    bitmap->keyColor = key;
    bitmap->keyEnabled = enabled ? 1 : 0;
}

// The fonts of a render, each cut once for its file and character set.
class FontCache {
public:
    // The cache keeps ownership: the font is valid as long as the cache is. The character set is
    // part of the key because the same strip cut for other characters is another font. A failure
    // returns null with reason filled and stores nothing.
    GfxFont* Get(const std::string& file, const std::string& characterSet, std::string& reason)
    {
        auto found = m_fonts.find({file, characterSet});
        if (found != m_fonts.end())
            return found->second.font.get();
        Entry entry;
        GfxBitmapPtr strip(LoadScriptPicture(file, reason));
        if (!strip)
            return nullptr;
        entry.font.reset(GfxCreateFont(strip.get(), characterSet.c_str()));
        if (!entry.font) {
            reason = "out of memory";
            return nullptr;
        }
        // The colour must be read now, because the strip is released when this function returns. A
        // strip without pixels has no corner to read and gets 0.
        entry.background = strip->width > 0 && strip->height > 0 ? GfxGetPixel(strip.get(), 0, 0) : 0;
        // Taken before entry is moved into the map, after which entry.font can no longer be relied
        // on. The font itself stays at its address, so the pointer also serves as the key of
        // m_backgrounds.
        GfxFont* font = entry.font.get();
        m_backgrounds[font] = entry.background;
        m_fonts.emplace(std::make_pair(file, characterSet), std::move(entry));
        return font;
    }
    // The font must come from Get on this same cache; for any other, at() throws
    // std::out_of_range.
    GfxColor Background(GfxFont* font) const { return m_backgrounds.at(font); }

private:
    struct Entry {
        GfxFontPtr font;
        GfxColor background = 0;
    };
    std::map<std::pair<std::string, std::string>, Entry> m_fonts;
    std::map<GfxFont*, GfxColor> m_backgrounds;
};

// Draws one step; false, with the file's failure reported, when it cannot be read.
bool drawStep(const RenderStep& step, FontCache& fonts, const ScriptReport& report)
{
    std::string reason;
    if (step.kind == RenderStep::Kind::Picture) {
        GfxBitmapPtr picture(LoadScriptPicture(step.file, reason));
        if (!picture) {
            report.Failure(step.file, reason);
            return false;
        }
        // The key is the picture's top-left colour, as the viewer's K takes it.
        const GfxColor key = picture->width > 0 && picture->height > 0 ? GfxGetPixel(picture.get(), 0, 0) : 0;
        setKey(picture.get(), step.key, key);
        const ScreenPoint at = step.at.value_or(ScreenPoint{0, 0});
        GfxDrawBitmap(at.x, at.y, picture.get());
        return true;
    }
    GfxFont* font = fonts.Get(step.file, step.characterSet, reason);
    if (!font) {
        report.Failure(step.file, reason);
        return false;
    }
    // Keyed text leaves the strip's background out, glyphs and gaps alike.
    const GfxColor background = fonts.Background(font);
    // Cached glyphs keep the setting of the step that last used them, so it is written every time,
    // also to turn the key off. With one font, "--key --text A --text B" draws A keyed and B
    // opaque.
    for (GfxBitmap* glyph : font->glyphs)
        setKey(glyph, step.key, background);
    setKey(font->spacingBitmap, step.key, background);
    const ScreenPoint at = step.at.value_or(kTextOrigin);
    GfxDrawText(font, at.x, at.y, step.text.c_str());
    return true;
}

} // namespace

int RunRenderCommand(ScriptArguments& arguments, const ScriptReport& report)
{
    RenderRequest request;
    if (const std::string fault = parseRender(arguments, request); !fault.empty())
        return report.UsageError(fault);
    try {
        // A screen that already has pixels is reused. The test is repeated afterwards because the
        // presence of pixels is how a failed start is noticed.
        if (!g_pGfxScreen || !g_pGfxScreen->Pixels())
            GfxInitScreen(kGfxScreenWidth, kGfxScreenHeight);
        if (!g_pGfxScreen || !g_pGfxScreen->Pixels()) {
            report.Failure(request.output, "no memory for the screen");
            return 1;
        }
        // A reused screen may still hold earlier drawing, which would otherwise show up in the
        // output.
        GfxFillScreen(0);
        FontCache fonts;
        // A file that cannot be drawn leaves the output as it was: a golden
        // picture is never replaced by a screen that lacks part of it.
        for (const RenderStep& step : request.steps)
            if (!drawStep(step, fonts, report))
                return 1;
        auto writer = PngFileWriter::Create(request.output, kGfxScreenWidth, kGfxScreenHeight,
                                            PngFileWriter::Existing::Replace);
        if (!writer) {
            report.Failure(writer.error());
            return 1;
        }
        std::optional<kit::Error> error =
            (*writer)->WriteWordRows(g_pGfxScreen->Pixels(), std::size_t(g_pGfxScreen->Width()), kGfxScreenHeight);
        // Rows that failed to be written are not committed; an error from either call leaves
        // through the same report.
        if (!error)
            error = (*writer)->Commit();
        if (error) {
            report.Failure(*error);
            return 1;
        }
    } catch (const std::bad_alloc&) {
        report.Failure(request.output, "out of memory");
        return 1;
    }
    return 0;
}
