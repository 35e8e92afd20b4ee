// The viewer's files and the place in them: which one is shown, and the
// caption that says so.
#pragma once

#include <QString>

#include <string>
#include <vector>

namespace ui {

// What the viewer was started with (copied from the program's request).
struct ViewerSettings {
    std::vector<std::string> files; // as given; never empty
    std::string characterSet;       // fonts are cut for it
    bool fontPage = false;          // start on the font page
};

class ViewerDocument {
public:
    explicit ViewerDocument(std::vector<std::string> files);

    int count() const { return int(m_files.size()); }
    int current() const { return m_current; }
    const std::string& currentFile() const { return m_files[std::size_t(m_current)]; }
    // The current file's name without its folder, for captions and messages.
    QString currentName() const;
    // "NAME (3 / 12)".
    QString title() const;

    // Puts the files after the others, each unless the list names it
    // already (by the same path), and moves to the first of them. Whether
    // the place changed.
    bool open(const std::vector<std::string>& files);

    // Each returns whether the place changed; at either end it stays.
    bool next();
    bool previous();
    bool first();
    bool last();

private:
    bool moveTo(int index);

    std::vector<std::string> m_files;
    int m_current = 0;
};

} // namespace ui
