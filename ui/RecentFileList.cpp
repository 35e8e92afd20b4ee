/*
 * Keeps a list of paths, newest first, in memory and copies it from and to a settings group.
 * Changes made by add and remove reach the settings only through writeList.
 */
#include "RecentFileList.h"

#include <QFileInfo>

namespace ui {

namespace {

const char kGroup[] = "Recent File List";

QString entryKey(int index)
{
    return QStringLiteral("File%1").arg(index + 1);
}

bool sameFile(const QString& a, const QString& b)
{
    return a == b || QFileInfo(a) == QFileInfo(b);
}

} // namespace

void RecentFileList::add(const QString& path)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (sameFile(m_entries[i], path)) {
            m_entries.removeAt(i);
            break;
        }
    }
    m_entries.prepend(path);
    while (m_entries.size() > m_size)
        m_entries.removeLast();
}

void RecentFileList::remove(int index)
{
    if (index >= 0 && index < m_entries.size())
        m_entries.removeAt(index);
}

void RecentFileList::readList(QSettings& settings)
{
    m_entries.clear();
    settings.beginGroup(kGroup);
    for (int i = 0; i < m_size; ++i) {
        QString path = settings.value(entryKey(i)).toString();
        // Gaps close up: with File2 empty, File1 and File3 become entries 0 and 1, and writeList
        // then saves them as File1 and File2.
        if (!path.isEmpty())
            m_entries.append(path);
    }
    settings.endGroup();
}

void RecentFileList::writeList(QSettings& settings) const
{
    // Old keys go first; otherwise a list shrunk from four to two would leave File3 and File4
    // behind.
    settings.remove(kGroup);
    settings.beginGroup(kGroup);
    for (int i = 0; i < m_entries.size(); ++i)
        settings.setValue(entryKey(i), m_entries[i]);
    settings.endGroup();
}

} // namespace ui
