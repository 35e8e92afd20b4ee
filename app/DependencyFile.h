// The dependency file a build reads after a run: one Makefile rule
// "output: input data-files..." per converted picture, in the syntax that both
// Make and Ninja read, so that a build converts a picture again when any file
// it was read from changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A path as a word of a Makefile rule: a space or tab gets a backslash, '#'
// becomes "\#" and '$' becomes "$$". Nothing for a path that the two tools
// cannot both read back: one holding a line break, or a backslash before a
// space, a tab or the end of the name (Ninja and Make undo those differently).
std::optional<std::string> MakefileWord(std::string_view path);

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
};

// Writes text to fileName through a temporary file in the same folder that
// replaces it only when complete, so a build never reads half a file. False,
// with reason set, when it cannot be written.
bool WriteDependencyFile(const std::string& fileName, const std::string& text, std::string& reason);
