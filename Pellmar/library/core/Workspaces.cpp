/*
 * Library methods that switch, create, copy, remove and reorder workspaces. Each public method
 * checks its input on the calling thread and then starts a coroutine with Tasks::start. That
 * coroutine does its database work inside one index().run call, and the same call reads the
 * workspace list back afterwards. setWorkspaces replaces the list only when that call succeeds; a
 * DatabaseError becomes the last error instead. AliveGuard wraps every await, so the coroutine
 * does not go on with a Library that is gone.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"

#include <QUuid>

#include <algorithm>

void Library::setWorkspace(const QString& id)
{
    // Choosing the workspace already shown does nothing, and an id that matches no known workspace
    // is ignored.
    if (id == workspaceID_)
        return;
    if (std::none_of(workspaces_.cbegin(), workspaces_.cend(), [&id](const Workspace& w) { return w.id == id; }))
        return;
    // The current query is remembered before it is cleared. Then the filter, the shown id and the
    // stored default change, and the selection is dropped before the pins and favorites load
    // asynchronously.
    rememberQuery();
    setQuery(QString());
    setKindFilter(std::nullopt);
    setWorkspaceID(id);
    defaults_->set(QStringLiteral("workspace"), id);
    select(std::nullopt);
    Tasks::start(loadWorkspace(id));
}

QCoro::Task<> Library::loadWorkspace(QString id)
{
    const AliveGuard alive(this);
    // Unreadable pins or favorites show as none; the workspace is still shown.
    QStringList pins;
    try {
        pins = co_await alive(index().run([id](Index& index) { return index.pins(id); }));
    } catch (const DatabaseError&) {
    }
    setPinned(pins);
    QSet<QString> favoriteIDs;
    try {
        favoriteIDs = co_await alive(index().run([id](Index& index) { return index.favoriteIDs(id); }));
    } catch (const DatabaseError&) {
    }
    setFavorites(favoriteIDs);
    showPosition(std::nullopt, QString(), std::nullopt);
}

Workspace Library::newWorkspace() const
{
    Workspace workspace;
    // The id is a fresh UUID in upper case, without braces.
    workspace.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    workspace.symbol = QStringLiteral("camera");
    workspace.tint = QStringLiteral("blue");
    // The new position is one past the largest existing one, so positions 1 and 3 give 4. With no
    // workspaces it is 1.
    workspace.position = workspaces_.isEmpty()
        ? 1
        : std::max_element(workspaces_.cbegin(), workspaces_.cend(), [](const Workspace& a, const Workspace& b) {
              return a.position < b.position;
          })->position + 1;
    // Every current source becomes a member, keyed as its id followed by '|'.
    for (const Source& source : sources_)
        workspace.members.insert(source.id + u'|');
    return workspace;
}

void Library::duplicateWorkspace(const Workspace& workspace)
{
    Workspace copy = newWorkspace();
    // A workspace named "Trips" gets a copy named "Trips Copy"; its symbol and tint are carried
    // over too.
    copy.name = workspace.name + QStringLiteral(" Copy");
    copy.symbol = workspace.symbol;
    copy.tint = workspace.tint;
    // The built-in workspace stores no members: its copy holds every source there is now.
    if (workspace.id != Index::everythingWorkspaceID)
        copy.members = workspace.members;
    Tasks::start(createWorkspace(copy, workspace));
}

QCoro::Task<> Library::createWorkspace(Workspace copy, Workspace copied)
{
    const AliveGuard alive(this);
    try {
        // Saving the copy, copying the pins and reading the list back happen in one index call. A
        // failure part way leaves the list shown as it was.
        setWorkspaces(co_await alive(index().run([copy, copiedID = copied.id](Index& index) {
            index.saveWorkspace(copy);
            // The pins are read under the copied workspace's id and saved under the new one.
            index.savePins(index.pins(copiedID), copy.id);
            return index.workspaces();
        })));
    } catch (const DatabaseError& error) {
        setLastError(error.description());
    }
}

QCoro::Task<> Library::saveWorkspace(Workspace workspace)
{
    const AliveGuard alive(this);
    try {
        setWorkspaces(co_await alive(index().run([workspace](Index& index) {
            index.saveWorkspace(workspace);
            return index.workspaces();
        })));
    } catch (const DatabaseError& error) {
        setLastError(error.description());
    }
    // The shown workspace's members may have changed.
    if (workspace.id == workspaceID_)
        co_await alive(search());
}

void Library::removeWorkspace(const Workspace& workspace)
{
    // The built-in workspace can never be removed.
    if (workspace.id == Index::everythingWorkspaceID)
        return;
    // The shown workspace is left first, so the view switches to the built-in one before the
    // delete is even queued.
    if (workspace.id == workspaceID_)
        setWorkspace(Index::everythingWorkspaceID);
    Tasks::start(deleteWorkspace(workspace.id));
}

QCoro::Task<> Library::deleteWorkspace(QString id)
{
    const AliveGuard alive(this);
    try {
        setWorkspaces(co_await alive(index().run([id](Index& index) {
            index.deleteWorkspace(id);
            return index.workspaces();
        })));
    } catch (const DatabaseError& error) {
        setLastError(error.description());
    }
}

void Library::moveWorkspace(const Workspace& workspace, int offset)
{
    // The lookup uses Workspace equality; a workspace not in the list is ignored.
    const qsizetype from = workspaces_.indexOf(workspace);
    if (from < 0)
        return;
    // An offset of -1 on the first entry gives -1, and +1 on the last gives the size; both leave
    // the order as it is.
    const qsizetype to = from + offset;
    if (to < 0 || to >= workspaces_.size())
        return;
    QList<Workspace> reordered = workspaces_;
    // With [A(0), B(1), C(2)], moving C by -1 gives [A, C, B]. The save then writes C at 1 and B
    // at 2.
    reordered.swapItemsAt(from, to);
    Tasks::start(saveWorkspaceOrder(reordered));
}

QCoro::Task<> Library::saveWorkspaceOrder(QList<Workspace> list)
{
    const AliveGuard alive(this);
    try {
        setWorkspaces(co_await alive(index().run([list](Index& index) {
            // Positions become 0, 1, 2, … in list order; only the ones that differ are written,
            // and a failed write leaves the entries after it as they were.
            for (qsizetype position = 0; position < list.size(); ++position) {
                if (list[position].position == position)
                    continue;
                Workspace moved = list[position];
                moved.position = position;
                index.saveWorkspace(moved);
            }
            return index.workspaces();
        })));
    } catch (const DatabaseError& error) {
        setLastError(error.description());
    }
}
