/*
 * Puts the printable step in one place: the overloads for an error pass its file and reason text
 * to the string overloads, and the line form adds the program's name and a line break around the
 * finished text.
 */
#include "FailureLine.h"

#include "base/PrintableText.h"

namespace {

constexpr const char* kProgram = "TrelvaneImageTool";

} // namespace

std::string FailureText(const std::string& file, const std::string& reason)
{
    return base::printable(file) + ": " + base::printable(reason);
}

std::string FailureText(const kit::Error& error)
{
    return FailureText(error.file, kit::toString(error));
}

std::string FailureLine(const std::string& file, const std::string& reason)
{
    return std::string(kProgram) + ": " + FailureText(file, reason) + "\n";
}

std::string FailureLine(const kit::Error& error)
{
    return FailureLine(error.file, kit::toString(error));
}
