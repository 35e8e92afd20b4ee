// The file dialogs and fixed texts the file commands share.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

// The title of a document that has no file yet.
QString untitledTitle();
// The application's title, as messages and captions show it.
QString applicationTitle();

// The open dialog, offering all files. Empty when cancelled.
QString askOpenFileName(QWidget* parent);
// The same, choosing any number of files. Empty when cancelled.
QStringList askOpenFileNames(QWidget* parent);
// The save dialog, proposing proposedName; it asks before replacing a file.
// Empty when cancelled.
QString askSaveFileName(QWidget* parent, const QString& proposedName);

} // namespace ui
