#pragma once

// Quick indexing of the photo library's assets. An asset cannot be opened by path, so its file row
// (whose asset id names it) is indexed here instead of by the folder-file path: the head of the
// asset's file read through the library gives its content key, the library's own rendering gives
// its small preview or poster.

#include "Pellmar/index/Model.h"
#include "Pellmar/platform/PhotoLibrary.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class Index;

// Longest side of the library's rendering that an asset's small preview or poster is made from.
inline constexpr int photosPreviewSide = 640;

// The asset with this local identifier; throws DatabaseError "no longer in the Photos library"
// when the library no longer holds it.
PhotoAsset fetchPhotosAsset(const PhotoLibrary& library, const QString& assetID);

// Hashes the job's asset (or, when its file is not on this computer, keys it "unhashed:" and the
// asset id), finds or creates its item (joining one that holds its quick hash only when their tails
// agree, as contentKeyOf says, comparing with copies on `sources`), writes a small preview (a poster
// for a video) when the item has neither yet, its search text, and marks the file ready. An empty file is marked empty
// ("empty file"); a failure marks the file failed with the error's text, except while the library's
// own store fails to read, which leaves the file pending; nothing is thrown. Returns the item's id
// once the file is ready with its item's picture.
// Runs on a worker thread, outside the index's executor, and waits for each operation on the
// writer `index` in turn; the library's requests block that worker thread only.
std::optional<QString> identifyPhotosFile(const Job& job, const QHash<QString, Source>& sources, Index& index,
                                         const QString& previewFolder, const PhotoLibrary& library);

// The digest of the last 64 KiB of the asset's photo or video, as tailHash gives it for a file;
// nothing when the library holds no such asset or its data is not on this computer. Reads the
// whole file through the library; throws PhotoLibraryError on other failures.
std::optional<QString> photosAssetTail(const PhotoLibrary& library, const QString& assetID);
// The digest of the asset's whole photo or video, as contentHash gives it for a file; nothing
// when the library holds no such asset, its data is not on this computer, or `stopRequested` said
// to stop between two parts. Throws PhotoLibraryError on other failures.
std::optional<QString> photosAssetDigest(const PhotoLibrary& library, const QString& assetID,
                                         const std::function<bool()>& stopRequested);
