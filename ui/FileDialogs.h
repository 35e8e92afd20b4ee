// The file dialogs and fixed texts the file commands share.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ui {

// The title of a document that has no file yet.
QString UntitledTitle();
// The application's title, as messages and captions show it.
QString ApplicationTitle();

// The open dialog, offering all files. Empty when cancelled.
QString AskOpenFileName(QWidget* parent);
// The same, choosing any number of files. Empty when cancelled.
QStringList AskOpenFileNames(QWidget* parent);
// The save dialog, proposing proposedName; it asks before replacing a file.
// Empty when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& proposedName);

} // namespace ui
