/*
 * Finds the command that argv names, runs it, and supplies what the commands share: reporting,
 * argument reading, number parsing and the loading of pictures and fonts. RunScriptCommand looks
 * for a word from kCommands, gathers the other arguments into a ScriptArguments and hands that to
 * the command's function. The reader is a cursor over the arguments: after TakeFlag succeeds,
 * TakeValue must come next if the flag has a value. The parsing and loading helpers print nothing;
 * they return an empty result or an error text, and the caller reports it.
 */
#include "ScriptCommand.h"

#include "InfoCommand.h"
#include "MeasureCommand.h"
#include "RenderCommand.h"
#include "ToPngCommand.h"

#include "FailureLine.h"
#include "TrelvaneImageToolApp.h"

#include "base/CodePage1252.h"
#include "base/PrintableText.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"
#include "preview/PreviewCharacterSet.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kProgram = "TrelvaneImageTool";

using CommandFunction = int (*)(ScriptArguments&, const ScriptReport&);

struct ScriptCommandEntry {
    const char* word;
    CommandFunction run;
    // Its first operand follows the word (--render OUT.png, --measure FONT):
    // then nothing may come before the word.
    bool wordFirst;
};

// A new command needs a row here: both the search for the command and the check against naming two
// walk this table.
const ScriptCommandEntry kCommands[] = {
    {"--info", RunInfoCommand, false},
    {"--to-png", RunToPngCommand, false},
    {"--render", RunRenderCommand, true},
    {"--measure", RunMeasureCommand, true},
};

} // namespace

void ScriptReport::Failure(const std::string& name, const std::string& reason) const
{
    std::fputs(FailureLine(name, reason).c_str(), m_err);
}

void ScriptReport::Failure(const kit::Error& error) const
{
    std::fputs(FailureLine(error).c_str(), m_err);
}

void ScriptReport::Line(const std::string& text) const
{
    std::fprintf(m_err, "%s\n", base::printable(text).c_str());
}

int ScriptReport::UsageError(const std::string& what) const
{
    std::fprintf(m_err, "%s: %s\n", kProgram, base::printable(what).c_str());
    return 2;
}

bool ScriptArguments::TakeFlag(const char* name)
{
    if (m_flagsEnded || AtEnd())
        return false;
    const std::string& argument = m_arguments[m_next];
    const std::size_t length = std::strlen(name);
    if (argument == name) {
        ++m_next;
        // A value left from an earlier "--name=VALUE" must not be taken for this flag's, which is
        // the next argument.
        m_joinedValue.reset();
        return true;
    }
    // The test for '=' keeps "--at" from matching a longer name such as "--attach". "--at=5,6"
    // leaves "5,6" for TakeValue, and "--at=" leaves an empty value that still counts as given.
    if (argument.size() > length && argument.compare(0, length, name) == 0 && argument[length] == '=') {
        m_joinedValue = argument.substr(length + 1);
        ++m_next;
        return true;
    }
    return false;
}

std::optional<std::string> ScriptArguments::TakeValue()
{
    if (m_joinedValue) {
        std::optional<std::string> value = std::move(m_joinedValue);
        // Moving from an optional does not empty it; without the reset the next TakeValue would
        // return the moved-from string.
        m_joinedValue.reset();
        return value;
    }
    if (AtEnd())
        return std::nullopt;
    // The argument is taken whatever it looks like, so "--text --key" gives the text "--key".
    return m_arguments[m_next++];
}

std::optional<std::string> ScriptArguments::TakeOperand()
{
    // Only the first "--" is skipped; once the flags have ended, another one is an ordinary
    // operand.
    if (!m_flagsEnded && !AtEnd() && m_arguments[m_next] == "--") {
        m_flagsEnded = true;
        ++m_next;
    }
    if (AtEnd())
        return std::nullopt;
    return m_arguments[m_next++];
}

bool ScriptArguments::AtUnknownFlag() const
{
    if (m_flagsEnded || AtEnd())
        return false;
    const std::string& argument = m_arguments[m_next];
    // A lone "-" passes as an operand, and "--" is left for TakeOperand to deal with.
    return argument.size() > 1 && argument[0] == '-' && argument != "--";
}

std::optional<int> RunScriptCommand(int argc, const char* const argv[], std::FILE* out, std::FILE* err)
{
    // The converter's options that take the next argument as their value:
    // "-o --info" names a folder, it asks for no command.
    static const char* const kValueOptions[] = {"-o", "--output-dir", "--depfile", "--charset", "-j", "--jobs"};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return std::nullopt;
        bool takesValue = false;
        for (const char* option : kValueOptions)
            takesValue |= std::strcmp(argv[i], option) == 0;
        if (takesValue) {
            // Steps over the value, so that it is not compared with the command words. The form
            // "--charset=X" needs no such step, its value being in the same argument.
            ++i;
            continue;
        }
        for (const ScriptCommandEntry& command : kCommands) {
            if (std::strcmp(argv[i], command.word) != 0)
                continue;
            const ScriptReport report(out, err);
            if (command.wordFirst && i != 1)
                return report.UsageError(std::string(command.word) + " must be the first argument");
            // What stood before the command's word goes back in front, in its order: "--charset
            // ABC --info f.fnt" reaches the command as "--charset ABC f.fnt".
            std::vector<std::string> arguments(argv + i + 1, argv + argc);
            arguments.insert(arguments.begin(), argv + 1, argv + i);
            // The word that was found is not in this list, so giving it twice, as in "--info
            // --info", is refused here too.
            for (const std::string& argument : arguments)
                for (const ScriptCommandEntry& other : kCommands)
                    if (argument == other.word)
                        return report.UsageError(std::string(command.word) + " and " + other.word +
                                                 " do not go together");
            ScriptArguments reader(std::move(arguments));
            return command.run(reader, report);
        }
    }
    return std::nullopt;
}

std::optional<int> ParseInteger(const std::string& text)
{
    // Twelve characters hold any int with its sign and keep the sum below far inside long long, so
    // it cannot overflow before the range is checked.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    long long value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-')
        value = -value;
    // Checked after the sign is applied, since the range is not symmetric: "-2147483648" passes
    // and "2147483648" does not.
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return int(value);
}

std::optional<ScreenPoint> ParsePoint(const std::string& text)
{
    // Splits at the first comma; "1,2,3" leaves "2,3" for the second number, which ParseInteger
    // refuses.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    const std::optional<int> x = ParseInteger(text.substr(0, comma));
    const std::optional<int> y = ParseInteger(text.substr(comma + 1));
    if (!x || !y)
        return std::nullopt;
    return ScreenPoint{*x, *y};
}

bool HasRawImageExtension(const std::string& name)
{
    if (name.size() < 4)
        return false;
    const char* extension = name.c_str() + name.size() - 4;
    return strcasecmp(extension, ".img") == 0 || strcasecmp(extension, ".fnt") == 0;
}

CharacterSet FontCharacterSet(const std::optional<std::string>& utf8)
{
    // Only a missing set selects the default; an empty one that was given is mapped as it stands.
    if (!utf8)
        return {kPreviewCharacterSet, ""};
    base::CodePage1252Text mapped = base::utf8ToCodePage1252(*utf8);
    return {std::move(mapped.bytes), std::move(mapped.error)};
}

// The caller owns the bitmap and should hold it in a GfxBitmapPtr, as the callers here do.
GfxBitmap* LoadScriptPicture(const std::string& fileName, std::string& reason)
{
    char why[512];
    GfxBitmap* bitmap = TheApp().LoadPicture(fileName.c_str(), why, sizeof why);
    if (!bitmap)
        reason = why[0] ? why : "cannot be read";
    return bitmap;
}

GfxFont* LoadScriptFont(const std::string& fileName, const std::string& characterSet, std::string& reason)
{
    // The strip is released on every return, and the font passes to the caller. FontCache::Get
    // repeats these steps because it also needs a pixel of the strip.
    GfxBitmapPtr strip(LoadScriptPicture(fileName, reason));
    if (!strip)
        return nullptr;
    GfxFont* font = GfxCreateFont(strip.get(), characterSet.c_str());
    if (!font)
        reason = "out of memory";
    return font;
}
