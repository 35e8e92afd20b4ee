/*
 * Carries out New, Open and Save for a document without contents, so what changes is its title,
 * path and modified flag. DoSave settles the name and hands it to OnSaveDocument; that and
 * OnOpenDocument finish through SetPathName, which announces title and path by signal. Open and
 * save failures come back as text in error, and DoSave shows the text it gets in a message box.
 */
#include "TrelvaneImageToolDoc.h"

#include "FileDialogs.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CTrelvaneImageToolDoc::CTrelvaneImageToolDoc() : m_title(ui::untitledTitle()) {}

CTrelvaneImageToolDoc::~CTrelvaneImageToolDoc() = default;

bool CTrelvaneImageToolDoc::OnNewDocument()
{
    m_pathName.clear();
    m_bModified = false;
    SetTitle(ui::untitledTitle());
    return true;
}

bool CTrelvaneImageToolDoc::OnOpenDocument(const QString& path, QString& error)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer and the window
    // freezes. Only a regular file is a document.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat status {};
    // The check is made on the open descriptor, not on the path, so the file tested is the very
    // one read below.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        error = QStringLiteral("Cannot open %1: not a regular file").arg(path);
        return false;
    }
    QFile file;
    // DontCloseHandle leaves the descriptor with this function: file.close() does not close it,
    // and the one ::close below does, whether or not this open worked.
    const bool opened = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
    if (opened) {
        Serialize(file, false);
        file.close();
    } else {
        error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
    }
    ::close(fd);
    if (!opened)
        return false;
    m_bModified = false;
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
    // commit does the rename and also reports earlier write errors, so the flag and the path
    // change only after it succeeds.
    if (!file.commit()) {
        error = QStringLiteral("Cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    m_bModified = false;
    SetPathName(path);
    return true;
}

void CTrelvaneImageToolDoc::Serialize(QIODevice&, bool) {}

bool CTrelvaneImageToolDoc::DoSave(QWidget* parent, bool askForName)
{
    QString path = m_pathName;
    if (askForName || path.isEmpty()) {
        path = ui::askSaveFileName(parent, m_pathName.isEmpty() ? m_title : m_pathName);
        if (path.isEmpty())
            return false; // cancelled
    }
    // The document's own file already holds it: nothing to write.
    if (!m_bModified && !m_pathName.isEmpty() && QFileInfo(path) == QFileInfo(m_pathName) && QFileInfo::exists(path)) {
        SetPathName(path);
        return true;
    }
    QString error;
    if (!OnSaveDocument(path, error)) {
        QMessageBox::warning(parent, ui::applicationTitle(), error);
        return false;
    }
    return true;
}

void CTrelvaneImageToolDoc::SetPathName(const QString& path)
{
    // Stored before SetTitle emits, so a slot connected directly to titleChanged already sees the
    // new path. With the working folder /home/u, pics/a.png gives the path /home/u/pics/a.png and
    // the title a.png.
    m_pathName = QFileInfo(path).absoluteFilePath();
    SetTitle(QFileInfo(path).fileName());
    emit pathNameSet(m_pathName);
}

void CTrelvaneImageToolDoc::SetTitle(const QString& title)
{
    m_title = title;
    emit titleChanged(m_title);
}
