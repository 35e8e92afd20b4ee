#include "OutputName.h"

std::string OutputFileName(const std::string& input, bool font)
{
#ifdef _WIN32
    const char* separators = "/\\:";
#else
    const char* separators = "/";
#endif
    std::size_t nameStart = input.find_last_of(separators);
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    std::size_t dot = input.rfind('.');
    std::string stem = input;
    // Only a dot inside the last component, and not its first character, starts an extension.
    if (dot != std::string::npos && dot > nameStart)
        stem = input.substr(0, dot);
    return stem + (font ? ".fnt" : ".img");
}
