#include "FileDialogs.h"

#include <QCoreApplication>
#include <QFileDialog>

namespace ui {

namespace {

// The document type names no extension of its own: every file is offered.
const char kAllFilesFilter[] = "All Files (*)";

} // namespace

QString untitledTitle()
{
    return QStringLiteral("Untitled");
}

QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

QString askOpenFileName(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), QString(), kAllFilesFilter);
}

QStringList askOpenFileNames(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Open"), QString(), kAllFilesFilter);
}

QString askSaveFileName(QWidget* parent, const QString& proposedName)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), proposedName, kAllFilesFilter);
}

} // namespace ui
