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
