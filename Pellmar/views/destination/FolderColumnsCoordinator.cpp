/*
 * Keeps the state of a folder-column browser: a root folder, the chosen path of folders under it,
 * a cache of child listings, and the folders whose listings have been asked for but not yet
 * received. update() takes the owner's values and does one of three things: it starts over on a
 * new root or reload number, it re-reads the filtered folder when the filter changes, or it
 * follows a new selection. children() answers from the cache, or asks the FolderLister once and
 * returns nothing. received() stores a listing only if no reset happened since it was asked for,
 * then continues any selection still being followed. pick() applies a click in a column and
 * reports it through onPick, and changed() tells the view to redraw.
 */
#include "Pellmar/views/destination/FolderColumnsCoordinator.h"

#include "Pellmar/library/frame/TaskPools.h"
#include "Pellmar/views/destination/DestinationRules.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Reads a folder's listing with destination::folderListing on the user-initiated pool and hands
// the result to done through whenDone with the given context.
class PoolFolderLister final : public FolderLister {
public:
    explicit PoolFolderLister(TaskPools& pools) : pools_(pools) {}

    void list(const QString& folder, const QStringList& excluded, QObject* context,
              std::function<void(const QStringList&)> done) override
    {
        // A listing read already still arrives on a later turn, not in the middle of the caller's walk.
        auto listing = pools_.run(Priority::userInitiated, [folder, excluded] { return destination::folderListing(folder, excluded); });
        whenDone(listing, context, std::move(done));
    }

private:
    TaskPools& pools_;
};

} // namespace

std::unique_ptr<FolderLister> poolFolderLister(TaskPools& pools)
{
    return std::make_unique<PoolFolderLister>(pools);
}

FolderColumnsCoordinator::FolderColumnsCoordinator(FolderLister& lister, QObject* parent)
    : QObject(parent)
    , lister_(lister)
{
}

// Returns a cached listing at once; otherwise it returns nullopt and asks the lister. asked_ keeps
// a second call for the same folder from starting a duplicate request while the first is pending.
// The callback carries the generation of the moment it was asked, so received() can tell listings
// that belong to an earlier root.
std::optional<QStringList> FolderColumnsCoordinator::children(const QString& folder)
{
    if (const auto it = cache_.constFind(folder); it != cache_.constEnd())
        return *it;
    if (!asked_.value(folder)) {
        asked_.insert(folder, true);
        lister_.list(folder, parent_.excluded, this,
                     [this, generation = generation_, folder](const QStringList& listing) { received(generation, folder, listing); });
    }
    return std::nullopt;
}

// Handles one listing from the lister; it does nothing if generation_ has moved on since the
// listing was asked for.
void FolderColumnsCoordinator::received(quint64 generation, const QString& folder, const QStringList& listing)
{
    if (generation != generation_)
        return;
    // Clearing the pending mark lets a later cache removal (a filter change) ask for this folder
    // again.
    asked_.remove(folder);
    // Only the folder the current filter applies to is cached narrowed; every other folder keeps
    // its full listing.
    const bool filtered = filterParent_ == folder;
    cache_.insert(folder, filtered ? destination::filterFolders(listing, filter_) : listing);
    // A selection that stopped because this listing was missing walks on from where it stopped.
    if (following_)
        followSelection();
    // Newly resolved folders may now be shown as columns, so their listings are asked for too.
    askShown();
    Q_EMIT changed(-1);
}

void FolderColumnsCoordinator::update(const Values& values)
{
    parent_ = values;
    // A new root or reload number throws away the filter, the cache, the pending requests and the
    // path. Bumping generation_ makes answers still on their way be ignored.
    if (root_ != values.root || reload_ != values.reload) {
        root_ = values.root;
        reload_ = values.reload;
        filter_.clear();
        cache_.clear();
        asked_.clear();
        ++generation_;
        selectedPath_.clear();
        following_.reset();
        select(values.selection);
        askShown();
        Q_EMIT changed(-1);
        return;
    }
    // On a filter change, only the filter parent's listing is dropped: the selection, or the root
    // without one. It is then read again, and received() narrows it on arrival.
    if (values.filter != filter_) {
        filter_ = values.filter;
        filterParent_ = values.selection.value_or(*root_);
        cache_.remove(*filterParent_);
        asked_.remove(*filterParent_);
        askShown();
        Q_EMIT changed(-1);
        return;
    }
    // An absent selection, or one equal to the root, leaves the chosen path alone. A selection
    // equal to the path's last folder is already shown, so no walk is repeated.
    if (!values.selection || *values.selection == *root_)
        return;
    if (!selectedPath_.isEmpty() && selectedPath_.last() == *values.selection)
        return;
    select(values.selection);
}

void FolderColumnsCoordinator::select(const std::optional<QString>& target)
{
    // Only folders strictly under the root are followed. For example, with root "/A", the target
    // "/A/B/C" is followed, while "/AB" fails because it lacks the "/A/" prefix.
    if (!root_ || !target || !target->startsWith(*root_ + u'/'))
        return;
    following_ = target;
    followSelection();
}

void FolderColumnsCoordinator::followSelection()
{
    // For example, with root "/A" and target "/A/B/C", the pieces are "B" and "C", and each piece
    // is matched against the file names in its parent's listing.
    const QStringList pieces = following_->mid(root_->size() + 1).split(u'/', Qt::SkipEmptyParts);
    QStringList path;
    QString folder = *root_;
    bool waiting = false;
    for (const QString& piece : pieces) {
        const std::optional<QStringList> listing = children(folder);
        // A listing not yet read halts the walk but keeps following_, so received() can resume it
        // later.
        if (!listing) {
            waiting = true;
            break;
        }
        const auto found = std::find_if(listing->cbegin(), listing->cend(),
                                        [&piece](const QString& child) { return QFileInfo(child).fileName() == piece; });
        // A piece with no matching child ends the walk at the deepest folder matched so far.
        if (found == listing->cend())
            break;
        folder = *found;
        path.append(folder);
    }
    if (!waiting)
        following_.reset();
    // Nothing resolved while waiting: the old path and the view stay as they were until the
    // listing comes.
    if (path.isEmpty() && waiting)
        return;
    if (!path.isEmpty())
        selectedPath_ = path;
    Q_EMIT changed(path.isEmpty() ? -1 : int(path.size()));
}

// column is the depth of the clicked column and row the index within its listing. The path is cut
// to that depth and the clicked child is appended. For example, pick(1, 2) keeps selectedPath_[0]
// and then adds child 2 of that folder. A row of -1 or one out of range only cuts the path.
void FolderColumnsCoordinator::pick(int column, int row)
{
    if (!root_)
        return;
    following_.reset();
    const QList<Column> shown = columns();
    selectedPath_ = selectedPath_.mid(0, column);
    if (row >= 0 && column < shown.size() && shown[column].children && row < shown[column].children->size())
        selectedPath_.append(shown[column].children->at(row));
    askShown();
    Q_EMIT changed(selectedPath_.isEmpty() ? -1 : int(selectedPath_.size()));
    if (onPick)
        onPick(selectedPath_.isEmpty() ? root_ : std::optional(selectedPath_.last()));
}

void FolderColumnsCoordinator::askShown()
{
    if (!root_)
        return;
    children(*root_);
    // Iterates a copy of the path, so a listing that arrives during the loop and changes the path
    // does not disturb the iteration.
    for (const QString& folder : QStringList(selectedPath_))
        children(folder);
}

// Builds one column for the root and one for each folder on the path. A column's selected row is
// the position of the next path folder in its listing. It stays -1 for the last column, for a
// listing not read yet, or when the folder is missing from a filtered listing.
QList<FolderColumnsCoordinator::Column> FolderColumnsCoordinator::columns() const
{
    QList<Column> shown;
    if (!root_)
        return shown;
    // Looking at a column asks for its listing when it has not been read.
    auto* self = const_cast<FolderColumnsCoordinator*>(this);
    QStringList folders{*root_};
    folders += selectedPath_;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        Column column{folders[i], self->children(folders[i]), -1};
        if (i + 1 < folders.size() && column.children)
            column.selected = int(column.children->indexOf(folders[i + 1]));
        shown.append(column);
    }
    return shown;
}
