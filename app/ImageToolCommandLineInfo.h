// The program's command line: file names to convert, the font flag, and the
// options that place outputs and report on a run.
#pragma once

#include <string>
#include <vector>

class CImageToolCommandLineInfo {
public:
    // One argument, without its leading '-' or '/' when flag is true.
    // "font" in any letter case sets m_bFont. An option that takes a value
    // ("-o DIR") takes the next argument whole, whatever it looks like; given
    // as the last argument, it is a usage error. Unknown flags are collected
    // in m_unknownFlags and otherwise ignored.
    void ParseParam(const char* param, bool flag, bool last);

    // True while the option just met waits for its value: the next argument.
    bool AwaitsValue() const { return m_pendingValue != nullptr; }

    // "@FILE" (before "--"): the names listed in FILE are converted here,
    // among the names of the command line.
    void AddFileList(const char* listFile);

    // Turns the value of --jobs into m_jobs once every argument is read; a
    // value that is not a whole number from 1 up is a usage error.
    void CheckJobs();

    // Where a list of names (@FILE, --files-from FILE) stands among the file
    // names: its names go before m_fileNames[position].
    struct FileList {
        std::size_t position;
        std::string file; // "-": standard input
    };

    std::vector<std::string> m_fileNames; // every argument that is not a flag, in order
    bool m_bFont = false;                 // the font flag was met; applies to every file
    bool m_bShowHelp = false;             // --help or -h
    bool m_bShowVersion = false;          // --version
    bool m_bQuiet = false;                // -q or --quiet: no progress line
    bool m_bView = false;                 // --view: show the files in the viewer instead of converting them
    std::string m_charset;                // --charset: the viewer's fonts are cut for it; empty: the preview's set
    std::string m_outputDir;              // -o, --output-dir: the folder outputs go to; empty: beside each input
    std::string m_depfile;                // --depfile: the dependency file to write; empty: none
    std::string m_jobsText;               // -j, --jobs as typed; checked by CheckJobs()
    int m_jobs = 0;                       // files converted at once; 0: as many as there are cores
    std::vector<FileList> m_fileLists;    // @FILE and --files-from, in order
    bool m_bNullSeparated = false;        // --null: the lists' names end in NUL, not in a line break
    // An option that only a conversion uses (-o, --depfile, -j, -q, a list of
    // names) was given: without files that is a mistake, not a wish for the window.
    bool m_bConversionOption = false;
    std::vector<std::string> m_unknownFlags; // as typed ("-fnot"), in order; each is warned about
    std::string m_usageError;             // the first fault among the options; empty when there is none

private:
    std::string* m_pendingValue = nullptr; // the field the next argument goes to
    std::string m_pendingList;             // the value of --files-from, before it joins m_fileLists
    std::string m_pendingOption;           // the option waiting, as typed ("-o")
};

// Feeds the arguments after the program's name to info.ParseParam, in order.
// An argument starting with '-' is a flag; so is one starting with '/' on
// Windows. On POSIX systems a leading '/' starts an absolute path, and only the
// exact word "/font" (any letter case) is the flag. "--" ends the flags: every
// later argument is a file name. A lone "-" is a file name (standard input),
// and "@FILE" before "--" a list of names. The value of an option is passed
// whole, as a file name would be.
void ParseCommandLine(CImageToolCommandLineInfo& info, int argc, const char* const argv[]);
