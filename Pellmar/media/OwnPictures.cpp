/*
 * Checks a picture's declared size from its header before the program decodes it, and keeps track,
 * folder by folder, of which small previews are not yet renewed. The tracking is one process-wide
 * map under a mutex. watchKeptPreviews starts a folder with its renewal mark,
 * previewsRenewedThrough moves the mark, noteWrittenPreview records names this run wrote, and
 * forgetKeptPreviews drops the folder. isKeptPreview answers from all three.
 */
#include "Pellmar/media/OwnPictures.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/media/DecodeBudget.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/VipsPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

namespace {

const QString smallPreviewSuffix = QStringLiteral(".preview.jpg");

struct KeptPreviews {
    QString renewedThrough;
    QSet<QString> written;   // names this run wrote
};

struct Watched {
    QMutex mutex;
    QHash<QString, KeptPreviews> folders;
};

Watched& watched()
{
    static Watched state;
    return state;
}

} // namespace

void requireOwnPictureSize(const QString& path)
{
    initMediaLibraries();
    qint64 pixels = 0;
    try {
        // Opening reads the header alone; a JPEG's is read up to its first scan.
        const VipsPicture header =
            VipsPicture::made(libvips().vips_image_new_from_file(QFile::encodeName(path).constData(), nullptr));
        // Multiplied in 64 bits: two sides of 50,000 give 2,500,000,000 pixels, which would
        // overflow an int.
        pixels = qint64(header.width()) * header.height();
    } catch (const VipsFailure&) {
        libvips().vips_error_clear();
        throw DatabaseError(QStringLiteral("unreadable image"));
    }
    if (pixels > largestOwnPicturePixels)
        throw DatabaseError(QString::fromLatin1(tooLargeImageText));
}

void watchKeptPreviews(const QString& folder, const QString& renewedThrough)
{
    const QMutexLocker lock(&watched().mutex);
    // insert replaces an earlier entry for the folder, so watching it again empties its written
    // set.
    watched().folders.insert(folder, {renewedThrough, {}});
}

void previewsRenewedThrough(const QString& folder, const QString& name)
{
    const QMutexLocker lock(&watched().mutex);
    if (const auto kept = watched().folders.find(folder); kept != watched().folders.end())
        kept->renewedThrough = std::max(kept->renewedThrough, name);
}

void forgetKeptPreviews(const QString& folder)
{
    const QMutexLocker lock(&watched().mutex);
    watched().folders.remove(folder);
}

void noteWrittenPreview(const QString& path)
{
    const QFileInfo file(path);
    const QMutexLocker lock(&watched().mutex);
    if (const auto kept = watched().folders.find(file.path()); kept != watched().folders.end())
        kept->written.insert(file.fileName());
}

bool isKeptPreview(const QString& path)
{
    if (!path.endsWith(smallPreviewSuffix))
        return false;
    const QFileInfo file(path);
    const QString name = file.fileName();
    const QMutexLocker lock(&watched().mutex);
    const auto kept = watched().folders.constFind(file.path());
    // With an empty mark every name sorts after it, so each preview this run did not write counts
    // as kept; a folder that is not watched gives false.
    return kept != watched().folders.cend() && name > kept->renewedThrough && !kept->written.contains(name);
}
