#include "OutputName.h"

namespace {

std::size_t lastComponentStart(const std::string& path)
{
    std::size_t slash = path.rfind('/');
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
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.back() != '/')
        folder += '/';
    return folder + besideInput.substr(lastComponentStart(besideInput));
}
