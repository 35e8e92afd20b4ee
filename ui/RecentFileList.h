// The most recently opened or saved files, newest first, kept in the settings
// under "Recent File List" as File1 ... FileN.
#pragma once

#include <QSettings>
#include <QStringList>

namespace ui {

class RecentFileList {
public:
    explicit RecentFileList(int size) : m_size(size) {}

    // Puts path first; an entry naming the same file moves up instead of
    // appearing twice, and the oldest entry drops off a full list.
    void add(const QString& path);
    void remove(int index);
    const QStringList& entries() const { return m_entries; }
    int size() const { return m_size; }

    // Reads File1 ... FileN of the group; missing and empty values are skipped.
    void readList(QSettings& settings);
    // Replaces the group with the non-empty entries.
    void writeList(QSettings& settings) const;

private:
    int m_size;
    QStringList m_entries;
};

} // namespace ui
