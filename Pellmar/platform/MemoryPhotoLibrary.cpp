/*
 * Keeps a photo library in memory: collections and assets added by its setters, scripted failures
 * and an authorization answer, all behind one mutex that every query also takes. Collections form
 * a tree through the parent identifier, an empty parent being the top level, and albums hold
 * member asset identifiers in the order added. performChanges runs a caller's block to fill a
 * PhotoLibraryChanges, applies it all or nothing, finishes a future at once and then tells the
 * registered observers. Data is handed out in fixed chunks outside the lock, so receivers may call
 * back into the library.
 */
#include "Pellmar/platform/MemoryPhotoLibrary.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPromise>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Chunks of this size reach a data request's receiver, as a library streaming a file would send them.
constexpr qsizetype dataChunkSize = 16384;

} // namespace

// Entries are appended without checking for an existing identifier, so adding one twice lists it
// twice.
void MemoryPhotoLibrary::addFolder(const QString& identifier, const std::optional<QString>& title, const QString& parent)
{
    QMutexLocker lock(&mutex_);
    collections_.append({PhotoCollection{identifier, title, true, PhotoCollection::folderType,
                                         PhotoCollection::regularFolderSubtype},
                         parent, {}});
}

void MemoryPhotoLibrary::addAlbum(const QString& identifier, const std::optional<QString>& title, const QString& parent,
                                  qint64 type, qint64 subtype)
{
    QMutexLocker lock(&mutex_);
    collections_.append({PhotoCollection{identifier, title, false, type, subtype}, parent, {}});
}

// A repeated identifier replaces the whole stored entry, dropping any data failure or video file
// set for it, but keeps its first place in the asset order.
void MemoryPhotoLibrary::addAsset(const PhotoAsset& asset, const QList<Resource>& resources, const QImage& rendering)
{
    QMutexLocker lock(&mutex_);
    if (!assets_.contains(asset.localIdentifier))
        assetOrder_.append(asset.localIdentifier);
    assets_.insert(asset.localIdentifier, StoredAsset{asset, resources, rendering, {}, {}});
}

// Only albums take members; asset identifiers are not checked here, and fetchAssets drops unknown
// ones when it reads the album. Duplicates are skipped.
void MemoryPhotoLibrary::addToAlbum(const QString& albumIdentifier, const QStringList& assetIdentifiers)
{
    QMutexLocker lock(&mutex_);
    for (StoredCollection& stored : collections_)
        if (stored.collection.localIdentifier == albumIdentifier && !stored.collection.isFolder)
            for (const QString& asset : assetIdentifiers)
                if (!stored.members.contains(asset))
                    stored.members.append(asset);
}

// Collections whose parent was the removed one keep that parent, so they no longer appear
// anywhere: fetchCollections finds no such folder.
void MemoryPhotoLibrary::removeCollection(const QString& identifier)
{
    QMutexLocker lock(&mutex_);
    collections_.removeIf([&](const StoredCollection& stored) { return stored.collection.localIdentifier == identifier; });
}

void MemoryPhotoLibrary::setAuthorizationStatus(PhotoAuthorizationStatus status)
{
    QMutexLocker lock(&mutex_);
    status_ = status;
}

// requestAuthorization uses this answer only while the status is still notDetermined.
void MemoryPhotoLibrary::setAnswerToRequest(PhotoAuthorizationStatus status)
{
    QMutexLocker lock(&mutex_);
    answerToRequest_ = status;
}

void MemoryPhotoLibrary::setReadable(bool readable)
{
    QMutexLocker lock(&mutex_);
    readable_ = readable;
}

void MemoryPhotoLibrary::failNextChange(const PhotoLibraryError& error)
{
    QMutexLocker lock(&mutex_);
    nextChangeError_ = error;
}

// Ignored for an unknown identifier; once set, every later data request for that asset fails with
// it.
void MemoryPhotoLibrary::failDataRequests(const QString& assetIdentifier, const PhotoLibraryError& error)
{
    QMutexLocker lock(&mutex_);
    if (assets_.contains(assetIdentifier))
        assets_[assetIdentifier].dataError = error;
}

// Notifies the observers without any change made, and without taking the mutex.
void MemoryPhotoLibrary::raiseChangeNotice()
{
    observers_.notify();
}

void MemoryPhotoLibrary::setVideoFile(const QString& assetIdentifier, const QString& path)
{
    QMutexLocker lock(&mutex_);
    if (assets_.contains(assetIdentifier))
        assets_[assetIdentifier].videoFile = path;
}

PhotoAuthorizationStatus MemoryPhotoLibrary::authorizationStatus() const
{
    QMutexLocker lock(&mutex_);
    return status_;
}

// Once decided, the status stays, so later calls answer with it. The callback runs synchronously
// after the lock is released, so it may query the library.
void MemoryPhotoLibrary::requestAuthorization(std::function<void(PhotoAuthorizationStatus)> answered)
{
    PhotoAuthorizationStatus status;
    {
        QMutexLocker lock(&mutex_);
        if (status_ == PhotoAuthorizationStatus::notDetermined)
            status_ = answerToRequest_;
        status = status_;
    }
    answered(status);
}

bool MemoryPhotoLibrary::isReadable() const
{
    QMutexLocker lock(&mutex_);
    return readable_;
}

// Caller holds mutex_. Collections come in the order they were added.
QList<PhotoCollection> MemoryPhotoLibrary::collectionsIn(const QString& parent) const
{
    QList<PhotoCollection> found;
    for (const StoredCollection& stored : collections_)
        if (stored.parent == parent)
            found.append(stored.collection);
    return found;
}

QList<PhotoCollection> MemoryPhotoLibrary::fetchTopLevelUserCollections() const
{
    QMutexLocker lock(&mutex_);
    return collectionsIn({});
}

// An unknown identifier, or an album's, gives an empty list even when collections were added with
// it as their parent.
QList<PhotoCollection> MemoryPhotoLibrary::fetchCollections(const QString& folderIdentifier) const
{
    QMutexLocker lock(&mutex_);
    const bool isFolder = std::ranges::any_of(collections_, [&](const StoredCollection& stored) {
        return stored.collection.isFolder && stored.collection.localIdentifier == folderIdentifier;
    });
    return isFolder ? collectionsIn(folderIdentifier) : QList<PhotoCollection>();
}

// Results follow the order of `identifiers`, not the stored order; unknown identifiers are skipped
// and a repeated one appears again.
QList<PhotoCollection> MemoryPhotoLibrary::collectionsWith(const QStringList& identifiers, bool folders) const
{
    QMutexLocker lock(&mutex_);
    QList<PhotoCollection> found;
    for (const QString& identifier : identifiers)
        for (const StoredCollection& stored : collections_)
            if (stored.collection.localIdentifier == identifier && stored.collection.isFolder == folders)
                found.append(stored.collection);
    return found;
}

QList<PhotoCollection> MemoryPhotoLibrary::fetchAlbums(const QStringList& identifiers) const
{
    return collectionsWith(identifiers, false);
}

QList<PhotoCollection> MemoryPhotoLibrary::fetchFolders(const QStringList& identifiers) const
{
    return collectionsWith(identifiers, true);
}

// Caller holds mutex_ and passes only identifiers present in assets_. An empty mediaTypes admits
// every type. With oldestFirst, the stable sort keeps input order among equal dates: creation
// dates 5, 3, 5 give 3, then the first 5, then the second.
QList<PhotoAsset> MemoryPhotoLibrary::ordered(const QStringList& identifiers, const PhotoAssetFetchOptions& options) const
{
    QList<PhotoAsset> found;
    for (const QString& identifier : identifiers) {
        const PhotoAsset& asset = assets_[identifier].asset;
        if (options.mediaTypes.isEmpty() || options.mediaTypes.contains(asset.mediaType))
            found.append(asset);
    }
    if (options.oldestFirst)
        std::ranges::stable_sort(found, {}, [](const PhotoAsset& asset) { return asset.creationDate; });
    return found;
}

// assetOrder_ gives the order in which assets were first added.
QList<PhotoAsset> MemoryPhotoLibrary::fetchAssets(const PhotoAssetFetchOptions& options) const
{
    QMutexLocker lock(&mutex_);
    return ordered(assetOrder_, options);
}

// Only the first album with that identifier is read; its members come in the order added.
QList<PhotoAsset> MemoryPhotoLibrary::fetchAssets(const QString& albumIdentifier, const PhotoAssetFetchOptions& options) const
{
    QMutexLocker lock(&mutex_);
    for (const StoredCollection& stored : collections_)
        if (stored.collection.localIdentifier == albumIdentifier && !stored.collection.isFolder) {
            QStringList members = stored.members;
            members.removeIf([&](const QString& member) { return !assets_.contains(member); });
            return ordered(members, options);
        }
    return {};
}

// Duplicates in `identifiers` are kept; default options keep their order and every media type.
QList<PhotoAsset> MemoryPhotoLibrary::fetchAssets(const QStringList& identifiers) const
{
    QMutexLocker lock(&mutex_);
    QStringList known = identifiers;
    known.removeIf([&](const QString& identifier) { return !assets_.contains(identifier); });
    return ordered(known, {});
}

// Each resource's index is its position in the stored list, which requestData uses to find it
// again.
QList<PhotoAssetResource> MemoryPhotoLibrary::resources(const QString& assetIdentifier) const
{
    QMutexLocker lock(&mutex_);
    QList<PhotoAssetResource> found;
    const auto stored = assets_.constFind(assetIdentifier);
    if (stored == assets_.cend())
        return found;
    for (qsizetype index = 0; index < stored->resources.size(); ++index) {
        const Resource& resource = stored->resources[index];
        found.append({assetIdentifier, index, resource.type, resource.uniformTypeIdentifier, resource.originalFilename,
                      resource.fileSize});
    }
    return found;
}

// The checks run in order: an unknown asset or out-of-range index, then a scripted failure, then
// data not on this device.
void MemoryPhotoLibrary::requestData(const PhotoAssetResource& resource,
                                     const std::function<bool(const QByteArray& chunk)>& receive) const
{
    QByteArray data;
    {
        QMutexLocker lock(&mutex_);
        const auto stored = assets_.constFind(resource.assetLocalIdentifier);
        if (stored == assets_.cend() || resource.index < 0 || resource.index >= stored->resources.size())
            throw PhotoLibraryError(PhotoLibraryError::Code::notFound, QStringLiteral("The resource is not in the library."));
        if (stored->dataError)
            throw *stored->dataError;
        const Resource& held = stored->resources[resource.index];
        if (!held.onThisDevice)
            throw PhotoLibraryError(PhotoLibraryError::Code::networkAccessRequired,
                                    QStringLiteral("The data is not on this computer."));
        // The data is copied under the lock so that the chunks can be delivered after it is
        // released.
        data = held.data;
    }
    // 40000 bytes arrive as 16384, 16384 and 7232; empty data never calls the receiver, and a
    // false return stops delivery.
    for (qsizetype offset = 0; offset < data.size(); offset += dataChunkSize)
        if (!receive(data.mid(offset, dataChunkSize)))
            return;
}

// The delivery mode is ignored. The rendering is scaled to fit a side by side square: 400x200 with
// side 100 gives 100x50.
std::optional<QImage> MemoryPhotoLibrary::requestImage(const QString& assetIdentifier, PhotoImageDeliveryMode,
                                                       int side) const
{
    QMutexLocker lock(&mutex_);
    const auto stored = assets_.constFind(assetIdentifier);
    if (stored == assets_.cend() || stored->rendering.isNull())
        return std::nullopt;
    return stored->rendering.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
}

// The file is stat-ed on each request, so a file gone since setVideoFile gives nothing; device and
// inode identify the file found.
std::optional<PhotoLocalFile> MemoryPhotoLibrary::requestVideoFile(const QString& assetIdentifier) const
{
    QMutexLocker lock(&mutex_);
    const auto stored = assets_.constFind(assetIdentifier);
    struct stat status {};
    if (stored == assets_.cend() || stored->videoFile.isEmpty()
        || ::stat(QFile::encodeName(stored->videoFile).constData(), &status) != 0)
        return std::nullopt;
    return PhotoLocalFile{stored->videoFile, quint64(status.st_dev), quint64(status.st_ino)};
}

// Everything runs synchronously, so the returned future is already finished, holding the exception
// if the block or apply threw. Observers hear only of a change that succeeded, after the future is
// finished.
QFuture<void> MemoryPhotoLibrary::performChanges(std::function<void(PhotoLibraryChanges&)> block)
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    try {
        PhotoLibraryChanges changes;
        block(changes);
        apply(changes);
    } catch (...) {
        promise.setException(std::current_exception());
        promise.finish();
        return future;
    }
    promise.finish();
    observers_.notify();
    return future;
}

// Imported files are read before the lock is taken. An unreadable file throws before the scripted
// failure is looked at, so that failure stays pending for the next change.
void MemoryPhotoLibrary::apply(const PhotoLibraryChanges& changes)
{
    // Everything that can fail happens before the first change: the failure leaves no trace.
    QHash<QString, QByteArray> imported;
    for (const auto& request : changes.requests())
        if (const auto* create = std::get_if<PhotoLibraryChanges::CreateAsset>(&request)) {
            QFile file(create->filePath);
            if (!file.open(QIODevice::ReadOnly))
                throw PhotoLibraryError(PhotoLibraryError::Code::fileUnreadable,
                                        QStringLiteral("The file %1 could not be read.").arg(create->filePath));
            imported.insert(create->localIdentifier, file.readAll());
        }

    QMutexLocker lock(&mutex_);
    // The scripted failure is one-shot: it is cleared before being thrown, so the following change
    // goes through.
    if (nextChangeError_) {
        const PhotoLibraryError error = *nextChangeError_;
        nextChangeError_.reset();
        throw error;
    }
    for (const auto& request : changes.requests()) {
        if (const auto* album = std::get_if<PhotoLibraryChanges::CreateAlbum>(&request)) {
            // New albums go to the top level with no members; the collection's other fields keep
            // their defaults.
            collections_.append({PhotoCollection{album->localIdentifier, album->title}, {}, {}});
        } else if (const auto* create = std::get_if<PhotoLibraryChanges::CreateAsset>(&request)) {
            // Present for every created asset, as the first loop read each file or threw.
            const QByteArray& data = imported[create->localIdentifier];
            const bool isVideo = create->resourceType == PhotoResourceType::video;
            PhotoAsset asset;
            asset.localIdentifier = create->localIdentifier;
            asset.mediaType = isVideo ? PhotoMediaType::video : PhotoMediaType::image;
            // Dates are seconds as doubles: 1500 ms becomes 1.5.
            asset.creationDate = QFileInfo(create->filePath).lastModified().toMSecsSinceEpoch() / 1000.0;
            asset.modificationDate = QDateTime::currentMSecsSinceEpoch() / 1000.0;
            assetOrder_.append(asset.localIdentifier);
            assets_.insert(asset.localIdentifier,
                           StoredAsset{asset, {Resource{create->resourceType, {}, create->originalFilename, data.size(), data}},
                                       {}, {}, {}});
        } else if (const auto* add = std::get_if<PhotoLibraryChanges::AddAssets>(&request)) {
            // Requests apply in order, so assets created earlier in the same changes can be added.
            // Unlike addToAlbum, unknown assets are skipped here, and only collections that
            // canAddAssets take them.
            for (StoredCollection& stored : collections_)
                if (stored.collection.localIdentifier == add->albumIdentifier && stored.collection.canAddAssets())
                    for (const QString& asset : add->assetIdentifiers)
                        if (assets_.contains(asset) && !stored.members.contains(asset))
                            stored.members.append(asset);
        } else if (const auto* favorite = std::get_if<PhotoLibraryChanges::SetFavorite>(&request)) {
            // Unknown assets are ignored; a change of the flag also bumps the modification date.
            if (assets_.contains(favorite->assetIdentifier)) {
                PhotoAsset& asset = assets_[favorite->assetIdentifier].asset;
                asset.favorite = favorite->favorite;
                asset.modificationDate = QDateTime::currentMSecsSinceEpoch() / 1000.0;
            }
        }
    }
}

// Observers are held weakly and added without taking mutex_.
void MemoryPhotoLibrary::registerChangeObserver(std::weak_ptr<PhotoLibraryChangeObserver> observer)
{
    observers_.add(std::move(observer));
}
