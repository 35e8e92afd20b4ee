// The program's command line: file names to convert and the font flag.
#pragma once

#include <string>
#include <vector>

class CImageToolCommandLineInfo {
public:
    // One argument, without its leading '-' or '/' when flag is true.
    // "font" in any letter case sets m_bFont; other unknown flags are ignored.
    void ParseParam(const char* param, bool flag, bool last);

    std::vector<std::string> m_fileNames; // every argument that is not a flag, in order
    int m_bFont = 0;                      // 1 once the font flag is met; applies to every file
    bool m_bShowHelp = false;             // --help or -h
    bool m_bShowVersion = false;          // --version
};

// Feeds the arguments after the program's name to info.ParseParam, in order.
// An argument starting with '-' is a flag; so is one starting with '/' on
// Windows. On POSIX systems a leading '/' starts an absolute path, and only the
// exact word "/font" (any letter case) is the flag. "--" ends the flags: every
// later argument is a file name.
void ParseCommandLine(CImageToolCommandLineInfo& info, int argc, const char* const argv[]);
