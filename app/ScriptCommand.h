// The commands that answer a build or a test script about the device's files
// (--info, --to-png, --render, --measure): what they share.
#pragma once

#include "kit/KitError.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Where a command's lines go, and the program's way of reporting: a failure
// is one line "TrelvaneImageTool: NAME: REASON", a fault in the arguments one
// line "TrelvaneImageTool: WHAT" and exit code 2. Names and reasons are made
// printable, so that nothing in them reaches the terminal raw.
class ScriptReport {
public:
    ScriptReport(std::FILE* out, std::FILE* err) : m_out(out), m_err(err) {}

    std::FILE* Out() const { return m_out; }
    void Failure(const std::string& name, const std::string& reason) const;
    // The same for an error, which names its file.
    void Failure(const kit::Error& error) const;
    // A line of its own on the error stream, printed as given but made printable.
    void Line(const std::string& text) const;
    // Reports a fault in the arguments; returns the exit code for it.
    int UsageError(const std::string& what) const;

private:
    std::FILE* m_out;
    std::FILE* m_err;
};

// The arguments of one command, read in order: the command's own word is not
// among them. Flags are matched whole ("--at", "--at=X,Y"); after "--" every
// argument is an operand.
class ScriptArguments {
public:
    explicit ScriptArguments(std::vector<std::string> arguments) : m_arguments(std::move(arguments)) {}

    bool AtEnd() const { return m_next >= m_arguments.size(); }
    // True when the next argument is the flag name (alone, or as "name=VALUE");
    // the flag is then taken. Never true after "--".
    bool TakeFlag(const char* name);
    // The value of the flag just taken: what followed its '=', or the next
    // argument whole. Nothing when there is none.
    std::optional<std::string> TakeValue();
    // The next argument as an operand (a file name or a string); "--" is
    // skipped once and ends the flags.
    std::optional<std::string> TakeOperand();
    // True when the next argument looks like a flag that no TakeFlag matched.
    bool AtUnknownFlag() const;
    const std::string& Peek() const { return m_arguments[m_next]; }

private:
    std::vector<std::string> m_arguments;
    std::size_t m_next = 0;
    bool m_flagsEnded = false;
    std::optional<std::string> m_joinedValue; // from "--name=VALUE"
};

// Runs the command the arguments name, when they name one of them; the exit
// code. Nothing when argv holds no such command (then the program converts,
// or opens its window, as before).
std::optional<int> RunScriptCommand(int argc, const char* const argv[], std::FILE* out, std::FILE* err);

// Whole decimal numbers of int range, optionally signed; "X,Y" pairs.
std::optional<int> ParseInteger(const std::string& text);
struct ScreenPoint {
    int x;
    int y;
};
std::optional<ScreenPoint> ParsePoint(const std::string& text);

// Whether the name ends in ".img" or ".fnt", in any letter case.
bool HasRawImageExtension(const std::string& name);

// The preview's characters in order, as the viewer cuts fonts by default; or
// the given UTF-8 set mapped to code page 1252. The mapping's error otherwise.
struct CharacterSet {
    std::string bytes;
    std::string error;
};
CharacterSet FontCharacterSet(const std::optional<std::string>& utf8);

// A picture as the viewer reads it: a raw image by its name (.img, .fnt),
// anything else through the decoders. Null, with reason filled, when the
// file cannot be used.
struct GfxBitmap;
struct GfxFont;
GfxBitmap* LoadScriptPicture(const std::string& fileName, std::string& reason);
// A font cut from the glyph strip in fileName for the code page 1252
// characters of characterSet. Null, with reason filled, when it cannot be had.
GfxFont* LoadScriptFont(const std::string& fileName, const std::string& characterSet, std::string& reason);
