/*
 * Prints the width in a bitmap font of each string that can be encoded, and reports strings that
 * cannot be encoded, lack a glyph or exceed a width limit. parseMeasure takes in the whole command
 * line first; then files and inline texts are flattened into one list of MeasuredString, in the
 * order given. Only after that is the font loaded, and each entry is converted to code page 1252
 * and measured byte by byte. An unreadable source or a failing string does not stop the run but
 * turns the exit status to 1, while a faulty option or a font that does not load ends it at once.
 */
#include "MeasureCommand.h"

#include "TranslationStrings.h"

#include "base/CodePage1252.h"
#include "base/PrintableText.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>

namespace {

struct MeasuredString {
    std::string where; // "FILE:LINE" or "--text"
    std::string text;  // UTF-8
};

struct MeasureRequest {
    std::string fontFile;
    std::optional<std::string> characterSet;
    std::optional<long long> maxWidth;
    bool fixedPitch = false;
    // The leading zero byte tells the two kinds apart without a second field, since a path cannot
    // contain one.
    std::vector<std::string> sources; // a strings file, or "\0" + the text of a --text
};

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    // The size test comes first, because a shorter text would put the pointer before its start.
    // "menu.PO" matches ".po": 7 - 3 leaves the pointer at ".PO".
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// Returns an empty string on success, otherwise the message for the usage error. The font must
// come first; after it, options and sources may be mixed. A repeated --charset or --max-width
// overrides the earlier one, while sources add up.
std::string parseMeasure(ScriptArguments& arguments, MeasureRequest& request)
{
    std::optional<std::string> font = arguments.TakeOperand();
    if (!font || font->empty() || (*font)[0] == '-')
        return "--measure needs a font file (.fnt) first";
    request.fontFile = *font;
    while (!arguments.AtEnd()) {
        if (arguments.TakeFlag("--charset")) {
            request.characterSet = arguments.TakeValue();
            if (!request.characterSet)
                return "option --charset needs a value";
        } else if (arguments.TakeFlag("--max-width")) {
            const std::optional<std::string> value = arguments.TakeValue();
            const std::optional<int> number = value ? ParseInteger(*value) : std::nullopt;
            // A missing value and one that is no integer both leave number empty, and the tests
            // run left to right, so *number and *value are read only when they exist. "0" passes;
            // "-1" and "+5" are refused.
            if (!number || *number < 0 || (*value)[0] == '+')
                return "option --max-width needs a width in pixels, a whole number from 0 up";
            request.maxWidth = *number;
        } else if (arguments.TakeFlag("--fixed-pitch")) {
            request.fixedPitch = true;
        } else if (arguments.TakeFlag("--text")) {
            const std::optional<std::string> value = arguments.TakeValue();
            if (!value)
                return "option --text needs a value";
            request.sources.push_back(std::string(1, '\0') + *value);
        } else if (arguments.AtUnknownFlag()) {
            return "unknown option " + arguments.Peek() + " for --measure";
        } else if (std::optional<std::string> file = arguments.TakeOperand()) {
            request.sources.push_back(*file);
        }
    }
    if (request.sources.empty())
        return "--measure needs a strings file or --text";
    return "";
}

// The strings of one file: one a line, or a catalogue's shown strings.
bool readStrings(const std::string& file, std::vector<MeasuredString>& strings, const ScriptReport& report)
{
    struct stat info;
    if (stat(file.c_str(), &info) != 0) {
        report.Failure(file, std::string("cannot open: ") + std::strerror(errno));
        return false;
    }
    // Checked before opening, because opening a folder can succeed and reading a pipe could block.
    if (!S_ISREG(info.st_mode)) {
        report.Failure(file, S_ISDIR(info.st_mode) ? "is a folder" : "not a regular file");
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        report.Failure(file, "cannot read");
        return false;
    }
    if (endsWithNoCase(file, ".po")) {
        const TranslationCatalogue catalogue = ReadTranslationStrings(content);
        if (!catalogue.error.empty()) {
            // The error text is split at its first colon: "12: bad escape" is reported as FILE:12
            // with the message "bad escape", the 2 skipping the colon and the space.
            report.Failure(file + ":" + catalogue.error.substr(0, catalogue.error.find(':')),
                           catalogue.error.substr(catalogue.error.find(':') + 2));
            return false;
        }
        for (const TranslationString& string : catalogue.strings) {
            // A string of several lines is shown a line at a time.
            std::size_t start = 0;
            for (;;) {
                const std::size_t end = string.text.find('\n', start);
                // Without a further line break end is npos, and substr cuts the oversized length
                // down to what is left.
                const std::string piece = string.text.substr(start, end - start);
                // Empty pieces before a line break are dropped, but the last piece is kept even
                // when empty, so each catalogue string gives at least one entry. "A\n\nB" gives
                // "A" and "B", both under the same line number.
                if (!piece.empty() || end == std::string::npos)
                    strings.push_back({file + ":" + std::to_string(string.line), piece});
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        }
        return true;
    }
    std::string_view rest(content);
    // A UTF-8 byte order mark would otherwise be measured as part of the first string.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3);
    int line = 0;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view text = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Blank lines are counted too, so that the reported numbers match the file.
        ++line;
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        // Blank lines separate groups of strings; they are not strings.
        if (!text.empty())
            strings.push_back({file + ":" + std::to_string(line), std::string(text)});
    }
    return true;
}

// The first character of text that the font has no glyph for, as UTF-8.
std::optional<std::string> missingCharacter(const GfxFont& font, const std::string& bytes)
{
    // Unsigned, since a plain char may be negative for bytes from 0x80 up and would index before
    // the table.
    for (unsigned char c : bytes)
        if (!font.glyphs[c])
            return base::utf8FromCodePoint(base::codePage1252CodePoint(c));
    return std::nullopt;
}

} // namespace

long long DrawnTextWidth(const GfxFont& font, const std::string& text)
{
    // The last character's gap is included: advances 5 and 6 with spacing 1 give 13.
    long long width = 0;
    for (unsigned char c : text)
        width += (long long)font.advances[c] + font.spacing;
    return width;
}

int RunMeasureCommand(ScriptArguments& arguments, const ScriptReport& report)
{
    MeasureRequest request;
    if (const std::string fault = parseMeasure(arguments, request); !fault.empty())
        return report.UsageError(fault);
    const CharacterSet set = FontCharacterSet(request.characterSet);
    if (!set.error.empty())
        return report.UsageError("--charset: " + set.error);

    std::vector<MeasuredString> strings;
    bool allRead = true;
    // The &= below does not short-circuit, so the remaining files are still read, and their
    // failures reported, after one has failed.
    for (const std::string& source : request.sources) {
        if (!source.empty() && source[0] == '\0')
            strings.push_back({"--text", source.substr(1)});
        else
            allRead &= readStrings(source, strings, report);
    }
    std::string reason;
    GfxFontPtr font(LoadScriptFont(request.fontFile, set.bytes, reason));
    if (!font) {
        report.Failure(request.fontFile, reason);
        return 1;
    }

    bool allFit = allRead;
    for (const MeasuredString& string : strings) {
        const base::CodePage1252Text bytes = base::utf8ToCodePage1252(string.text);
        if (!bytes.error.empty()) {
            report.Line(string.where + ": \"" + string.text + "\": " + bytes.error);
            allFit = false;
            continue;
        }
        // Only the first missing character is named, and the string still gets its width line
        // below.
        if (const std::optional<std::string> missing = missingCharacter(*font, bytes.bytes)) {
            report.Line(string.where + ": \"" + *missing + "\" is not in the font");
            allFit = false;
        }
        const long long width =
            request.fixedPitch ? GfxTextWidth(font.get(), bytes.bytes.c_str()) : DrawnTextWidth(*font, bytes.bytes);
        std::fprintf(report.Out(), "%lld %d  %s\n", width, font->height, base::printable(string.text).c_str());
        // A width equal to the limit fits: with --max-width 100, 100 passes and 101 is reported.
        if (request.maxWidth && width > *request.maxWidth) {
            report.Line(string.where + ": \"" + string.text + "\" is " + std::to_string(width) +
                        " pixels wide, more than " + std::to_string(*request.maxWidth));
            allFit = false;
        }
    }
    return allFit ? 0 : 1;
}
