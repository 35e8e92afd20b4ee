#include "ViewerDocument.h"

#include <QFile>
#include <QFileInfo>

namespace ui {

ViewerDocument::ViewerDocument(std::vector<std::string> files) : m_files(std::move(files))
{
    if (m_files.empty())
        m_files.emplace_back(); // an empty name that no file answers to
}

QString ViewerDocument::CurrentName() const
{
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(CurrentFile()))).fileName();
}

QString ViewerDocument::Title() const
{
    return QStringLiteral("%1 (%2 / %3)").arg(CurrentName()).arg(m_current + 1).arg(Count());
}

bool ViewerDocument::Open(const std::vector<std::string>& files)
{
    auto sameFile = [](const std::string& a, const std::string& b) {
        return QFileInfo(QFile::decodeName(QByteArray::fromStdString(a))).absoluteFilePath()
               == QFileInfo(QFile::decodeName(QByteArray::fromStdString(b))).absoluteFilePath();
    };
    int first = -1;
    for (const std::string& file : files) {
        int index = -1;
        for (int i = 0; i < Count(); ++i)
            if (sameFile(m_files[std::size_t(i)], file))
                index = i;
        if (index < 0) {
            m_files.push_back(file);
            index = Count() - 1;
        }
        if (first < 0)
            first = index;
    }
    return first >= 0 && MoveTo(first);
}

bool ViewerDocument::Next()
{
    return MoveTo(m_current + 1);
}

bool ViewerDocument::Previous()
{
    return MoveTo(m_current - 1);
}

bool ViewerDocument::First()
{
    return MoveTo(0);
}

bool ViewerDocument::Last()
{
    return MoveTo(Count() - 1);
}

bool ViewerDocument::MoveTo(int index)
{
    if (index < 0 || index >= Count() || index == m_current)
        return false;
    m_current = index;
    return true;
}

} // namespace ui
