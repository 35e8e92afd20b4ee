// The viewer's commands as actions: one a row of the command table, with its
// keys, menu text and prompt, running the command on the viewer. The frame
// puts them into its View menu and toolbar; their keys work anywhere in the
// viewer's window.
#pragma once

#include "base/ViewerKeys.h"

#include <QList>

class QAction;

namespace ui {

class ViewerView;

// The command number of a row of the table.
int viewerCommandId(base::ViewerCommand command);

// Runs the command on the viewer, as its keys and menu item do.
void runViewerCommand(ViewerView& viewer, base::ViewerCommand command);

// The actions of the whole table, in its order, children of the viewer and
// added to it (so their keys work wherever the focus is in its window).
QList<QAction*> createViewerActions(ViewerView& viewer);

} // namespace ui
