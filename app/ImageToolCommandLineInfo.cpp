#include "ImageToolCommandLineInfo.h"

#include <cstring>
#include <strings.h>

namespace {

bool isFontWord(const char* text)
{
    return strcasecmp(text, "font") == 0;
}

bool startsFlag(const char* arg)
{
    if (arg[0] == '-')
        return true;
#ifdef _WIN32
    return arg[0] == '/';
#else
    // Build systems pass absolute paths; only "/font" keeps the old flag form.
    return arg[0] == '/' && isFontWord(arg + 1);
#endif
}

} // namespace

void CImageToolCommandLineInfo::ParseParam(const char* param, bool flag, bool /*last*/)
{
    if (!flag) {
        m_fileNames.emplace_back(param);
        return;
    }
    if (isFontWord(param))
        m_bFont = 1;
    else if (std::strcmp(param, "h") == 0 || std::strcmp(param, "-help") == 0)
        m_bShowHelp = true;
    else if (std::strcmp(param, "-version") == 0)
        m_bShowVersion = true;
    // Every other flag, a lone '-' included, is ignored.
}

void ParseCommandLine(CImageToolCommandLineInfo& info, int argc, const char* const argv[])
{
    bool flagsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool last = i == argc - 1;
        if (!flagsEnded && std::strcmp(arg, "--") == 0) {
            flagsEnded = true;
            continue;
        }
        if (!flagsEnded && startsFlag(arg))
            info.ParseParam(arg + 1, true, last);
        else
            info.ParseParam(arg, false, last);
    }
}
