/*
 * Names, stores and makes previews of card photos: a key of path, modification time and size names
 * a file inside a folder that privateFolder has checked, and a missing preview is read from the
 * opened card file by an isolated reader and written there. cardPreviewFolderPath gives the usual
 * folder.
 */
#include "Pellmar/media/CardPreviews.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Hashing.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/Thumbnails.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString cardPreviewKey(const CardFile& file)
{
    // Example: "/c/a.jpg" of 300 bytes modified at 12 seconds prints "12", gains ".0" and keys as
    // "/c/a.jpg|12.0|300"; 12.25 stays "12.25".
    QString modified = QString::number(file.modified, 'f', QLocale::FloatingPointShortest);
    if (!modified.contains(u'.'))
        modified += QStringLiteral(".0");
    return file.url + u'|' + modified + u'|' + QString::number(file.size);
}

std::optional<QString> privateFolder(const QString& path)
{
    const QString folder = QDir::cleanPath(path);
    const QFileInfo info(folder);
    const QByteArray name = QFile::encodeName(info.fileName());
    const auto refuse = [&folder](const char* why) -> std::optional<QString> {
        qCWarning(logIndex).noquote() << "private folder" << folder << "refused:" << why;
        return std::nullopt;
    };
    if (!QDir().mkpath(info.path()))
        return refuse("its parent cannot be made");
    const FileDescriptor parent(::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isOpen())
        return refuse(std::strerror(errno));
    // An existing entry is not an error here; whether it is a folder, a link or another user's is
    // checked on the descriptor opened below.
    if (::mkdirat(parent.get(), name.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(std::strerror(errno));
    // O_NOFOLLOW: a link planted in its place is refused, not followed.
    const FileDescriptor opened(::openat(parent.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.isOpen())
        return refuse(errno == ELOOP ? "it is a symbolic link" : std::strerror(errno));
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0)
        return refuse(std::strerror(errno));
    // Owner and mode come from the descriptor opened without following links, so both checks apply
    // to that folder itself.
    if (status.st_uid != ::geteuid())
        return refuse("it belongs to another user");
    // Any group or other permission bit leads to narrowing.
    if ((status.st_mode & 077) != 0 && ::fchmod(opened.get(), 0700) != 0)
        return refuse(std::strerror(errno));
    return folder;
}

QString cardPreviewFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/QuorvinCardPreviews");
}

std::optional<QString> cardPreview(const CardFile& file, const QString& folder)
{
    if (file.kind != MediaKind::photo)
        return std::nullopt;
    const QString name = folder + u'/' + sha256Text(cardPreviewKey(file).toUtf8());
    const QString target = name + QStringLiteral(".small.jpg");
    // A preview already written for this key is returned without reading the card.
    if (QFileInfo::exists(target))
        return target;
    // Earlier versions kept a camera's own preview bytes under the bare name: never shown, it goes.
    QFile::remove(name + QStringLiteral(".jpg"));
    try {
        // A FIFO or device named like a photo is refused before a byte is read; the reader
        // process reads the preview from the file opened here.
        const RegularFile opened(file.url);
        // A photo without a small preview writes no file, so it is read again on a later call.
        if (const auto preview = isolatedPhotoReading(opened, file.url, headByteBudget(file.url)).smallPreview) {
            writeProxyFile(target, *preview);
            return target;
        }
    } catch (const FileError&) {
    } catch (const DatabaseError&) {
    } catch (const ReaderFailure&) {
    }
    // Also reached when reading or writing threw one of the caught errors; other exceptions
    // propagate.
    return std::nullopt;
}
