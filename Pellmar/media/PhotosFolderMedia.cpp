/*
 * Works out the size, duration and date an import stores with a file, and renders a file's
 * picture, both through the isolated readers chosen by resource type. A video type reads video
 * metadata and a poster frame; every other type reads image metadata and a decoded photo.
 */
#include "Pellmar/media/PhotosFolderMedia.h"

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/ScanningRules.h"

#include <QDateTime>
#include <QFileInfo>

#include <exception>

ImportedAssetFacts importedAssetFacts(const QString& path, PhotoResourceType type)
{
    const bool video = type == PhotoResourceType::video;
    if (!video && mediaKindForExtension(path) == MediaKind::audio)
        throw PhotoLibraryError(PhotoLibraryError::Code::fileUnreadable,
                                QStringLiteral("The file %1 is not a photo.").arg(QFileInfo(path).fileName()));
    // Read by a reader process; a file whose reader fails has no metadata, as an unreadable block gives none.
    MediaInfo info;
    // A FileError from opening or reading leaves info default, so width, height and duration stay
    // zero and only the file date can fill created.
    try {
        const RegularFile opened(path);
        info = video ? isolatedVideoMetadata(opened, path) : isolatedImageMetadata(opened, path);
    } catch (const FileError&) {
    }
    ImportedAssetFacts facts;
    facts.width = info.width;
    facts.height = info.height;
    facts.duration = info.duration;
    facts.created = info.capturedAt;
    // With no capture date, e.g. a modification time 1500 ms past the epoch gives created 1.5; an
    // invalid time leaves created empty.
    if (!facts.created) {
        const QDateTime modified = QFileInfo(path).lastModified();
        if (modified.isValid())
            facts.created = double(modified.toMSecsSinceEpoch()) / 1000.0;
    }
    return facts;
}

QImage renderedAssetFile(const RegularFile& file, const QString& path, PhotoResourceType type, int side)
{
    return type == PhotoResourceType::video ? isolatedPosterImage(file, path, side) : isolatedPhotoImage(file, path, side);
}
