// trelvane-glyphstrip: renders a character set from a font file into a glyph
// strip picture, ready for "TrelvaneImageTool -font".
#include "GlyphRenderer.h"
#include "GlyphStrip.h"

#include "base/CodePage1252.h"
#include "base/Version.h"
#include "preview/PreviewCharacterSet.h"
#include "tools/common/PngFile.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

const char kProgram[] = "trelvane-glyphstrip";

// Goes to stdout when asked for and to stderr after a bad option. The size limits and default
// colours quoted here are set in parseSize and GlyphStripStyle, so they have to change together.
const char kUsage[] =
    "Usage: trelvane-glyphstrip --font FILE --size PIXELS [options] --output STRIP.png\n"
    "\n"
    "Renders each character of a set from a font file (TrueType, OpenType, or\n"
    "anything else FreeType reads) into a glyph strip: one cell per character,\n"
    "left to right, one background column between them. Convert the strip with\n"
    "\"TrelvaneImageTool -font STRIP.png\" and load it with the same characters,\n"
    "in the same order. The device's text is code page 1252: the characters are\n"
    "given as UTF-8 and each must be one of that code page's (the euro sign is\n"
    "its byte 0x80); any other is refused.\n"
    "\n"
    "  -f, --font FILE        the font to render\n"
    "  -s, --size PIXELS      pixels per em (1 ... 1000)\n"
    "  -c, --charset TEXT     the characters, in strip order, as UTF-8, each in\n"
    "                         code page 1252\n"
    "                         (default: the preview's 79 characters)\n"
    "  -o, --output FILE      the PNG to write\n"
    "      --ink RRGGBB       colour of the glyphs (default FFFFFF)\n"
    "      --background RRGGBB  colour between and around them (default 000000)\n"
    "      --mono             render without anti-aliasing\n"
    "      --print-widths     print each character's run width, one a line\n"
    "  -h, --help             show this text\n"
    "      --version          show the version\n"
    "\n"
    "Each cell is as wide as the character's advance and is filled with the\n"
    "background colour moved one step in blue, so that characters with gaps\n"
    "(\" or %) or without ink (a space) are still one run each.\n";

// Prints one line to stderr and returns 1, so that main can end with "return fail(...)".
int fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 1;
}

// A fault in the arguments: one line, exit code 2.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return 2;
}

// Takes exactly six hex digits. Both checks come before strtoul, which by itself would also accept
// leading spaces, a sign or "0x". FF8000 becomes 255, 128, 0, as each cast keeps only the low
// eight bits of the shifted value.
std::optional<Rgb> parseColour(const char* text)
{
    if (std::strlen(text) != 6 || std::strspn(text, "0123456789abcdefABCDEF") != 6)
        return std::nullopt;
    const unsigned long value = std::strtoul(text, nullptr, 16);
    return Rgb{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

// Refuses text without digits (end == text), trailing characters as in "12px", and numbers too
// large for long, which strtol reports through errno. The range check comes before the cast, so
// the value fits an int.
std::optional<int> parseSize(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 1000)
        return std::nullopt;
    return int(value);
}

} // namespace

// Reads the options, turns the character set into code points, renders each one, lays the glyphs
// out and writes the PNG. Each stage returns at its first error, so nothing is written unless all
// glyphs rendered and the layout succeeded. The exit code is 0 for success, help and version, 2
// for an unknown option or a character set that cannot be mapped, and 1 for other failures.
int main(int argc, char* argv[])
{
    // Options without a short letter are numbered from 1000, above any character code, so they
    // cannot clash with 'f' or 's' in the switch.
    enum { kInk = 1000, kBackground, kMono, kPrintWidths, kVersion };
    const option options[] = {
        {"font", required_argument, nullptr, 'f'},       {"size", required_argument, nullptr, 's'},
        {"charset", required_argument, nullptr, 'c'},    {"output", required_argument, nullptr, 'o'},
        {"ink", required_argument, nullptr, kInk},       {"background", required_argument, nullptr, kBackground},
        {"mono", no_argument, nullptr, kMono},           {"print-widths", no_argument, nullptr, kPrintWidths},
        {"help", no_argument, nullptr, 'h'},             {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // The preview's characters, already code page 1252 bytes.
    std::string fontFile, output;
    // Stays unset unless --charset is given, which keeps an explicitly empty set apart from the
    // default one.
    std::optional<std::string> utf8CharacterSet;
    std::optional<int> size;
    GlyphStripStyle style;
    bool mono = false, printWidths = false;
    // From here the name means this variable and hides getopt's struct, so the table has to be
    // declared before it. It is an int because it must hold -1 and the values from 1000 up.
    int option;
    // A colon after a letter means that the option takes an argument, which must agree with the
    // table above.
    while ((option = getopt_long(argc, argv, "f:s:c:o:h", options, nullptr)) != -1) {
        switch (option) {
        case 'f':
            fontFile = optarg;
            break;
        case 's':
            if (!(size = parseSize(optarg)))
                return fail(std::string("--size: not a whole number of pixels from 1 to 1000: ") + optarg);
            break;
        case 'c':
            utf8CharacterSet = optarg;
            break;
        case 'o':
            output = optarg;
            break;
        case kInk:
        case kBackground: {
            const auto colour = parseColour(optarg);
            if (!colour)
                return fail(std::string(option == kInk ? "--ink" : "--background") + ": not a colour RRGGBB: " + optarg);
            (option == kInk ? style.ink : style.background) = *colour;
            break;
        }
        case kMono:
            mono = true;
            break;
        case kPrintWidths:
            printWidths = true;
            break;
        case 'h':
            std::fputs(kUsage, stdout);
            return 0;
        case kVersion:
            std::printf("%s %s\n", kProgram, base::kVersion);
            return 0;
        // getopt_long has already printed what was wrong with the option, so only the usage text
        // follows.
        default:
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // After the loop optind is the index of the first word that is not an option; there should be
    // none.
    if (optind < argc)
        return fail(std::string("unexpected argument: ") + argv[optind] + " (see --help)");
    if (fontFile.empty() || !size || output.empty())
        return fail("--font, --size and --output are needed (see --help)");
    // Full coverage blends to exactly the ink colour, so equal colours would make solid ink look
    // like the gap between cells.
    if (style.ink == style.background)
        return fail("--ink and --background are the same colour");

    // The strip is cut into a font for code page 1252 bytes: each glyph is
    // that of the character its byte stands for.
    std::string bytes = kPreviewCharacterSet;
    if (utf8CharacterSet) {
        base::CodePage1252Text mapped = base::utf8ToCodePage1252(*utf8CharacterSet);
        if (!mapped.error.empty())
            return usageError("--charset: " + mapped.error);
        bytes = std::move(mapped.bytes);
    }
    // Reached with an empty --charset, which would otherwise give a strip without a single glyph.
    if (bytes.empty())
        return fail("--charset: no characters");
    const std::vector<char32_t> codePoints = [&] {
        std::vector<char32_t> points;
        // char may be signed, so the cast keeps bytes from 0x80 up from turning negative; 0x80
        // becomes the euro sign, U+20AC.
        for (char byte : bytes)
            points.push_back(base::codePage1252CodePoint(static_cast<unsigned char>(byte)));
        return points;
    }();
    const std::vector<char32_t>* characters = &codePoints;

    // The constructor does not throw on a bad font, so Error() must be checked before the first
    // Render.
    GlyphRenderer renderer(fontFile, *size, mono);
    if (!renderer.Error().empty())
        return fail(renderer.Error());
    // glyphs[i] belongs to the i-th character, and this order becomes the strip's order. A
    // repeated character is rendered again and gets a cell of its own.
    std::vector<RenderedGlyph> glyphs(characters->size());
    for (std::size_t i = 0; i < characters->size(); ++i)
        if (!renderer.Render((*characters)[i], glyphs[i]))
            return fail(fontFile + ": " + renderer.Error());

    std::vector<int> widths;
    std::string error;
    // On failure the returned picture is empty, so error is checked before anything is written.
    const RgbImage strip = layOutGlyphStrip(glyphs, renderer.Ascender(), renderer.Descender(), style, widths, error);
    if (!error.empty())
        return fail(error);
    error = writePng(output, strip);
    if (!error.empty())
        return fail(error);
    // Printed only once the file is in place; errors go to stderr, so stdout carries nothing but
    // the numbers, in strip order.
    if (printWidths)
        for (int width : widths)
            std::printf("%d\n", width);
    return 0;
}
