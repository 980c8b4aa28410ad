/*
 * Keeps each item's favorite star in one of two sets. Items whose every copy lives in the photo
 * library use photoFavorites_, and all others use favorites_. For an ordinary item, flipFavorite
 * changes the set at once and then writes the index in the background. For a photo library item,
 * the set changes only after both the photo library and the index have accepted the change. Every
 * ordinary flip, and every photo flip that succeeds, ends by recounting favorites, which reruns
 * the search when the favorites-only list is shown.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosWriting.h"
#include "Pellmar/platform/PlaceWords.h"

void Library::setFavorites(bool on, const QList<Item>& items)
{
    // Only items whose star differs from `on` are flipped, so starring an already starred item
    // writes nothing.
    for (const Item& item : items) {
        const bool current =
            photosAssetIDs(item) ? photoFavorites_.contains(item.id) : favorites_.contains(item.id);
        if (current != on)
            flipFavorite(item);
    }
}

void Library::flipFavorite(const Item& item)
{
    if (const std::optional<QStringList> assetIDs = photosAssetIDs(item)) {
        // The star of a photo library item changes only once the library has taken the change.
        Tasks::start(togglePhotosFavorite(*assetIDs, !photoFavorites_.contains(item.id), item));
        return;
    }
    const bool was = favorites_.contains(item.id);
    QSet<QString> changed = favorites_;
    if (was)
        changed.remove(item.id);
    else
        changed.insert(item.id);
    // The star shows before the index write; if that write fails, the error is reported and the
    // star keeps its new state.
    setFavorites(changed);
    Tasks::start(toggleFavorite(item, !was));
}

QCoro::Task<> Library::togglePhotosFavorite(QStringList assetIDs, bool on, Item item)
{
    const AliveGuard alive(this);
    try {
        // The index is written only after the photo library has accepted the change. If either
        // step throws, photoFavorites_ is left as it was and no recount runs.
        co_await alive(setPhotosFavorite(*sharedPhotoLibrary(), assetIDs, on));
        co_await alive(index().run([id = item.id, on](Index& index) { index.setPhotoFavorite(id, on); }));
    } catch (const std::exception& error) {
        setLastError(QString::fromUtf16(photoLibraryLabel) + QStringLiteral(" did not change the favorite for ") +
                     item.filename + QStringLiteral(". ") + QString::fromUtf8(error.what()));
        co_return;
    }
    QSet<QString> changed = photoFavorites_;
    if (on)
        changed.insert(item.id);
    else
        changed.remove(item.id);
    setPhotoFavorites(changed);
    co_await alive(recountFavorites());
}

QCoro::Task<> Library::toggleFavorite(Item item, bool on)
{
    const AliveGuard alive(this);
    try {
        co_await alive(index().run([id = item.id, on, workspace = workspaceID_](Index& index) {
            index.setFavorite(id, on, workspace);
        }));
    } catch (const DatabaseError& error) {
        // The star keeps its new state until favorites are read again.
        setLastError(error.description());
    }
    co_await alive(recountFavorites());
}

QCoro::Task<> Library::reloadFavorites()
{
    const AliveGuard alive(this);
    const QString workspace = workspaceID_;
    const QSet<QString> before = favorites_;
    try {
        const QSet<QString> stored =
            co_await alive(index().run([workspace](Index& index) { return index.favoriteIDs(workspace); }));
        // The read is dropped if the workspace changed or a flip altered favorites_ while it ran,
        // since the stored set would then undo that newer state.
        if (workspaceID_ == workspace && favorites_ == before)
            setFavorites(stored);
    } catch (const DatabaseError&) {
        // The stars stay as they are until favorites are read again.
    }
}

QCoro::Task<> Library::recountFavorites()
{
    const AliveGuard alive(this);
    try {
        const qint64 count = co_await alive(
            readIndex().run([workspace = workspaceID_, members = workspaceMembers()](Index& index) {
                return index.countFavorites(workspace, members);
            }));
        // On a read error the old count stays shown.
        setFavoriteCount(count);
    } catch (const DatabaseError&) {
    }
    if (favoritesOnly_)
        co_await alive(search());
}
