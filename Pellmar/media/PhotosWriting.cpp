/*
 * Writes to the photo library: creating an album, importing card files as new assets, and setting
 * the favorite flag each run as one performChanges block. Whatever a block produces is kept in a
 * list shared with the continuation, which reads it only after the change has completed.
 * photosOriginalMatches writes nothing: it blocks while it compares the asset's original against
 * the card file byte for byte.
 */
#include "Pellmar/media/PhotosWriting.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/CardFiles.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/platform/PlaceWords.h"

#include <QFileInfo>

#include <memory>

#include <fcntl.h>

QFuture<QString> createPhotosAlbum(PhotoLibrary& library, const QString& title)
{
    // The block fills this list and the continuation reads it afterwards, so both lambdas hold the
    // same shared list; an empty list means the block created no album.
    auto identifiers = std::make_shared<QStringList>();
    return library
        .performChanges([title, identifiers](PhotoLibraryChanges& changes) {
            identifiers->append(changes.createAlbum(title));
        })
        .then([identifiers] {
            if (identifiers->isEmpty())
                throw DatabaseError(QString::fromUtf16(photoLibraryLabel) + QStringLiteral(" did not create the album."));
            return identifiers->first();
        });
}

QFuture<QStringList> addFilesToPhotos(PhotoLibrary& library, const QList<CardFile>& files,
                                      const std::optional<QString>& albumID)
{
    auto placeholders = std::make_shared<QStringList>();
    return library
        .performChanges([&library, files, albumID, placeholders](PhotoLibraryChanges& changes) {
            // The album is looked up inside the change, so one deleted in the meantime gives an
            // empty list: the assets are still created, only not added to it.
            const QList<PhotoCollection> albums = albumID ? library.fetchAlbums({*albumID}) : QList<PhotoCollection>();
            // Cleared first so the list holds exactly one placeholder per file, in the order of
            // the files.
            placeholders->clear();
            for (const CardFile& file : files) {
                // Any kind other than video becomes a photo resource.
                const PhotoResourceType type = file.kind == MediaKind::video ? PhotoResourceType::video : PhotoResourceType::photo;
                placeholders->append(changes.createAsset(type, file.url, QFileInfo(file.url).fileName()));
            }
            if (!albums.isEmpty() && albums.first().canAddAssets())
                changes.addAssets(albums.first().localIdentifier, *placeholders);
        })
        .then([placeholders] { return *placeholders; });
}

std::optional<FileIdentity> photosOriginalMatches(const PhotoLibrary& library, const QString& assetID, const CardFile& file)
{
    // The program's own library keeps the original as a file: flushed and read back from the disk as
    // a copy into a folder is, rather than from the pages just written.
    if (const auto* folder = dynamic_cast<const PhotosFolderLibrary*>(&library)) {
        const std::optional<OriginalFile> original = folder->originalFile(assetID);
        return original ? verifyCopy(original->file, original->path, file) : std::nullopt;
    }
    // For any other library the first resource is taken as the original.
    const QList<PhotoAssetResource> resources = library.resources(assetID);
    const RegularFile card(file.url);
    if (resources.isEmpty() || !card.isOpen())
        return std::nullopt;
    ::posix_fadvise(card.descriptor(), 0, 0, POSIX_FADV_DONTNEED);
    QByteArray cardBytes;
    qint64 compared = 0;
    bool same = true;
    try {
        // Each chunk is matched against exactly as many bytes read next from the card; the
        // callback returns whether they matched.
        library.requestData(resources.first(), [&](const QByteArray& chunk) {
            cardBytes.resize(chunk.size());
            same = readFully(card.descriptor(), cardBytes) == chunk.size() && cardBytes == chunk;
            compared += chunk.size();
            return same;
        });
    } catch (const PhotoLibraryError&) {
        return std::nullopt;
    }
    // After the last chunk, a one-byte read must return 0: a card file even one byte longer than
    // the library's data fails here, as does a total that differs from file.size.
    QByteArray rest(1, Qt::Uninitialized);
    if (!same || compared != file.size || readFully(card.descriptor(), rest) != 0)
        return std::nullopt;
    // The identity of the descriptor that was read, so the caller knows which file the match holds
    // for.
    return card.identity();
}

QFuture<void> setPhotosFavorite(PhotoLibrary& library, const QStringList& assetIDs, bool favorite)
{
    return library.performChanges([&library, assetIDs, favorite](PhotoLibraryChanges& changes) {
        // Assets removed since are simply left out; the change fails only when none of them
        // remain.
        const QList<PhotoAsset> assets = library.fetchAssets(assetIDs);
        if (assets.isEmpty())
            throw DatabaseError(QStringLiteral("The photo is no longer in the library."));
        for (const PhotoAsset& asset : assets)
            changes.setFavorite(asset.localIdentifier, favorite);
    });
}
