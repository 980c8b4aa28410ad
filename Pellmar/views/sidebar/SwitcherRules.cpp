/*
 * Pure functions that turn the workspace list and the switcher's width into button looks, context
 * menus and the set of buttons that show, for WorkspaceSwitcher to apply.
 */
#include "Pellmar/views/sidebar/SwitcherRules.h"

#include "Pellmar/index/Index.h"

#include <algorithm>

QList<WorkspaceButtonLook> workspaceButtons(const QList<Workspace>& workspaces, const QString& currentID)
{
    QList<WorkspaceButtonLook> buttons;
    for (const Workspace& workspace : workspaces)
        buttons.append({workspace.id, workspace.symbol, workspace.name, workspace.tint, workspace.id == currentID});
    return buttons;
}

QList<WorkspaceMenuEntry> workspaceMenu(const Workspace& workspace)
{
    QList<WorkspaceMenuEntry> entries{{QStringLiteral("Edit…"), WorkspaceCommand::edit, false},
                                      {QStringLiteral("Duplicate"), WorkspaceCommand::duplicate, false}};
    // The workspace with the everything ID gets no Delete entry.
    if (workspace.id != Index::everythingWorkspaceID)
        entries.append({QStringLiteral("Delete…"), WorkspaceCommand::remove, true});
    return entries;
}

QList<WorkspaceMenuEntry> overflowWorkspaceMenu(const Workspace& workspace, bool current)
{
    QList<WorkspaceMenuEntry> entries = workspaceMenu(workspace);
    if (!current) {
        // The separator goes onto Edit, which becomes the second entry once the switch entry is
        // prepended.
        entries.first().separatorBefore = true;
        entries.prepend({QStringLiteral("Switch to This Workspace"), WorkspaceCommand::switchTo, false});
    }
    return entries;
}

bool clickSwitches(const QString& clickedID, const QString& currentID)
{
    return clickedID != currentID;
}

int shownWorkspaceButtons(int count, int width, const SwitcherMetrics& metrics)
{
    // The width of a row of `buttons` buttons of any kind.
    const auto room = [&](int buttons) {
        // For n buttons: a margin at each end, n sides and n - 1 gaps; with the defaults that is
        // 18 + 32n, for example 114 for 3, and 24 for none.
        return 2 * metrics.margin + buttons * metrics.side + std::max(buttons - 1, 0) * metrics.spacing;
    };
    if (room(count + 1) <= width)
        return count;
    int shown = 0;
    // Otherwise buttons are added while one more still fits beside the overflow and plus buttons.
    // With the defaults, 5 workspaces at width 200: room(6) = 210 fails the first test, and the
    // loop stops at 3 because room(6) again exceeds 200.
    while (shown < count && room(shown + 3) <= width)
        ++shown;
    return shown;
}

QList<bool> workspaceButtonsShown(int count, int shown, int currentIndex)
{
    QList<bool> visible(count, false);
    for (int i = 0; i < std::min(shown, count); ++i)
        visible[i] = true;
    // The current workspace takes the last shown place when it falls beyond it: count 5, shown 3
    // and current 4 give true, true, false, false, true. With shown 0 no button shows.
    if (shown > 0 && currentIndex >= shown && currentIndex < count) {
        visible[shown - 1] = false;
        visible[currentIndex] = true;
    }
    return visible;
}
