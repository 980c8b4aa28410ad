/*
 * Hands an item over to other programs: the file manager, the photo library, the clipboard and
 * sharing. It also starts a rename. The item actions read the item's copies fresh from the index
 * through freshLocations rather than from cached locations. They then pick a copy: the first one
 * in the photo library, or one whose file exists as checked by reachableCopy. shareSelection
 * instead uses the file facts already gathered for the selection, so it touches no disk.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/platform/Desktop.h"
#include "Pellmar/platform/PlaceWords.h"

#include <QCoroFuture>
#include <QFileInfo>

#include <algorithm>

namespace {

// The copies of an item as the index has them now; none when they cannot be read.
QCoro::Task<QList<Location>> freshLocations(Library* library, QString itemID)
{
    const AliveGuard alive(library);
    try {
        co_return co_await alive(library->readIndex().run([itemID](Index& index) {
            return Index::locationsOfItem(itemID, index.database());
        }));
    } catch (const DatabaseError&) {
        // An empty list makes each caller act as if the item had no copies: showInPhotos and
        // revealInFinder do nothing, and copyPaths copies nothing.
        co_return QList<Location>();
    }
}

} // namespace

QCoro::Task<> Library::showInPhotos(Item item)
{
    const AliveGuard alive(this);
    const QList<Location> copies = co_await alive(freshLocations(this, item.id));
    // The first copy with an asset ID is used; without one the method ends quietly.
    const auto inPhotos = std::find_if(copies.cbegin(), copies.cend(),
                                       [](const Location& copy) { return !copy.assetID.isEmpty(); });
    if (inPhotos == copies.cend())
        co_return;
    // The photo library is a folder of ours: its original is a file the file manager can select.
    const std::optional<QString> original =
        co_await alive(pools_.run(Priority::userInitiated, [assetID = inPhotos->assetID]() -> std::optional<QString> {
            const std::shared_ptr<PhotoLibrary> photos = sharedPhotoLibrary();
            // An original path exists only when the shared photo library is a PhotosFolderLibrary;
            // any other kind falls through to opening the library itself.
            const auto* folder = dynamic_cast<const PhotosFolderLibrary*>(photos.get());
            const std::optional<OriginalFile> original = folder ? folder->originalFile(assetID) : std::nullopt;
            return original ? std::optional<QString>(original->path) : std::nullopt;
        }));
    if (original) {
        desktop_->reveal(*original);
        co_return;
    }
    // When no original file is found, the library opens as a whole and the message says the item
    // itself could not be shown.
    desktop_->open(defaultPhotosLibraryPath());
    setLastError(QString::fromUtf16(photoLibraryLabel) + QStringLiteral(" opened, but could not show ") + item.filename +
                 u'.');
}

bool Library::canShowInPhotos() const
{
    // The same test that showInPhotos makes before it can find an original to select.
    return dynamic_cast<const PhotosFolderLibrary*>(sharedPhotoLibrary().get()) != nullptr;
}

QCoro::Task<> Library::revealInFinder(Item item)
{
    const AliveGuard alive(this);
    const QList<Location> copies = co_await alive(freshLocations(this, item.id));
    const std::optional<Location> copy = co_await alive(reachableCopy(copies));
    // Only a reachable copy on an online folder source is revealed; otherwise nothing happens.
    if (const std::optional<QString> path = copy && copy->local ? url(*copy) : std::nullopt)
        desktop_->reveal(*path);
}

QCoro::Task<> Library::copyPaths(Item item)
{
    const AliveGuard alive(this);
    const QList<Location> copies = co_await alive(freshLocations(this, item.id));
    const std::optional<Location> copy = co_await alive(reachableCopy(copies));
    std::optional<QString> path = copy && copy->local ? url(*copy) : std::nullopt;
    if (!path) {
        // Where the file would be: the path stays useful while its drive is unplugged.
        const auto fileCopy = std::find_if(copies.cbegin(), copies.cend(),
                                           [](const Location& location) { return location.assetID.isEmpty(); });
        if (fileCopy != copies.cend()) {
            // Unlike url, sourceByID does not check that the source is online, so a path is built
            // for an unplugged drive: root "/media/card" and "DCIM/1.jpg" give
            // "/media/card/DCIM/1.jpg".
            if (const std::optional<Source> source = sourceByID(fileCopy->sourceID))
                path = source->rootPath + u'/' + fileCopy->relativePath;
        }
    }
    if (path)
        desktop_->copyText(*path);
}

void Library::shareSelection(const QString& anchorKey)
{
    // What bestFileURL gives, found when the selection's files were looked at off the GUI thread.
    QList<SharedFile> files;
    for (const Item& item : selectedItems()) {
        // Items whose facts give no shared file are skipped; when none is left, nothing is shared.
        if (const std::optional<SharedFile> file = fileFactsOf(item).sharedFile())
            files.append(*file);
    }
    if (!files.isEmpty())
        share(files, anchorKey);
}

void Library::beginRename(const Item& item, const Location& location)
{
    // The new name starts as the copy's current file name, e.g. relativePath "Trip/IMG_1.jpg"
    // gives "IMG_1.jpg".
    setNewName(QFileInfo(location.relativePath).fileName());
    setRenaming(ItemCopy{item, location});
}
