#include "Pellmar/library/engine/QuickIndexFile.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Hashing.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/library/engine/QuickIndexLookups.h"
#include "Pellmar/library/engine/ReadGate.h"
#include "Pellmar/media/ContentKeys.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/OwnPictures.h"
#include "Pellmar/media/Posters.h"
#include "Pellmar/media/ReaderPool.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/media/SearchText.h"
#include "Pellmar/media/Thumbnails.h"
#include "Pellmar/media/Walkers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int posterSize = 640;

// What the file system says of the file now.
struct FileValues {
    qint64 size = 0;
    bool regular = false;
    bool package = false;
};

// Nothing when the file is gone. Throws FileError with the system's reason when it is there but
// cannot be looked at: a path longer than the system takes, a folder that refuses, a failing disk.
std::optional<FileValues> fileValues(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw FileError(path, errno);
    }
    const bool package = S_ISDIR(status.st_mode) && isPackageName(QFileInfo(path).fileName());
    return FileValues{.size = qint64(status.st_size), .regular = S_ISREG(status.st_mode), .package = package};
}

QString errorText(const std::exception& error)
{
    if (const auto* databaseError = dynamic_cast<const DatabaseError*>(&error))
        return databaseError->description();
    return QString::fromUtf8(error.what());
}

// What the reader processes find in one open local file, each reading done once: a photo's
// metadata and its embedded preview come from one reading, of the photo's head as its reader
// reads it (this process reads only the bytes it hashes), unless it was read already beside others.
class FileReadings {
public:
    using PhotoOutcome = std::variant<PhotoReading, std::exception_ptr>;

    FileReadings(const RegularFile& file, const QString& path, std::optional<PhotoOutcome> photo = std::nullopt)
        : file(file), path(path), photo_(std::move(photo))
    {
    }

    // Throws what its reading threw.
    const PhotoReading& photo()
    {
        if (!photo_)
            photo_ = isolatedPhotoReading(file, path, headByteBudget(path));
        if (const auto* failure = std::get_if<std::exception_ptr>(&*photo_))
            std::rethrow_exception(*failure);
        return std::get<PhotoReading>(*photo_);
    }

    const RegularFile& file;
    const QString& path;

private:
    std::optional<PhotoOutcome> photo_;
};

MediaInfo mediaInfo(MediaKind kind, FileReadings& readings)
{
    switch (kind) {
    case MediaKind::photo: return readings.photo().info;
    case MediaKind::video: return isolatedVideoMetadata(readings.file, readings.path);
    case MediaKind::audio:
    case MediaKind::document: break;
    }
    return {};
}

// A new item's id: a UUID whose leading 48 bits count milliseconds since 1970 (version 7), the
// rest random. The index keys a dozen tables by item id; ids that grow with time put a run's new
// items side by side in each of them, where random ones would each dirty a page of their own in
// a large index.
QString timeOrderedUuid()
{
    QUuid uuid = QUuid::createUuid();
    const quint64 milliseconds = quint64(QDateTime::currentMSecsSinceEpoch());
    uuid.data1 = quint32(milliseconds >> 16);
    uuid.data2 = quint16(milliseconds & 0xFFFF);
    uuid.data3 = quint16((uuid.data3 & 0x0FFF) | 0x7000);
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

// `readings` are those of a local file (not a package), else null.
Item newItem(const QString& key, MediaKind kind, const QString& path, const QString& type, FileReadings* readings)
{
    Item item;
    item.id = timeOrderedUuid();
    item.quickHash = key;
    item.kind = kind;
    item.filename = QFileInfo(path).fileName();
    item.uti = type;
    if (readings) {
        const MediaInfo info = mediaInfo(kind, *readings);
        item.capturedAt = info.capturedAt;
        item.width = info.width;
        item.height = info.height;
        item.duration = info.duration;
        item.camera = info.camera;
        item.lens = info.lens;
    }
    return item;
}

struct SmallPicture {
    QString previewExtension;
    QString posterExtension;
};

// A photo's small preview from the preview its file carries, or a video's poster. A photo whose
// picture cannot be decoded gets none, nor does a video file of sound alone (a voice note), which
// keeps its size of 0 x 0; a video without a frame to show, or a picture that cannot be written, is
// an error.
SmallPicture writeSmallPicture(MediaKind kind, FileReadings& readings, const PictureFolder& pictures, const QString& itemID)
{
    const QString& path = readings.path;
    const QString output = QDir(pictures.path()).filePath(itemID);
    if (kind == MediaKind::photo) {
        if (const std::optional<QByteArray>& preview = readings.photo().smallPreview) {
            // Flushed with the others of its write, before the row that names it commits.
            const QString name = itemID + QStringLiteral(".preview.jpg");
            writeProxyFileAt(pictures.descriptor(), name, *preview, FileSync::withFileSystem);
            noteWrittenPreview(output + QStringLiteral(".preview.jpg"));
            return {.previewExtension = QStringLiteral("jpg")};
        }
    } else if (kind == MediaKind::video) {
        QImage frame;
        try {
            frame = isolatedPosterImage(readings.file, path, posterSize);
        } catch (const DatabaseError& error) {
            if (error.description() == QLatin1String(noVideoTrackText))
                return {};
            // The file's own content has no frame to show: the file fails, with the decoder's reason.
            throw FileError(path, error.description());
        }
        writeImageFile(frame, output + QStringLiteral(".poster.jpg"), ImageFileType::jpeg, posterQuality);
        return {.posterExtension = QStringLiteral("jpg")};
    }
    return {};
}

QString pictureFile(const QString& proxyDirectory, const QString& itemID, const QString& role)
{
    return QDir(proxyDirectory).filePath(itemID + QLatin1Char('.') + role + QStringLiteral(".jpg"));
}

// The roles of the pictures a file's work rendered for its item.
QStringList pictureRoles(const Index::IndexedFile& file)
{
    QStringList roles;
    if (!file.previewExtension.isEmpty())
        roles.append(QStringLiteral("preview"));
    if (!file.posterExtension.isEmpty())
        roles.append(QStringLiteral("poster"));
    return roles;
}

// Records a failure (or emptiness) unless the source went away meanwhile: then the files read as
// missing or unreadable are not, and the row waits for the source to come back.
void failFile(const Job& job, const Source& source, Index& index, const QString& text, FileState state)
{
    if (!isSourceAvailable(source))
        return;
    try {
        waitFor(index.run([job, text, state](Index& ix) { ix.setFileState(job, text, state); }));
    } catch (const std::exception&) {
        // The index could not take the failure either; the file stays waiting.
    }
}

// A file on its way through the reading half: hashed, and its item looked up.
struct FileUnderway {
    Job job;
    Source source;
    QString path;
    MediaKind kind = MediaKind::document;
    QString type;
    // Held until this file's reading ends: large media files are read one at a time by both workers.
    std::optional<Gate::Pass> pass;
    QString key;
    ContentKey content;
    // A media file is opened once: its readers get this descriptor, never its path to open again.
    std::optional<RegularFile> opened;
    std::optional<Item> existing;

    // Whether its item still needs what a photo's reading gives: its metadata, or its small preview.
    bool needsPhotoReading() const
    {
        return opened && kind == MediaKind::photo
            && (!existing || (existing->previewExtension.isEmpty() && existing->posterExtension.isEmpty()));
    }
};

// The first steps of the reading half of one file's work: its content key and its item, looked up
// on `lookup`, a read-only connection lent by LookupConnections. Nothing when the file ended here
// (empty).
std::optional<FileUnderway> startFile(const Job& job, const QHash<QString, Source>& sources, Index& index, Index& lookup)
{
    FileUnderway underway{.job = job, .source = sources.value(job.sourceID)};
    const QString& path = underway.path = underway.source.rootPath + QLatin1Char('/') + job.relativePath;
    const std::optional<FileValues> values = job.local ? fileValues(path) : std::nullopt;
    const bool package = values && values->package;
    // Looked up once: each look at a name asks the shared MIME database.
    const std::optional<MediaKind> kindByName = package ? std::nullopt : mediaKindForExtension(path);
    underway.kind = kindByName.value_or(MediaKind::document);
    underway.type = fileTypeName(path, package);
    const bool media = job.local && kindByName;
    if (media && values)
        underway.pass = ReadGate::passFor(values->size);

    if (!job.local) {
        underway.key = QStringLiteral("unhashed:") + job.sourceID + QLatin1Char(':') + job.relativePath;
    } else {
        if (values && !values->regular && !package)
            throw FileError(path, QString::fromLatin1(notRegularFileText));   // a FIFO or a device is never opened
        const qint64 size = package ? packageSize(path) : values ? values->size : 0;
        if (size == 0) {
            failFile(job, underway.source, index, QStringLiteral("empty file"), FileState::empty);
            return std::nullopt;
        }
        if (package) {
            underway.key = folderHash(path, size);
        } else {
            const RegularFile& file = underway.opened.emplace(path);
            file.require();
            const QByteArray head = file.readHead(quickHashPrefixLength);
            const CopiesLookup copiesOf = [&lookup](const QString& hash) {
                return lookup.runHere([&hash](Index& ix) { return ix.contentCopies(hash); });
            };
            underway.content = contentKeyOf(size, quickHash(path, size, head), [&] { return tailHash(path, size); },
                                            sources, index, copiesOf);
            underway.key = underway.content.key;
        }
    }
    underway.existing = lookup.runHere([&key = underway.key](Index& ix) { return ix.itemByHash(key); });
    return underway;
}

// A read of the index that the look-ups of several files share, begun at its first look-up: each
// read begun costs system calls (the log's lock, the file's size), a look-up within one none.
class SharedRead {
public:
    explicit SharedRead(Index& lookup) : lookup_(lookup) {}

    Index& connection()
    {
        if (!snapshot_)
            snapshot_.emplace(lookup_.database());
        return lookup_;
    }
    // Ends the read, for work that may take long: a read held open keeps the log from being
    // written back past it.
    void end() { snapshot_.reset(); }

private:
    Index& lookup_;
    std::optional<ReadSnapshot> snapshot_;
};

// The rest of the reading half: the item made when new, its picture, its search text. `photo` is
// the file's photo reading when it was read beside others.
ReadFile finishFile(const FileUnderway& underway, const PictureFolder& pictures,
                    std::optional<FileReadings::PhotoOutcome> photo = std::nullopt)
{
    const Job& job = underway.job;
    ReadFile read{.newItem = !underway.existing};
    Index::IndexedFile& file = read.file;
    file.job = job;
    file.quickHash = underway.key;
    file.tailHash = underway.content.tailHash;
    file.tailUnchecked = underway.content.tailUnchecked;
    std::optional<FileReadings> readings;
    if (underway.opened)
        readings.emplace(*underway.opened, underway.path, std::move(photo));
    FileReadings* openReadings = readings ? &*readings : nullptr;
    file.item = underway.existing ? *underway.existing
                                  : newItem(underway.key, underway.kind, underway.path, underway.type, openReadings);
    if (job.local) {
        // The item this file stood for while it was not on this computer goes once nothing names it.
        file.orphanKey = QStringLiteral("unhashed:") + job.sourceID + QLatin1Char(':') + job.relativePath;
        if (openReadings && file.item.previewExtension.isEmpty() && file.item.posterExtension.isEmpty()) {
            const SmallPicture picture = writeSmallPicture(file.item.kind, *openReadings, pictures, file.item.id);
            file.previewExtension = picture.previewExtension;
            file.posterExtension = picture.posterExtension;
        }
    }
    file.searchText = itemSearchText(file.item, job.relativePath, underway.source, underway.type);
    return read;
}

// Runs one step of a file's reading half, which gives an optional: a failure of the file's own
// fails it, one of the index or the "Proxies" folder leaves it waiting, and both give nothing; a
// ReaderFailure goes on to the caller.
template <typename Step>
auto fileStep(const Job& job, const QHash<QString, Source>& sources, Index& index, Step step) -> decltype(step())
{
    try {
        return step();
    } catch (const FileError& error) {
        failFile(job, sources.value(job.sourceID), index, errorText(error), FileState::failed);
    } catch (const ReaderFailure&) {
        throw;
    } catch (const std::exception& error) {
        // The index or the "Proxies" folder failed (an interrupt, a full disk), not the file: it
        // waits for the next run.
        qCInfo(logIndex, "%s waits: %s", qUtf8Printable(job.relativePath), qUtf8Printable(errorText(error)));
    }
    return std::nullopt;
}

} // namespace

PictureFolder::PictureFolder(QString path)
    : path_(std::move(path))
    , folder_(::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

std::optional<ReadFile> readFolderFile(const Job& job, const QHash<QString, Source>& sources, Index& index,
                                       LookupConnections& lookups, const PictureFolder& pictures)
{
    return fileStep(job, sources, index, [&]() -> std::optional<ReadFile> {
        const std::optional<FileUnderway> underway = lookups.run([&](Index& lookup) {
            SharedRead read(lookup);
            return startFile(job, sources, index, read.connection());
        });
        if (!underway)
            return std::nullopt;
        return finishFile(*underway, pictures);
    });
}

QList<FolderFileReading> readFolderFiles(const QList<Job>& jobs, const QHash<QString, Source>& sources, Index& index,
                                         LookupConnections& lookups, const PictureFolder& pictures, int readersAtMost)
{
    QList<FolderFileReading> readings(jobs.size());
    // Each file is hashed and looked up, all in one read of the index; a file that holds the read
    // gate is read to its end at once, alone, so that no thread holds the gate while it waits for
    // more.
    std::vector<std::optional<FileUnderway>> underway(size_t(jobs.size()));
    const auto startAll = [&](Index& lookup) {
        SharedRead read(lookup);
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            try {
                std::optional<FileUnderway> started = fileStep(
                    jobs[i], sources, index, [&] { return startFile(jobs[i], sources, index, read.connection()); });
                if (started && started->pass) {
                    read.end();
                    readings[i] = fileStep(jobs[i], sources, index,
                                           [&] { return std::optional<ReadFile>(finishFile(*started, pictures)); });
                } else {
                    underway[size_t(i)] = std::move(started);
                }
            } catch (const ReaderFailure& failure) {
                readings[i] = failure;
            }
        }
    };
    try {
        lookups.run(startAll);
    } catch (const DatabaseError& error) {
        // No connection to look the files up on: they wait for the next run.
        qCInfo(logIndex, "a batch of %lld files waits: %s", qint64(jobs.size()), qUtf8Printable(error.description()));
    }
    // The photos are read together, a few to a reader's request.
    std::vector<PhotoToRead> photos;
    std::vector<qsizetype> photoOf;   // the file of each photo
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const std::optional<FileUnderway>& file = underway[size_t(i)];
        if (file && file->needsPhotoReading()) {
            photos.push_back({.file = &*file->opened, .path = file->path, .headLength = headByteBudget(file->path)});
            photoOf.push_back(i);
        }
    }
    std::vector<std::optional<FileReadings::PhotoOutcome>> photoReadings(size_t(jobs.size()));
    if (!photos.empty()) {
        std::vector<FileReadings::PhotoOutcome> read = isolatedPhotoReadings(photos, readersAtMost);
        for (size_t p = 0; p < read.size(); ++p)
            photoReadings[size_t(photoOf[p])] = std::move(read[p]);
    }
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        if (!underway[size_t(i)])
            continue;
        try {
            readings[i] = fileStep(jobs[i], sources, index, [&] {
                return std::optional<ReadFile>(
                    finishFile(*underway[size_t(i)], pictures, std::move(photoReadings[size_t(i)])));
            });
        } catch (const ReaderFailure& failure) {
            readings[i] = failure;
        }
    }
    return readings;
}

RecordedFiles recordFolderFiles(const QList<ReadFile>& reads, Index& index, const QString& proxyDirectory)
{
    if (reads.isEmpty())
        return {};
    QList<Index::IndexedFile> files;
    files.reserve(reads.size());
    for (const ReadFile& read : reads)
        files.append(read.file);
    // A picture rendered under the name of a new item whose content another file linked first
    // moves to the standing item's name, still before the row that points at it is committed.
    const Index::PicturePlacer placePicture = [proxyDirectory](const Index::IndexedFile& file, const QString& standingID) {
        for (const QString& role : pictureRoles(file)) {
            if (::rename(QFile::encodeName(pictureFile(proxyDirectory, file.item.id, role)).constData(),
                         QFile::encodeName(pictureFile(proxyDirectory, standingID, role)).constData())
                != 0)
                return false;
        }
        return true;
    };
    // The files whose writes failed were read: the index failed them, not their own content, so
    // they wait for the next run rather than fail for good.
    QList<Index::IndexedOutcome> outcomes;
    try {
        // The small previews were written without a flush each: they reach the disk together,
        // before the rows that name them commit.
        if (std::any_of(files.cbegin(), files.cend(), [](const Index::IndexedFile& file) { return !file.previewExtension.isEmpty(); }))
            syncFileSystem(proxyDirectory);
        outcomes = waitFor(index.run([files, placePicture](Index& ix) { return ix.recordIndexedFiles(files, placePicture); }));
    } catch (const std::exception& error) {
        qCInfo(logIndex, "a batch of %lld files waits: %s", qint64(files.size()), qUtf8Printable(errorText(error)));
        outcomes = QList<Index::IndexedOutcome>(files.size());
    }
    RecordedFiles recorded;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const Index::IndexedFile& file = files[i];
        if (outcomes[i].written) {
            if (!pictureRoles(file).isEmpty())
                recorded.pictured.append(outcomes[i].itemID);
            continue;
        }
        if (!outcomes[i].error.isEmpty())
            qCInfo(logIndex, "%s waits: %s", qUtf8Printable(file.job.relativePath), qUtf8Printable(outcomes[i].error));
        if (outcomes[i].deferred)
            recorded.deferred.append(file.job);
        // A picture rendered for a new item that was not recorded has nothing that points at it.
        if (reads[i].newItem) {
            for (const QString& role : pictureRoles(file))
                QFile::remove(pictureFile(proxyDirectory, file.item.id, role));
        }
    }
    return recorded;
}

QString fileTypeName(const QString& path, bool package)
{
    static const QMimeDatabase mimeTypes;
    const QMimeType type = mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (type.isDefault() && package)
        return QStringLiteral("inode/directory");
    return type.name();
}

OwnItem ownItemOfFile(const QString& key, const Source& source, const QString& relativePath, const QString& proxyDirectory)
{
    const QString path = source.rootPath + QLatin1Char('/') + relativePath;
    const MediaKind kind = mediaKindForExtension(path).value_or(MediaKind::document);
    const QString type = fileTypeName(path, false);
    const RegularFile file(path);
    file.require();
    FileReadings readings(file, path);
    OwnItem own{.item = newItem(key, kind, path, type, &readings)};
    try {
        const SmallPicture picture = writeSmallPicture(kind, readings, PictureFolder(proxyDirectory), own.item.id);
        own.item.previewExtension = picture.previewExtension;
        own.item.posterExtension = picture.posterExtension;
    } catch (const std::exception&) {
        // Without a picture the item waits for its larger preview like any other.
    }
    own.searchText = itemSearchText(own.item, relativePath, source, type);
    return own;
}

void indexFolderFile(const Job& job, const Source& source, Index& index, const QString& proxyDirectory)
{
    const QHash<QString, Source> sources{{source.id, source}};
    try {
        LookupConnections lookups(index);
        if (std::optional<ReadFile> read = readFolderFile(job, sources, index, lookups, PictureFolder(proxyDirectory)))
            recordFolderFiles({*read}, index, proxyDirectory);
    } catch (const ReaderFailure& failure) {
        qCInfo(logIndex, "%s waits: %s", qUtf8Printable(job.relativePath), qUtf8Printable(failure.text()));
    }
}
