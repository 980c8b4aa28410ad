/*
 * Decides which item a hashed file joins, reading tail digests only when the quick hash alone
 * cannot tell. Small files key by the quick hash; larger ones look up the stored copies of that
 * hash, read their own tail, and compare it with the tail of the item keyed by the bare quick
 * hash, which baseTail takes from a copy or reads through readCopyTail and stores through the
 * index writer.
 */
#include "Pellmar/media/ContentKeys.h"

#include "Pellmar/index/Hashing.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosIndexing.h"
#include "Pellmar/media/PhotosReading.h"
#include "Pellmar/media/ScanningRules.h"

#include <algorithm>

namespace {

// The tail of the item keyed by the quick hash itself: kept with one of its files, or read now from
// one that can be reached.
std::optional<QString> baseTail(const QList<Index::ContentCopy>& copies, const QString& quickHash,
                                const QHash<QString, Source>& sources, Index& index, const PhotoLibrary* photos)
{
    for (const Index::ContentCopy& copy : copies) {
        // A tail already kept with any copy of the base item is used without reading a file.
        if (copy.itemKey == quickHash && copy.tailHash)
            return copy.tailHash;
    }
    for (const Index::ContentCopy& copy : copies) {
        if (copy.itemKey != quickHash)
            continue;
        if (const std::optional<QString> tail = readCopyTail(copy, sources, photos)) {
            try {
                // The tail is returned only after the writer stored it: a failing write throws out
                // of waitFor into the catch.
                waitFor(index.run([=, fileID = copy.fileID](Index& ix) { ix.setTailHash(fileID, quickHash, *tail); }));
                return tail;
            } catch (const std::exception&) {
                // Its tail could not be kept; the next copy may do.
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> readCopyTail(const Index::ContentCopy& copy, const QHash<QString, Source>& sources,
                                    const PhotoLibrary* photos, const Volumes& volumes)
{
    const auto source = sources.constFind(copy.sourceID);
    if (!copy.local || source == sources.constEnd())
        return std::nullopt;
    try {
        if (!copy.assetID.isEmpty()) {
            // The shared library is fetched only when none was passed; the shared pointer keeps it
            // alive for this call.
            const std::shared_ptr<PhotoLibrary> shared = photos ? nullptr : sharedPhotoLibrary();
            const PhotoLibrary& library = photos ? *photos : *shared;
            if (source->kind != SourceKind::photos || !hasPhotosAccess(library) || !library.isReadable())
                return std::nullopt;
            return photosAssetTail(library, copy.assetID);
        }
        if (source->kind != SourceKind::folder || !isSourceAvailable(*source, volumes))
            return std::nullopt;
        return tailHash(source->rootPath + QLatin1Char('/') + copy.relativePath, copy.size);
    } catch (const std::exception&) {
        return std::nullopt;   // that copy cannot be read now
    }
}

ContentKey contentKeyOf(qint64 size, const QString& quickHash, const std::function<QString()>& ownTail,
                        const QHash<QString, Source>& sources, Index& index, const CopiesLookup& copiesOf,
                        const PhotoLibrary* photos)
{
    // A file its quick hash fully covers keys by it alone; no tail is read.
    if (!outgrowsQuickHash(size))
        return ContentKey{.key = quickHash};
    const QList<Index::ContentCopy> copies =
        copiesOf ? copiesOf(quickHash)
                 : waitFor(index.run([quickHash](Index& ix) { return ix.contentCopies(quickHash); }));
    if (copies.isEmpty())
        return ContentKey{.key = quickHash, .tailUnchecked = true};

    const QString tail = ownTail();
    const QString extended = quickHash + tail;
    const auto holds = [&](const QString& key) {
        return std::any_of(copies.begin(), copies.end(), [&](const Index::ContentCopy& copy) { return copy.itemKey == key; });
    };
    if (holds(extended))
        return ContentKey{.key = extended, .tailHash = tail};
    // Without an item of the quick hash itself, or one whose tail cannot be had, the quick hash decides.
    const std::optional<QString> standing =
        holds(quickHash) ? baseTail(copies, quickHash, sources, index, photos) : std::nullopt;
    // Example: copies hold item "Q" whose tail is "S", this file's tail is "T": "QT" is not held
    // and the tails differ, so the key is "QT", a new item; with a base tail of "T" the key stays
    // "Q".
    return ContentKey{.key = standing && *standing != tail ? extended : quickHash, .tailHash = tail};
}
