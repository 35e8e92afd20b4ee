#include "ImageToolCommandLineInfo.h"

#include <cstring>
#include <string_view>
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
    // Build systems pass absolute paths; only "/font" keeps the old flag form.
    return arg[0] == '/' && isFontWord(arg + 1);
}

// An option that takes a value: "-o DIR", "--output-dir DIR" or "--output-dir=DIR".
struct ValueOption {
    const char* shortName; // without its '-'; null when there is no short form
    const char* longName;  // without its "--"
    std::string CImageToolCommandLineInfo::*field;
    bool conversionOnly;   // meaningless without files to convert
};

const ValueOption kValueOptions[] = {
    {"o", "output-dir", &CImageToolCommandLineInfo::m_outputDir, true},
    {nullptr, "depfile", &CImageToolCommandLineInfo::m_depfile, true},
    {nullptr, "charset", &CImageToolCommandLineInfo::m_charset, false},
    {"j", "jobs", &CImageToolCommandLineInfo::m_jobsText, true},
    // Its value joins m_fileLists where it stands (see ParseParam).
    {nullptr, "files-from", nullptr, true},
};

// More threads than this would only hold more pictures in memory.
constexpr int kMaxJobs = 256;

} // namespace

void CImageToolCommandLineInfo::ParseParam(const char* param, bool flag, bool last)
{
    if (m_pendingValue) {
        std::string* field = m_pendingValue;
        m_pendingValue = nullptr;
        if (*param == '\0' && m_usageError.empty())
            m_usageError = "option " + m_pendingOption + " needs a value";
        *field = param;
        if (field == &m_pendingList && *param != '\0')
            m_fileLists.push_back({m_fileNames.size(), std::move(m_pendingList)});
        return;
    }
    // A lone "-" names standard input, as a file name does.
    if (!flag || *param == '\0') {
        m_fileNames.emplace_back(flag ? "-" : param);
        return;
    }
    const std::string_view text(param);
    for (const ValueOption& option : kValueOptions) {
        std::string spelling;
        if (option.shortName && text == option.shortName)
            spelling = std::string("-") + option.shortName;
        else if (text.size() > 1 && text[0] == '-' && text.substr(1) == option.longName)
            spelling = std::string("--") + option.longName;
        if (!spelling.empty()) {
            // The value follows as the next argument; repeating the option replaces it.
            m_bConversionOption |= option.conversionOnly;
            if (last) {
                if (m_usageError.empty())
                    m_usageError = "option " + spelling + " needs a value";
                return;
            }
            m_pendingValue = option.field ? &(this->*option.field) : &m_pendingList;
            m_pendingOption = spelling;
            return;
        }
        const std::string joined = std::string("-") + option.longName + "=";
        if (text.substr(0, joined.size()) == joined) {
            const std::string_view value = text.substr(joined.size());
            m_bConversionOption |= option.conversionOnly;
            if (value.empty() && m_usageError.empty())
                m_usageError = std::string("option --") + option.longName + " needs a value";
            if (option.field)
                this->*option.field = std::string(value);
            else if (!value.empty())
                m_fileLists.push_back({m_fileNames.size(), std::string(value)});
            return;
        }
    }
    if (isFontWord(param))
        m_bFont = true;
    else if (text == "h" || text == "-help")
        m_bShowHelp = true;
    else if (text == "-version")
        m_bShowVersion = true;
    else if (text == "q" || text == "-quiet")
        m_bQuiet = m_bConversionOption = true;
    else if (text == "-null")
        m_bNullSeparated = m_bConversionOption = true;
    else if (text == "-view")
        m_bView = true;
    else
        // Flags reach here with '-' (a '/' starts a path, but for "/font"):
        // shown as typed, a lone '-' included.
        m_unknownFlags.push_back("-" + std::string(text));
}

void ParseCommandLine(CImageToolCommandLineInfo& info, int argc, const char* const argv[])
{
    bool flagsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        bool last = i == argc - 1;
        if (info.AwaitsValue()) {
            info.ParseParam(arg, false, last);
            continue;
        }
        if (!flagsEnded && std::strcmp(arg, "--") == 0) {
            flagsEnded = true;
            continue;
        }
        if (!flagsEnded && arg[0] == '@' && arg[1] != '\0') {
            info.AddFileList(arg + 1);
            continue;
        }
        if (!flagsEnded && startsFlag(arg))
            info.ParseParam(arg + 1, true, last);
        else
            info.ParseParam(arg, false, last);
    }
    info.CheckJobs();
}

void CImageToolCommandLineInfo::AddFileList(const char* listFile)
{
    m_fileLists.push_back({m_fileNames.size(), listFile});
    m_bConversionOption = true;
}

void CImageToolCommandLineInfo::CheckJobs()
{
    if (m_jobsText.empty())
        return;
    int jobs = 0;
    bool number = true;
    for (char c : m_jobsText) {
        if (c < '0' || c > '9' || jobs > kMaxJobs) {
            number = false;
            break;
        }
        jobs = jobs * 10 + (c - '0');
    }
    if (number && jobs >= 1 && jobs <= kMaxJobs)
        m_jobs = jobs;
    else if (m_usageError.empty())
        m_usageError = "option --jobs needs a number from 1 to " + std::to_string(kMaxJobs) + ", not \"" + m_jobsText + "\"";
}
