#include "OutputName.h"

namespace {

#ifdef _WIN32
const char* const kSeparators = "/\\:";
#else
const char* const kSeparators = "/";
#endif

std::size_t lastComponentStart(const std::string& path)
{
    std::size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string OutputFileName(const std::string& input, bool font)
{
    const std::size_t nameStart = lastComponentStart(input);
    std::size_t dot = input.rfind('.');
    std::string stem = input;
    // Only a dot inside the last component, and not its first character, starts an extension.
    if (dot != std::string::npos && dot > nameStart)
        stem = input.substr(0, dot);
    return stem + (font ? ".fnt" : ".img");
}

std::string OutputFileName(const std::string& input, bool font, const std::string& outputDir)
{
    if (outputDir.empty())
        return OutputFileName(input, font);
    const std::string besideInput = OutputFileName(input, font);
    std::string folder = outputDir;
    // "out/" and "out" name the same folder; "/" stays the root.
    while (folder.size() > 1 && folder.find_last_of(kSeparators) == folder.size() - 1)
        folder.pop_back();
    if (folder.find_last_of(kSeparators) != folder.size() - 1)
        folder += '/';
    return folder + besideInput.substr(lastComponentStart(besideInput));
}
