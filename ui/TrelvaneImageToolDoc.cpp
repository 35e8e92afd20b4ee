#include "TrelvaneImageToolDoc.h"

#include "FileDialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

CTrelvaneImageToolDoc::CTrelvaneImageToolDoc() : m_title(ui::UntitledTitle()) {}

CTrelvaneImageToolDoc::~CTrelvaneImageToolDoc() = default;

bool CTrelvaneImageToolDoc::OnNewDocument()
{
    m_pathName.clear();
    SetTitle(ui::UntitledTitle());
    return true;
}

bool CTrelvaneImageToolDoc::OnOpenDocument(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    Serialize(file, false);
    SetPathName(path);
    return true;
}

bool CTrelvaneImageToolDoc::OnSaveDocument(const QString& path, QString& error)
{
    // Written beside the target and renamed over it: a failed save leaves the
    // old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    Serialize(file, true);
    if (!file.commit()) {
        error = QStringLiteral("Cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    SetPathName(path);
    return true;
}

void CTrelvaneImageToolDoc::Serialize(QIODevice&, bool) {}

bool CTrelvaneImageToolDoc::DoSave(QWidget* parent, bool askForName)
{
    QString path = m_pathName;
    if (askForName || path.isEmpty()) {
        path = ui::AskSaveFileName(parent, m_pathName.isEmpty() ? m_title : m_pathName);
        if (path.isEmpty())
            return false; // cancelled
    }
    QString error;
    if (!OnSaveDocument(path, error)) {
        QMessageBox::warning(parent, ui::ApplicationTitle(), error);
        return false;
    }
    return true;
}

void CTrelvaneImageToolDoc::SetPathName(const QString& path)
{
    m_pathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
    emit pathNameSet(m_pathName);
}

void CTrelvaneImageToolDoc::SetTitle(const QString& title)
{
    m_title = title;
    emit titleChanged(m_title);
}
