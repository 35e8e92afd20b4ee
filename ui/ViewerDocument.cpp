/*
 * Keeps a list of files and one index into it, and builds the caption from both. Every move, open
 * included, goes through moveTo, which alone changes the index and refuses one outside the list.
 * The list has at least one entry from construction on, so currentFile can index it.
 */
#include "ViewerDocument.h"

#include <QFile>
#include <QFileInfo>

namespace ui {

ViewerDocument::ViewerDocument(std::vector<std::string> files) : m_files(std::move(files))
{
    if (m_files.empty())
        m_files.emplace_back(); // an empty name that no file answers to
}

QString ViewerDocument::currentName() const
{
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(currentFile()))).fileName();
}

QString ViewerDocument::title() const
{
    return QStringLiteral("%1 (%2 / %3)").arg(currentName()).arg(m_current + 1).arg(count());
}

bool ViewerDocument::open(const std::vector<std::string>& files)
{
    // Compares absolute paths, so a relative and a full name for one file match; links are not
    // followed.
    auto sameFile = [](const std::string& a, const std::string& b) {
        return QFileInfo(QFile::decodeName(QByteArray::fromStdString(a))).absoluteFilePath()
               == QFileInfo(QFile::decodeName(QByteArray::fromStdString(b))).absoluteFilePath();
    };
    int first = -1;
    for (const std::string& file : files) {
        int index = -1;
        // count() grows with each push, so a file given twice in one call is added once.
        for (int i = 0; i < count(); ++i)
            if (sameFile(m_files[std::size_t(i)], file))
                index = i;
        if (index < 0) {
            m_files.push_back(file);
            index = count() - 1;
        }
        if (first < 0)
            first = index;
    }
    // False also when files were added but the first of them is already shown.
    return first >= 0 && moveTo(first);
}

bool ViewerDocument::next()
{
    return moveTo(m_current + 1);
}

bool ViewerDocument::previous()
{
    return moveTo(m_current - 1);
}

bool ViewerDocument::first()
{
    return moveTo(0);
}

bool ViewerDocument::last()
{
    return moveTo(count() - 1);
}

bool ViewerDocument::moveTo(int index)
{
    if (index < 0 || index >= count() || index == m_current)
        return false;
    m_current = index;
    return true;
}

} // namespace ui
