#include "Pellmar/media/PhotosIndexing.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Hashing.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ContentKeys.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/SearchDate.h"
#include "Pellmar/media/SearchText.h"
#include "Pellmar/media/Thumbnails.h"

#include <QDir>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <optional>

namespace {

// The resource that holds the asset's photo or video: the first of either type, else the first
// resource of any type; nothing when the asset has none.
std::optional<PhotoAssetResource> primaryResource(const PhotoLibrary& library, const QString& assetID)
{
    const QList<PhotoAssetResource> resources = library.resources(assetID);
    for (const PhotoAssetResource& resource : resources)
        if (resource.type == PhotoResourceType::photo || resource.type == PhotoResourceType::video)
            return resource;
    if (resources.isEmpty())
        return std::nullopt;
    return resources.first();
}

// At least the first `count` bytes of the resource (the whole file when it is shorter; possibly
// more, up to the end of the chunk that reached the count), or nothing when its data is not on
// this computer. Stops the request as soon as enough has arrived; other failures are thrown.
std::optional<QByteArray> head(const PhotoLibrary& library, const PhotoAssetResource& resource, qint64 count)
{
    QByteArray received;
    try {
        library.requestData(resource, [&](const QByteArray& chunk) {
            received.append(chunk);
            return received.size() < count;
        });
    } catch (const PhotoLibraryError& error) {
        if (error.code() == PhotoLibraryError::Code::networkAccessRequired)
            return std::nullopt;
        throw;
    }
    return received;
}

// The digest of the resource's last 64 KiB, as tailHash gives it for a file. The library hands out
// data from the start only, so the whole resource is read. Nothing when its data is not on this
// computer; other failures are thrown.
std::optional<QString> resourceTail(const PhotoLibrary& library, const PhotoAssetResource& resource)
{
    QByteArray tail;
    try {
        library.requestData(resource, [&](const QByteArray& chunk) {
            tail.append(chunk);
            if (tail.size() > quickHashPrefixLength)
                tail.remove(0, tail.size() - quickHashPrefixLength);
            return true;
        });
    } catch (const PhotoLibraryError& error) {
        if (error.code() == PhotoLibraryError::Code::networkAccessRequired)
            return std::nullopt;
        throw;
    }
    return sha256Text(tail);
}

// The words a search finds the item by: its name, the album path of this copy, the source, the
// favorite mark, camera, lens, kind and capture date, leaving out the empty ones.
QString searchText(const Item& item, const QString& relativePath, const Source& source, bool favorite)
{
    QStringList words{item.filename,
                      folderWords(relativePath),
                      source.name,
                      favorite ? QStringLiteral("Favorite") : QString(),
                      item.camera,
                      item.lens,
                      kindWord(item.kind),
                      item.capturedAt ? searchDateFormatter().string(*item.capturedAt) : QString()};
    words.removeAll(QString());
    return words.join(u' ');
}

Item newItem(const QString& key, const PhotoAsset& asset, const QString& filename,
             const std::optional<QByteArray>& headBytes)
{
    const bool video = asset.mediaType == PhotoMediaType::video;
    Item item;
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    item.quickHash = key;
    item.kind = video ? MediaKind::video : MediaKind::photo;
    item.filename = filename;
    item.capturedAt = asset.creationDate;
    item.width = asset.pixelWidth;
    item.height = asset.pixelHeight;
    item.duration = asset.duration;
    // Dates and pixel sizes come from the asset; the file only adds camera and lens, read by a
    // reader process. A head whose reader fails has none, as a head without metadata.
    if (!video && headBytes) {
        try {
            const MediaInfo info = isolatedHeadMetadata(*headBytes, filename);
            item.camera = info.camera;
            item.lens = info.lens;
        } catch (const FileError&) {
        }
    }
    return item;
}

struct SmallPicture {
    QString previewExtension;
    QString posterExtension;
};

// Writes the library's small rendering as the item's poster (a video) or preview (anything
// else); keeps the item's extensions when the library renders nothing.
SmallPicture writeSmallPicture(const PhotoLibrary& library, const PhotoAsset& asset, const Item& item,
                               const QString& itemID, const QString& previewFolder)
{
    SmallPicture picture{item.previewExtension, item.posterExtension};
    std::optional<QImage> image;
    try {
        image = library.requestImage(asset.localIdentifier, PhotoImageDeliveryMode::highQuality, photosPreviewSide);
        if (!image)
            image = library.requestImage(asset.localIdentifier, PhotoImageDeliveryMode::fastFormat, photosPreviewSide);
    } catch (const std::exception&) {
        // An original here that cannot be rendered: its larger preview's failure says why.
    }
    if (!image)
        return picture;
    const QDir folder(previewFolder);
    if (asset.mediaType == PhotoMediaType::video) {
        writeImageFile(*image, folder.filePath(itemID + QStringLiteral(".poster.jpg")), ImageFileType::jpeg, 0.85);
        picture.posterExtension = QStringLiteral("jpg");
    } else {
        writeImageFile(*image, folder.filePath(itemID + QStringLiteral(".preview.jpg")), ImageFileType::jpeg, 0.8);
        picture.previewExtension = QStringLiteral("jpg");
    }
    return picture;
}

} // namespace

PhotoAsset fetchPhotosAsset(const PhotoLibrary& library, const QString& assetID)
{
    const QList<PhotoAsset> assets = library.fetchAssets(QStringList{assetID});
    if (assets.isEmpty())
        throw DatabaseError(QStringLiteral("no longer in the Photos library"));
    return assets.first();
}

std::optional<QString> photosAssetTail(const PhotoLibrary& library, const QString& assetID)
{
    const std::optional<PhotoAssetResource> resource = primaryResource(library, assetID);
    return resource ? resourceTail(library, *resource) : std::nullopt;
}

std::optional<QString> photosAssetDigest(const PhotoLibrary& library, const QString& assetID,
                                         const std::function<bool()>& stopRequested)
{
    const std::optional<PhotoAssetResource> resource = primaryResource(library, assetID);
    if (!resource)
        return std::nullopt;
    ContentDigest digest;
    bool stopped = false;
    try {
        library.requestData(*resource, [&](const QByteArray& chunk) {
            digest.feed(chunk);
            stopped = stopRequested();
            return !stopped;
        });
    } catch (const PhotoLibraryError& error) {
        if (error.code() == PhotoLibraryError::Code::networkAccessRequired)
            return std::nullopt;
        throw;
    }
    return stopped ? std::nullopt : std::optional(digest.finish());
}

std::optional<QString> identifyPhotosFile(const Job& job, const QHash<QString, Source>& sources, Index& index,
                                         const QString& previewFolder, const PhotoLibrary& library)
{
    const Source source = sources.value(job.sourceID);
    const qint64 failedReads = library.readFailures().count;
    try {
        const PhotoAsset asset = fetchPhotosAsset(library, job.assetID);
        const std::optional<PhotoAssetResource> resource = primaryResource(library, job.assetID);
        if (!resource)
            throw DatabaseError(QStringLiteral("no longer in the Photos library"));
        const QString filename = resource->originalFilename;
        const qint64 size = resource->fileSize.value_or(0);

        const qint64 headSize =
            asset.mediaType == PhotoMediaType::video ? quickHashPrefixLength : headByteBudget(filename);
        const std::optional<QByteArray> headBytes = head(library, *resource, headSize);
        const bool local = headBytes.has_value();
        const qint64 fileID = job.fileID;
        waitFor(index.run([=](Index& ix) { ix.updateFileSize(fileID, size, local); }));
        // Empty files share one quick hash; keyed by it they would all pass for copies of each other.
        if (headBytes && headBytes->isEmpty()) {
            waitFor(index.run([=](Index& ix) {
                ix.setFileState(fileID, QStringLiteral("empty file"), FileState::empty);
            }));
            return std::nullopt;
        }

        const QString placeholderKey = QStringLiteral("unhashed:") + job.assetID;
        const auto keyOfContent = [&] {
            if (!headBytes)
                return ContentKey{.key = placeholderKey};
            const auto ownTail = [&] {
                const std::optional<QString> tail = resourceTail(library, *resource);
                if (!tail)
                    throw PhotoLibraryError(PhotoLibraryError::Code::networkAccessRequired,
                                            QStringLiteral("The data is not on this computer."));
                return *tail;
            };
            return contentKeyOf(size, quickHash(filename, size, headBytes), ownTail, sources, index, {}, &library);
        };
        // A file read as content no item had yet is linked only while no other file took its key
        // meanwhile; otherwise its key is found again, now comparing tails with that file's item.
        std::optional<QString> linked;
        ContentKey content;
        Item item;
        for (int attempt = 0; attempt < 2 && !linked; ++attempt) {
            content = keyOfContent();
            const QString key = content.key;
            const std::optional<Item> existing = waitFor(index.run([=](Index& ix) { return ix.itemByHash(key); }));
            item = existing ? *existing : newItem(key, asset, filename, headBytes);
            const bool unchecked = content.tailUnchecked && attempt == 0;
            linked = waitFor(index.run([=, tail = content.tailHash](Index& ix) -> std::optional<QString> {
                if (unchecked && ix.keyHasOtherCopies(key, fileID))
                    return std::nullopt;
                return ix.linkItem(fileID, key, item, tail);
            }));
        }
        const QString key = content.key;
        const QString itemID = *linked;
        // The item made while the asset's file was not on this computer goes once no file names it.
        if (key != placeholderKey)
            waitFor(index.run([=](Index& ix) { ix.dropOrphanItem(placeholderKey); }));

        SmallPicture picture{item.previewExtension, item.posterExtension};
        if (item.previewExtension.isEmpty() && item.posterExtension.isEmpty())
            picture = writeSmallPicture(library, asset, item, itemID, previewFolder);

        const QString text = searchText(item, job.relativePath, source, asset.favorite);
        waitFor(index.run([=](Index& ix) { ix.setSearchText(itemID, text); }));
        waitFor(index.run([=](Index& ix) {
            ix.markPreviewed(fileID, itemID, picture.previewExtension, picture.posterExtension);
        }));
        return itemID;
    } catch (const ReaderFailure&) {
        // No reader could read it for a reason that is not the asset's (the program quits): it
        // stays pending.
    } catch (const std::exception& error) {
        // The library's own store failed to read: the asset says nothing wrong of itself, and stays
        // pending until the library reads again.
        if (library.readFailures().count != failedReads)
            return std::nullopt;
        const QString message = QString::fromUtf8(error.what());
        try {
            waitFor(index.run([fileID = job.fileID, message](Index& ix) {
                ix.setFileState(fileID, message, FileState::failed);
            }));
        } catch (const std::exception&) {
            // The index could not take the failure either; the file stays as it was.
        }
    }
    return std::nullopt;
}
