#include "Pellmar/media/ScanningRules.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosReading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool exists(const QString& path)
{
    return ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

bool isDirectory(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Playlists name media files but hold no sound or picture; the MIME database files most of them
// under audio/ or video/.
bool isPlaylist(const QMimeType& type)
{
    static const QSet<QString> playlists{
        QStringLiteral("audio/x-mpegurl"), QStringLiteral("application/vnd.apple.mpegurl"),
        QStringLiteral("audio/x-scpls"), QStringLiteral("audio/x-ms-asx"), QStringLiteral("audio/x-iriver-pla"),
        QStringLiteral("video/vnd.mpegurl")};
    return playlists.contains(type.name());
}

std::optional<MediaKind> kindOfMimeType(const QMimeType& type)
{
    const auto isOf = [&type](QLatin1String prefix) {
        if (type.name().startsWith(prefix))
            return true;
        for (const QString& ancestor : type.allAncestors()) {
            if (ancestor.startsWith(prefix))
                return true;
        }
        return false;
    };
    if (isOf(QLatin1String("video/")))
        return MediaKind::video;
    if (isOf(QLatin1String("image/")))
        return MediaKind::photo;
    if (isOf(QLatin1String("audio/")))
        return MediaKind::audio;
    return std::nullopt;
}

} // namespace

const QSet<QString>& rawExtensions()
{
    static const QSet<QString> table{
        QStringLiteral("raf"), QStringLiteral("dng"), QStringLiteral("cr2"), QStringLiteral("cr3"),
        QStringLiteral("nef"), QStringLiteral("arw"), QStringLiteral("orf"), QStringLiteral("rw2"),
        QStringLiteral("pef"), QStringLiteral("srw"), QStringLiteral("3fr"), QStringLiteral("fff"),
        QStringLiteral("iiq"), QStringLiteral("x3f"), QStringLiteral("erf"), QStringLiteral("mef"),
        QStringLiteral("mos"), QStringLiteral("nrw"), QStringLiteral("rwl")};
    return table;
}

const QSet<QString>& homeSubfolderNames()
{
    // Linux keeps videos in "Videos" where the Mac has "Movies". A desktop in another language
    // gives these folders names in that language (xdg-user-dirs), which count as well.
    static const QSet<QString> table = [] {
        QSet<QString> names{QStringLiteral("Pictures"), QStringLiteral("Desktop"), QStringLiteral("Downloads"),
                            QStringLiteral("Movies"), QStringLiteral("Documents"), QStringLiteral("Videos")};
        for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                    QStandardPaths::DownloadLocation, QStandardPaths::PicturesLocation,
                                    QStandardPaths::MoviesLocation}) {
            const QFileInfo folder(QStandardPaths::writableLocation(location));
            if (QDir::cleanPath(folder.path()) == homePath())
                names.insert(folder.fileName());
        }
        return names;
    }();
    return table;
}

const QSet<QString>& skippedFolderNames()
{
    static const QSet<QString> table{
        QStringLiteral("node_modules"), QStringLiteral("Cache"), QStringLiteral("Caches"), QStringLiteral("cache"),
        QStringLiteral("User Data"), QStringLiteral("tmp"), QStringLiteral("Temp"), QStringLiteral("DerivedData"),
        QStringLiteral("build"), QStringLiteral(".build")};
    return table;
}

const QSet<QString>& projectMarkers()
{
    static const QSet<QString> table{
        QStringLiteral(".git"), QStringLiteral("package.json"), QStringLiteral("Package.swift"),
        QStringLiteral("Cargo.toml"), QStringLiteral("pyproject.toml"), QStringLiteral("Gemfile")};
    return table;
}

const QSet<QString>& libraryBundleExtensions()
{
    static const QSet<QString> table{QStringLiteral("photoslibrary"), QStringLiteral("lrlibrary")};
    return table;
}

const QSet<QString>& packageExtensions()
{
    // Folders that Macs present as one file and that people carry to Linux: applications and their
    // plug-ins, documents of office, music and video applications, media libraries, disk images
    // and developer projects.
    static const QSet<QString> table{
        QStringLiteral("app"), QStringLiteral("appex"), QStringLiteral("bundle"), QStringLiteral("component"),
        QStringLiteral("framework"), QStringLiteral("kext"), QStringLiteral("mdimporter"), QStringLiteral("plugin"),
        QStringLiteral("prefpane"), QStringLiteral("qlgenerator"), QStringLiteral("saver"), QStringLiteral("xpc"),
        QStringLiteral("rtfd"), QStringLiteral("pages"), QStringLiteral("numbers"), QStringLiteral("key"),
        QStringLiteral("scptd"), QStringLiteral("pkg"), QStringLiteral("mpkg"),
        QStringLiteral("fcpbundle"), QStringLiteral("fcpxmld"), QStringLiteral("imovielibrary"),
        QStringLiteral("photoslibrary"), QStringLiteral("photolibrary"), QStringLiteral("aplibrary"),
        QStringLiteral("musiclibrary"), QStringLiteral("tvlibrary"), QStringLiteral("lrlibrary"),
        QStringLiteral("logicx"), QStringLiteral("band"), QStringLiteral("sparsebundle"),
        QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace"), QStringLiteral("playground")};
    return table;
}

QString pathExtension(const QString& path)
{
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > nameStart ? path.mid(dot + 1) : QString();
}

std::optional<QString> diskFileName(QByteArrayView name, QByteArrayView folderPath)
{
    bool ascii = true;
    for (const char byte : name)
        ascii = ascii && uchar(byte) < 0x80;
    if (ascii)
        return QString::fromLatin1(name);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(name);
    if (!utf8.hasError())
        return text;
    qCWarning(logIndex) << "Passed over a name that is not UTF-8:" << QFile::decodeName(folderPath.toByteArray())
                        << name.toByteArray().toPercentEncoding("/");
    return std::nullopt;
}

bool isHiddenName(const QString& name)
{
    return name.startsWith(QLatin1Char('.'));
}

bool isPackageName(const QString& name)
{
    return packageExtensions().contains(pathExtension(name).toLower());
}

bool refusesFolderName(const QString& name, bool homeLevel)
{
    return isHiddenName(name) || skippedFolderNames().contains(name)
        || libraryBundleExtensions().contains(pathExtension(name).toLower())
        || (homeLevel && !homeSubfolderNames().contains(name));
}

namespace {

// Stands for the UUID of a volume that has none readable; no file system's UUID takes this form.
const QString mountTablePrefix = QStringLiteral("mount:");
// Follows the mount table's part with the birth time of the volume's root folder.
const QString birthMarker = QStringLiteral("#born:");
// Follows them with the id the kernel gives the volume's file system.
const QString fileSystemIdMarker = QStringLiteral("#fsid:");

QString mountTableIdentity(const MountedVolume& volume)
{
    return mountTablePrefix + volume.type + QLatin1Char(':') + volume.device;
}

// The birth time of a folder as "seconds.nanoseconds"; empty where the file system keeps none (the
// root folder of a FAT volume has none and reads as 1970).
QString birthTime(const QString& path)
{
    struct statx status {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_NO_AUTOMOUNT, STATX_BTIME, &status) != 0
        || !(status.stx_mask & STATX_BTIME) || status.stx_btime.tv_sec <= 0)
        return {};
    return QStringLiteral("%1.%2").arg(status.stx_btime.tv_sec).arg(status.stx_btime.tv_nsec, 9, 10, QLatin1Char('0'));
}

// The id the kernel gives the file system that holds a folder, as 16 hex digits, where it is one of
// the file system's own: ext2/3/4 and btrfs make it from the UUID in their superblock, tmpfs draws
// one for each mount. Empty where it is 0 or the device number (FAT, exFAT, XFS), which says no more
// than the mount source. The root folder of a volume made by mkfs.ext4 is born in a whole second,
// so two disk images made in the same second differ only here.
QString fileSystemId(const QString& path)
{
    struct statfs volume {};
    struct stat status {};
    const QByteArray native = QFile::encodeName(path);
    if (::statfs(native.constData(), &volume) != 0 || ::stat(native.constData(), &status) != 0)
        return {};
    const quint64 id = quint64(quint32(volume.f_fsid.__val[0])) | quint64(quint32(volume.f_fsid.__val[1])) << 32;
    // The kernel's encoding of a device number, in which file systems without an id of their own give theirs.
    const quint64 major = ::major(status.st_dev);
    const quint64 minor = ::minor(status.st_dev);
    const quint64 deviceNumber = (minor & 0xff) | (major << 8) | ((minor & ~quint64(0xff)) << 12);
    if (id == 0 || id == deviceNumber)
        return {};
    return QStringLiteral("%1").arg(id, 16, 16, QLatin1Char('0'));
}

// What tells a volume without a UUID apart beside the mount table: the birth time of its root folder
// and its file system's id, where the file system keeps them.
struct VolumeMarks {
    QString born;
    QString fileSystemId;

    // As recorded before file-system ids were.
    QString birthOnly() const { return born.isEmpty() ? QString() : birthMarker + born; }
    QString text() const
    {
        return birthOnly() + (fileSystemId.isEmpty() ? QString() : fileSystemIdMarker + fileSystemId);
    }
};

// Stats the mount folder. A network share's mount source names it and nothing is mounted in place
// of the root file system: their identity keeps to what it was before ids were recorded.
VolumeMarks marksOf(const MountedVolume& volume)
{
    const bool swappable = volume.local && volume.url != QLatin1String("/");
    return {birthTime(volume.url), swappable ? fileSystemId(volume.url) : QString()};
}

// A volume without a UUID: the mount table's part, and the marks of its root folder. A file system
// made anew (every tmpfs mount, another disk image on a reused loop device) has marks of its own,
// while the mount table says the same of it: "tmpfs", "/dev/loop0", or "/dev/sdb1" on a machine
// without udev.
QString stampedIdentity(const MountedVolume& volume)
{
    return mountTableIdentity(volume) + marksOf(volume).text();
}

// Whether a local volume without a UUID has nothing that tells it apart from another one of the
// same mount source: no file-system id (a file system made with a null UUID has 0), and no birth time
// of its root folder but one in whole seconds, which every file system mkfs makes in that second
// shares. The root file system has nothing mounted in its place; a network share's mount source names it.
bool toldApartByNothing(const MountedVolume& volume, const VolumeMarks& marks)
{
    return volume.uuid.isEmpty() && volume.local && volume.url != QLatin1String("/") && marks.fileSystemId.isEmpty()
        && (marks.born.isEmpty() || marks.born.endsWith(QLatin1String(".000000000")));
}

// Whether the volume that holds a source's root now is the volume without a UUID it was added from.
// A source recorded with fewer marks than its volume keeps now (before birth times, then file-system
// ids, were recorded) is taken on what it recorded, until the relink pass records the rest
// (fullerVolumeIdentity). One recorded by the mount table alone, on a volume that nothing tells
// apart, stays away rather than lose its rows.
bool isRecordedVolumeWithoutUuid(const Source& source, const Volumes& volumes)
{
    const std::optional<MountedVolume> volume = volumes.volumeOf(source.rootPath);
    if (!volume || volume->name != source.volumeName)
        return false;
    const QString table = mountTableIdentity(*volume);
    const VolumeMarks marks = marksOf(*volume);
    if (toldApartByNothing(*volume, marks))
        return false;
    if (source.volumeUUID.contains(fileSystemIdMarker))
        return table + marks.text() == source.volumeUUID;
    if (source.volumeUUID.contains(birthMarker))
        return table + marks.birthOnly() == source.volumeUUID;
    return table == source.volumeUUID;
}

// Whether a folder source's root is a folder on the volume it was added from, of volumes read once.
bool isFolderSourceOn(const Source& source, const Volumes& volumes)
{
    // A share that stopped answering would hold up the test until it answers again.
    const QList<MountedVolume> mounted = volumes.mounted();
    if (std::any_of(mounted.cbegin(), mounted.cend(), [&](const MountedVolume& volume) {
            return !volume.responding
                && (source.rootPath == volume.url || source.rootPath.startsWith(volume.url + QLatin1Char('/')));
        }))
        return false;
    if (!isDirectory(source.rootPath))
        return false;
    if (source.volumeUUID.isEmpty() && source.volumeName.isEmpty())
        return true;   // added where no volume could be read: any volume will do
    // A volume without a UUID (no udev database, a network share, a file system that has none) is
    // the same one only when its mount source, file system type and name all agree: another volume
    // mounted on the same folder, or of the same name, is not the one whose files the source holds.
    if (source.volumeUUID.startsWith(mountTablePrefix))
        return isRecordedVolumeWithoutUuid(source, volumes);
    const VolumeIdentity volume = volumeIdentity(source.rootPath, volumes);
    if (!source.volumeUUID.isEmpty())
        return volume.uuid == source.volumeUUID;
    // Recorded by its name alone (before the mount table was recorded): the name, which for a volume
    // without a label is its mount folder's name. Unmounted, it leaves its empty mount folder on the
    // file system that held it, whose name differs.
    return volume.name == source.volumeName;
}

} // namespace

VolumeIdentity volumeIdentity(const QString& path, const Volumes& volumes)
{
    const std::optional<MountedVolume> volume = volumes.volumeOf(path);
    if (!volume)
        return {};
    return {volume->uuid.isEmpty() ? stampedIdentity(*volume) : volume->uuid, volume->name,
            QDir::cleanPath(volume->url)};
}

std::optional<QString> fullerVolumeIdentity(const Source& source, const Volumes& volumes)
{
    if (source.kind != SourceKind::folder || !source.volumeUUID.startsWith(mountTablePrefix)
        || source.volumeUUID.contains(fileSystemIdMarker))
        return std::nullopt;
    const std::shared_ptr<const Volumes> now = volumes.readNow();
    if (!isFolderSourceOn(source, *now))
        return std::nullopt;
    const QString identity = volumeIdentity(source.rootPath, *now).uuid;
    if (identity.isEmpty() || identity == source.volumeUUID)
        return std::nullopt;
    return identity;
}

bool isSourceAvailable(const Source& source, const Volumes& volumes)
{
    if (source.kind == SourceKind::photos) {
        const std::shared_ptr<PhotoLibrary> library = sharedPhotoLibrary();
        return hasPhotosAccess(*library) && library->isReadable();
    }
    return isFolderSourceOn(source, *volumes.readNow());
}

std::optional<MountedVolume> volumeToldApartByNothing(const Source& source, const Volumes& volumes)
{
    if (source.kind != SourceKind::folder || !source.volumeUUID.startsWith(mountTablePrefix) || !isDirectory(source.rootPath))
        return std::nullopt;
    const std::optional<MountedVolume> volume = volumes.volumeOf(source.rootPath);
    if (!volume || volume->name != source.volumeName)
        return std::nullopt;
    // Recorded as the volume there reads now: by the mount table, with the birth second it may share.
    const QString table = mountTableIdentity(*volume);
    const VolumeMarks marks = marksOf(*volume);
    if ((source.volumeUUID != table && source.volumeUUID != table + marks.birthOnly()) || !toldApartByNothing(*volume, marks))
        return std::nullopt;
    return volume;
}

QSet<QString> availableSources(const QList<Source>& sources, const Volumes& volumes)
{
    QSet<QString> ids;
    std::shared_ptr<const Volumes> now;   // read at the first folder source, for all of them
    for (const Source& source : sources) {
        if (source.kind != SourceKind::folder) {
            if (isSourceAvailable(source, volumes))
                ids.insert(source.id);
            continue;
        }
        if (!now)
            now = volumes.readNow();
        if (isFolderSourceOn(source, *now))
            ids.insert(source.id);
    }
    return ids;
}

bool isProjectFolder(const QString& folderPath)
{
    for (const QString& marker : projectMarkers()) {
        if (exists(folderPath + QLatin1Char('/') + marker))
            return true;
    }
    return false;
}

bool shouldIndexPath(const QString& relativePath, const Source& source)
{
    if (source.kind != SourceKind::folder)
        return false;
    const QStringList components = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (source.rootPath == homePath() && !components.isEmpty() && !homeSubfolderNames().contains(components.first()))
        return false;
    if (isProjectFolder(source.rootPath))
        return false;
    QString folder = source.rootPath;
    for (const QString& component : components) {
        if (refusesFolderName(component))
            return false;
        folder += QLatin1Char('/') + component;
        if (isProjectFolder(folder))
            return false;
    }
    return true;
}

bool isMngAnimation(const QString& path)
{
    return pathExtension(path).compare(QLatin1String("mng"), Qt::CaseInsensitive) == 0;
}

namespace {

// The kind of files with this lower-case extension.
std::optional<MediaKind> kindOfExtension(const QString& extension)
{
    // RAW files, and photo formats that the MIME database leaves out: JPEG's "jfif", stereo
    // cameras' MPO (its first picture is the photo) and JPS, animated PNG, Radiance HDR, large
    // Photoshop documents and BigTIFF.
    static const QSet<QString> photosOutsideMimeDatabase{
        QStringLiteral("jfif"), QStringLiteral("mpo"), QStringLiteral("jps"), QStringLiteral("apng"),
        QStringLiteral("hdr"), QStringLiteral("psb"), QStringLiteral("btf"), QStringLiteral("tf8"),
        QStringLiteral("bigtiff")};
    if (rawExtensions().contains(extension) || photosOutsideMimeDatabase.contains(extension))
        return MediaKind::photo;
    static const QMimeDatabase mimeTypes;
    for (const QMimeType& type : mimeTypes.mimeTypesForFileName(QStringLiteral("file.") + extension)) {
        if (isPlaylist(type))
            return std::nullopt;
        if (const std::optional<MediaKind> kind = kindOfMimeType(type))
            return kind;
    }
    return std::nullopt;
}

} // namespace

std::optional<MediaKind> mediaKindForExtension(const QString& path)
{
    const QString extension = pathExtension(path).toLower();
    if (extension.isEmpty())
        return std::nullopt;
    // Asked for every file that is scanned or indexed, of a few extensions mostly: each thread asks
    // the shared MIME database, whose lock and glob matching cost more than the answer, once for
    // each. A folder of countless extensions only starts the table again.
    constexpr qsizetype mostKnown = 256;
    thread_local QHash<QString, std::optional<MediaKind>> known;
    if (const auto found = known.constFind(extension); found != known.cend())
        return *found;
    if (known.size() >= mostKnown)
        known.clear();
    const std::optional<MediaKind> kind = kindOfExtension(extension);
    known.insert(extension, kind);
    return kind;
}
