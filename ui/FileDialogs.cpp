#include "FileDialogs.h"

#include <QCoreApplication>
#include <QFileDialog>

namespace ui {

namespace {

// The document type names no extension of its own: every file is offered.
const char kAllFilesFilter[] = "All Files (*)";

} // namespace

QString UntitledTitle()
{
    return QStringLiteral("Untitled");
}

QString ApplicationTitle()
{
    return QCoreApplication::applicationName();
}

QString AskOpenFileName(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), QString(), kAllFilesFilter);
}

QStringList AskOpenFileNames(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Open"), QString(), kAllFilesFilter);
}

QString AskSaveFileName(QWidget* parent, const QString& proposedName)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), proposedName, kAllFilesFilter);
}

} // namespace ui
