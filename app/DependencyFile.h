// The dependency file a build reads after a run: one Makefile rule
// "output: input data-files..." per converted picture, in the syntax that both
// Make and Ninja read, so that a build converts a picture again when any file
// it was read from changes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Where a word stands in a rule: Make takes a target holding '%' for a
// pattern, while in a prerequisite it is an ordinary character.
enum class WordRole { Target, Prerequisite };

// A path as a word of a Makefile rule that Ninja and GNU Make both read back
// as the same name: a space, '#' and ':' get a backslash and '$' becomes "$$".
// Nothing for a path that the two cannot both read back:
// - a control character, DEL, or one of " & ' * ; < = > ? ^ ` |: Ninja's
//   depfile reader ends a name there and has no escape for it, and Make takes
//   '*' and '?' for wildcards, ';' for a recipe, '=' for a variable and '|'
//   for order-only prerequisites;
// - a backslash before a space, '#', ':', '$', '[' or the end of the name
//   (the two undo those differently), a name ending in ':' (Ninja keeps the
//   backslash of "\:" there);
// - what Make expands or takes apart: '[' with a later ']' (a wildcard set), a
//   leading '~' (a home folder), "name(member)" (a member of an archive), and
//   '%' in a target.
std::optional<std::string> MakefileWord(std::string_view path, WordRole role = WordRole::Prerequisite);

class DependencyFile {
public:
    // One converted picture: its output and every file it was read from. A
    // later rule for the same output replaces the earlier one, as the later
    // picture replaced the earlier output.
    void Add(const std::string& output, std::vector<std::string> inputs);

    // The rules, in the order their outputs were first added. Nothing, with
    // badPath set, when a path cannot be written.
    std::optional<std::string> Text(std::string& badPath) const;

private:
    struct Rule {
        std::string output;
        std::vector<std::string> inputs;
    };
    std::vector<Rule> m_rules;
    std::unordered_map<std::string, std::size_t> m_ruleOf; // output -> its index in m_rules
};

// Writes text to fileName through a temporary file in the same folder that
// replaces it only when complete, so a build never reads half a file. False,
// with reason set, when it cannot be written.
bool WriteDependencyFile(const std::string& fileName, const std::string& text, std::string& reason);
