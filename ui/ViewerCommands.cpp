/*
 * Joins the command table to the viewer: each row becomes an action, and triggering an action
 * lands in one switch that calls the viewer. No state is kept here; the zoom steps and the font
 * page toggle read the viewer's present value first.
 */
#include "ViewerCommands.h"

#include "CommandIds.h"
#include "ViewerView.h"

#include <QAction>
#include <QKeySequence>

namespace ui {

int viewerCommandId(base::ViewerCommand command)
{
    // The enumerator's value is the offset from ID_VIEWER_FIRST, so reordering the enum renumbers
    // the commands.
    return ID_VIEWER_FIRST + int(command);
}

void runViewerCommand(ViewerView& viewer, base::ViewerCommand command)
{
    using base::ViewerCommand;
    // No default: a command without a case does nothing.
    switch (command) {
    case ViewerCommand::Next:
        viewer.step(&ViewerDocument::next);
        break;
    case ViewerCommand::Previous:
        viewer.step(&ViewerDocument::previous);
        break;
    case ViewerCommand::First:
        viewer.step(&ViewerDocument::first);
        break;
    case ViewerCommand::Last:
        viewer.step(&ViewerDocument::last);
        break;
    case ViewerCommand::ZoomIn:
        viewer.setZoom(viewer.zoom() + 1);
        break;
    case ViewerCommand::ZoomOut:
        // Counted from the current zoom, so at 3 this asks for 2; no range is applied here.
        viewer.setZoom(viewer.zoom() - 1);
        break;
    case ViewerCommand::ActualSize:
        viewer.setZoom(1);
        break;
    case ViewerCommand::ColourKey:
        viewer.toggleColourKey();
        break;
    case ViewerCommand::FontPage:
        viewer.setFontPage(!viewer.isFontPage());
        break;
    case ViewerCommand::SafeAreas:
        viewer.cycleSafeAreas();
        break;
    case ViewerCommand::PixelAspect:
        viewer.cyclePixelAspect();
        break;
    case ViewerCommand::SaveScreen:
        viewer.saveScreen();
        break;
    case ViewerCommand::Help:
        viewer.showHelp();
        break;
    }
}

QList<QAction*> createViewerActions(ViewerView& viewer)
{
    QList<QAction*> actions;
    for (const base::ViewerCommandRow& row : base::kViewerCommands) {
        auto* action = new QAction(QString::fromLatin1(row.menuText), &viewer);
        const int id = viewerCommandId(row.command);
        action->setObjectName(QString::number(id));
        action->setData(id);
        const QString prompt = QString::fromLatin1(row.prompt);
        // The prompt is split at its newline: "A\nB" gives status text A and tooltip B. Without a
        // newline the second part is empty, and Qt uses the action's text as the tooltip.
        action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
        action->setToolTip(prompt.section(QLatin1Char('\n'), 1, 1));
        QList<QKeySequence> keys;
        // Null key slots are skipped; the first key kept is the primary shortcut.
        for (const char* key : row.keys)
            if (key)
                keys.append(QKeySequence(QString::fromLatin1(key), QKeySequence::PortableText));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setIconVisibleInMenu(false);
        const base::ViewerCommand command = row.command;
        // With the viewer as context, Qt drops the connection when the viewer goes, so the
        // captured reference is not used after that.
        QObject::connect(action, &QAction::triggered, &viewer, [&viewer, command] { runViewerCommand(viewer, command); });
        viewer.addAction(action);
        actions.append(action);
    }
    return actions;
}

} // namespace ui
