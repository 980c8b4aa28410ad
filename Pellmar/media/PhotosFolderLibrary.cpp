/*
 * Keeps a photo library in a folder that holds a database, an originals folder and a staging
 * folder, and serves it through the PhotoLibrary interface. Reads take mutex_, run SQL through the
 * read connection, and turn a DatabaseError into an empty answer counted in readFailures_. A
 * change runs on the serial executor changes_: apply copies each new asset's file into a locked
 * staging folder, syncs the folders, commits every request in one transaction, then moves the
 * copies into originals. Each change then rewrites a stamp file beginning with instanceID_. The
 * watch thread, started by the first observer, reads that stamp and tells observers about other
 * processes' changes.
 */
#include "Pellmar/media/PhotosFolderLibrary.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/index/Model.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/FolderDescriptors.h"
#include "Pellmar/media/PhotosFolderMedia.h"
#include "Pellmar/media/PhotosFolderStaging.h"
#include "Pellmar/platform/PlaceWords.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace photosfolder;

namespace {

// The column order matches the indexes readCollection reads (0 to 4), so changing one means
// changing the other.
const QString collectionColumns = QStringLiteral("id, title, is_folder, type, subtype");
// Every query built by assets() must name the assets table "a", and the column order matches
// readAsset's indexes 0 to 8.
const QString assetColumns = QStringLiteral(
    "a.id, a.media_type, a.media_subtypes, a.created, a.modified, a.favorite, a.width, a.height, a.duration");

// One value per "?" placeholder, in order.
SqlValues valuesOf(const QStringList& texts)
{
    return SqlValues(texts.cbegin(), texts.cend());
}

// A NULL title leaves localizedTitle unset rather than empty.
PhotoCollection readCollection(const Statement& row)
{
    PhotoCollection collection;
    collection.localIdentifier = row.text(0);
    if (!row.isNull(1))
        collection.localizedTitle = row.text(1);
    collection.isFolder = row.boolean(2);
    collection.type = row.int64(3);
    collection.subtype = row.int64(4);
    return collection;
}

// Created and modified dates stay absent when NULL; duration is read as a plain number.
PhotoAsset readAsset(const Statement& row)
{
    PhotoAsset asset;
    asset.localIdentifier = row.text(0);
    asset.mediaType = PhotoMediaType(row.int64(1));
    asset.mediaSubtypes = row.int64(2);
    asset.creationDate = row.optionalReal(3);
    asset.modificationDate = row.optionalReal(4);
    asset.favorite = row.boolean(5);
    asset.pixelWidth = row.int64(6);
    asset.pixelHeight = row.int64(7);
    asset.duration = row.real(8);
    return asset;
}

} // namespace

// The copies of one change, in staging until the change is committed.
struct PhotosFolderLibrary::StagedChange {
    // One copy per CreateAsset request, appended in request order; commit takes them back by index
    // in that same order.
    struct Copy {
        QString assetIdentifier;
        QString fileName;
        QString uniformTypeIdentifier;
        qint64 size = 0;
        ImportedAssetFacts facts;
    };

    // Descriptor of the library's shared staging folder; while it is closed, the destructor does
    // nothing.
    FileDescriptor staging;
    // Random UUID naming both the change folder and its "<name>.lock" file inside staging.
    QByteArray name;
    // Absolute path of the change folder, under which each asset gets its own folder.
    QString folder;
    std::unique_ptr<FileLock> lock;
    QList<Copy> copies;
    // Set by apply only after commit returns, and it decides whether the destructor deletes the
    // copies.
    bool committed = false;

    // A new folder in staging, locked before it exists so that no other process sees it unlocked.
    void begin(int library, const QString& libraryPath)
    {
        const QByteArray stagingEntry = QFile::encodeName(stagingName);
        // EEXIST is accepted because all changes, from any process, share the one staging folder.
        if (::mkdirat(library, stagingEntry.constData(), 0777) != 0 && errno != EEXIST)
            throw storeFailed(QStringLiteral("the files"));
        staging = openFolderAt(library, stagingEntry);
        name = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        folder = QDir(libraryPath).filePath(stagingName + QLatin1Char('/') + QString::fromLatin1(name));
        if (!staging.isOpen())
            throw storeFailed(QStringLiteral("the files"));
        lock = std::make_unique<FileLock>(staging.get(), name + ".lock", true);
        // A name that already exists also fails here, so a change never writes into another
        // change's folder.
        if (!lock->held() || ::mkdirat(staging.get(), name.constData(), 0777) != 0)
            throw storeFailed(QStringLiteral("the files"));
    }

    // Copies of a change that did not commit go; those of a committed change that could not all be
    // moved stay, for the recovery to move once the lock is released.
    ~StagedChange()
    {
        // Nothing is removed unless this object holds the lock, so a failed begin never deletes
        // another change's files.
        if (!staging.isOpen() || !lock || !lock->held())
            return;
        if (committed) {
            const FileDescriptor change = openFolderAt(staging.get(), name);
            if (change.isOpen() && !listFolder(change.get(), false).entries.empty())
                return;
        }
        // The change folder goes first and the lock file after it, so the lock entry exists for as
        // long as the folder does.
        removeEntryAt(staging.get(), name);
        ::unlinkat(staging.get(), (name + ".lock").constData(), 0);
    }
};

// Each object gets a fresh instanceID_, so two library objects in one process still tell their
// stamps apart.
PhotosFolderLibrary::PhotosFolderLibrary(QString path)
    : path_(std::move(path))
    , instanceID_(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , changes_(QStringLiteral("photos-library"))
{
}

// Joins the watch thread before the members go, so the finished handler has deleted watcher_ by
// then.
PhotosFolderLibrary::~PhotosFolderLibrary()
{
    if (watchThread_) {
        watchThread_->quit();
        watchThread_->wait();
    }
}

// apply reads the hook without a lock, so it must be set before any change is submitted.
void PhotosFolderLibrary::setChangeStageHook(std::function<void(ChangeStage)> hook)
{
    changeStageHook_ = std::move(hook);
}

// Takes mutex_ itself, so callers call it from their catch blocks, after the locker inside the try
// has been destroyed.
void PhotosFolderLibrary::noteReadFailure(const DatabaseError& error) const
{
    qCWarning(logPhotos).noquote() << QStringLiteral("The photo library cannot be read: ") + error.description();
    QMutexLocker lock(&mutex_);
    // Only the count and the latest message are kept; earlier messages are overwritten.
    ++readFailures_.count;
    readFailures_.lastError = QStringLiteral("%1 could not be read (%2). Nothing was removed from the index.")
                                  .arg(QString::fromUtf16(photoLibraryLabel), error.description());
}

PhotoLibrary::ReadFailures PhotosFolderLibrary::readFailures() const
{
    // Returns a copy taken under the lock, since reads on other threads update it.
    QMutexLocker lock(&mutex_);
    return readFailures_;
}

PhotoAuthorizationStatus PhotosFolderLibrary::authorizationStatus() const
{
    // The folder library has no permission step, so it always reports authorized.
    return PhotoAuthorizationStatus::authorized;
}

void PhotosFolderLibrary::requestAuthorization(std::function<void(PhotoAuthorizationStatus)> answered)
{
    // The callback runs synchronously, before requestAuthorization returns.
    answered(PhotoAuthorizationStatus::authorized);
}

bool PhotosFolderLibrary::isReadable() const
{
    try {
        QMutexLocker lock(&mutex_);
        // Without its database the library is not there to read (moved, deleted, on a drive that
        // is away, or never made): an empty answer would pass for every asset deleted.
        if (!QFileInfo::exists(QDir(path_).filePath(databaseName)))
            return false;
        // The outer count always yields exactly one row (0 or 1), so step() is true for an empty
        // library as well as a full one, and the LIMIT keeps the cost the same at any size.
        Statement row(database(Access::read)->db(), QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM assets LIMIT 1)"));
        return row.step();
    } catch (const DatabaseError& error) {
        noteReadFailure(error);
        return false;
    }
}

// `where` is spliced into the SQL text, so callers pass fixed clauses and send user values only
// through `values`. ORDER BY rowid gives insertion order; with no database the answer is empty.
QList<PhotoCollection> PhotosFolderLibrary::collections(const QString& where, const QStringList& values) const
{
    QList<PhotoCollection> found;
    try {
        QMutexLocker lock(&mutex_);
        Database* db = database(Access::read);
        if (!db)
            return found;
        Statement rows(db->db(), QStringLiteral("SELECT ") + collectionColumns + QStringLiteral(" FROM collections WHERE ")
                                     + where + QStringLiteral(" ORDER BY rowid"));
        rows.bind(valuesOf(values));
        while (rows.step())
            found.append(readCollection(rows));
    } catch (const DatabaseError& error) {
        noteReadFailure(error);
    }
    return found;
}

QList<PhotoCollection> PhotosFolderLibrary::fetchTopLevelUserCollections() const
{
    // An empty parent_id marks the top level, which is what commit writes for every album it
    // creates.
    return collections(QStringLiteral("parent_id = ''"), {});
}

QList<PhotoCollection> PhotosFolderLibrary::fetchCollections(const QString& folderIdentifier) const
{
    // The identifier is bound twice: once for the children and once for the EXISTS check, so an
    // album's identifier yields no children.
    return collections(
        QStringLiteral("parent_id = ? AND EXISTS (SELECT 1 FROM collections f WHERE f.id = ? AND f.is_folder = 1)"),
        {folderIdentifier, folderIdentifier});
}

QList<PhotoCollection> PhotosFolderLibrary::fetchAlbums(const QStringList& identifiers) const
{
    QList<PhotoCollection> found;
    // One query per identifier: results follow the given order, unknown identifiers add nothing
    // and repeated ones repeat.
    for (const QString& identifier : identifiers)
        found += collections(QStringLiteral("id = ? AND is_folder = 0"), {identifier});
    return found;
}

QList<PhotoCollection> PhotosFolderLibrary::fetchFolders(const QStringList& identifiers) const
{
    QList<PhotoCollection> found;
    for (const QString& identifier : identifiers)
        found += collections(QStringLiteral("id = ? AND is_folder = 1"), {identifier});
    return found;
}

// Media types are enum numbers written into the SQL as text, not bound, and the filter is appended
// with AND, so `from` must already end in a WHERE clause.
QList<PhotoAsset> PhotosFolderLibrary::assets(const QString& from, const QString& ordinal, const QStringList& values,
                                              const PhotoAssetFetchOptions& options) const
{
    QString sql = QStringLiteral("SELECT ") + assetColumns + QStringLiteral(" FROM ") + from;
    if (!options.mediaTypes.isEmpty()) {
        QStringList types;
        for (PhotoMediaType type : options.mediaTypes)
            types.append(QString::number(qint64(type)));
        sql += QStringLiteral(" AND a.media_type IN (") + types.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // "created IS NOT NULL" sorts 0 before 1, so undated assets come first, then dates ascending,
    // with ties broken by `ordinal`. For example, created NULL, 5 and 3 come out as NULL, 3, 5.
    sql += options.oldestFirst ? QStringLiteral(" ORDER BY a.created IS NOT NULL, a.created, ") + ordinal
                               : QStringLiteral(" ORDER BY ") + ordinal;
    QList<PhotoAsset> found;
    try {
        QMutexLocker lock(&mutex_);
        Database* db = database(Access::read);
        if (!db)
            return found;
        Statement rows(db->db(), sql);
        rows.bind(valuesOf(values));
        while (rows.step())
            found.append(readAsset(rows));
    } catch (const DatabaseError& error) {
        noteReadFailure(error);
    }
    return found;
}

QList<PhotoAsset> PhotosFolderLibrary::fetchAssets(const PhotoAssetFetchOptions& options) const
{
    // "WHERE 1" is always true and gives the media-type filter a clause to extend with AND.
    return assets(QStringLiteral("assets a WHERE 1"), QStringLiteral("a.rowid"), {}, options);
}

QList<PhotoAsset> PhotosFolderLibrary::fetchAssets(const QString& albumIdentifier,
                                                   const PhotoAssetFetchOptions& options) const
{
    // Ordering by m.rowid returns an album's assets in the order they were added to it.
    return assets(QStringLiteral("album_assets m JOIN assets a ON a.id = m.asset_id WHERE m.album_id = ?"),
                  QStringLiteral("m.rowid"), {albumIdentifier}, options);
}

QList<PhotoAsset> PhotosFolderLibrary::fetchAssets(const QStringList& identifiers) const
{
    QList<PhotoAsset> found;
    for (const QString& identifier : identifiers)
        found += assets(QStringLiteral("assets a WHERE a.id = ?"), QStringLiteral("a.rowid"), {identifier}, {});
    return found;
}

QList<PhotoAssetResource> PhotosFolderLibrary::resources(const QString& assetIdentifier) const
{
    QList<PhotoAssetResource> found;
    try {
        QMutexLocker lock(&mutex_);
        Database* db = database(Access::read);
        if (!db)
            return found;
        Statement rows(db->db(), QStringLiteral("SELECT idx, type, uti, original_filename, size FROM resources "
                                                "WHERE asset_id = ? ORDER BY idx"));
        rows.bind({assetIdentifier});
        while (rows.step())
            found.append({assetIdentifier, rows.int64(0), PhotoResourceType(rows.int64(1)), rows.text(2), rows.text(3),
                          rows.isNull(4) ? std::nullopt : std::optional<qint64>(rows.int64(4))});
    } catch (const DatabaseError& error) {
        noteReadFailure(error);
    }
    return found;
}

// A database error becomes notFound here and is not counted in readFailures_. An empty stored path
// is returned as it is, and callers read it as not on this computer.
QString PhotosFolderLibrary::resourceFile(const QString& assetIdentifier, qint64 index) const
{
    try {
        QMutexLocker lock(&mutex_);
        if (Database* db = database(Access::read)) {
            // With no database, or no matching row, control falls through to the notFound throw
            // below.
            Statement row(db->db(), QStringLiteral("SELECT file FROM resources WHERE asset_id = ? AND idx = ?"));
            row.bind({assetIdentifier, index});
            if (row.step())
                return row.text(0);
        }
    } catch (const DatabaseError& error) {
        throw PhotoLibraryError(PhotoLibraryError::Code::notFound, error.description());
    }
    throw PhotoLibraryError(PhotoLibraryError::Code::notFound, QStringLiteral("The resource is not in the library."));
}

RegularFile PhotosFolderLibrary::openResourceFile(const QString& storedPath, const QString& originalFilename) const
{
    // The stored path is resolved against the opened library folder, not against path_ as text.
    const FileDescriptor library = openLibraryFolder(path_);
    std::optional<RegularFile> file = openOriginal(library.get(), storedPath);
    if (!file)
        throw PhotoLibraryError(PhotoLibraryError::Code::notFound,
                                QStringLiteral("The library names a file of %1 outside its originals folder.").arg(originalFilename));
    return std::move(*file);
}

// Only the first resource of the requested type is tried: if its file is missing, a later resource
// of the same type is not tried.
std::optional<OriginalFile> PhotosFolderLibrary::localFile(const QString& assetIdentifier, PhotoResourceType type) const
{
    for (const PhotoAssetResource& resource : resources(assetIdentifier)) {
        if (resource.type != type)
            continue;
        try {
            const QString stored = resourceFile(assetIdentifier, resource.index);
            if (stored.isEmpty())
                return std::nullopt;
            RegularFile file = openResourceFile(stored, resource.originalFilename);
            if (!file.isOpen())
                return std::nullopt;
            // The returned path joins path_ with the stored relative path, while `file` is the
            // descriptor opened through the folder.
            return OriginalFile{QDir(path_).filePath(stored), std::move(file)};
        } catch (const PhotoLibraryError&) {
            return std::nullopt;   // gone since the resources were read, or outside the originals
        }
    }
    return std::nullopt;
}

void PhotosFolderLibrary::requestData(const PhotoAssetResource& resource,
                                      const std::function<bool(const QByteArray& chunk)>& receive) const
{
    // May throw notFound from resourceFile before any data is sent.
    const QString path = resourceFile(resource.assetLocalIdentifier, resource.index);
    if (path.isEmpty())
        throw PhotoLibraryError(PhotoLibraryError::Code::networkAccessRequired,
                                QStringLiteral("The data is not on this computer."));
    // `stored` must outlive the loop, because the QFile only wraps its descriptor.
    const RegularFile stored = openResourceFile(path, resource.originalFilename);
    QFile file;
    if (!stored.isOpen() || !file.open(stored.descriptor(), QIODevice::ReadOnly))
        throw PhotoLibraryError(PhotoLibraryError::Code::notFound,
                                QStringLiteral("The file of %1 is missing from the library.").arg(resource.originalFilename));
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(dataChunkSize);
        // An empty read before atEnd means the file could not be read, not that it ended.
        if (chunk.isEmpty())
            throw PhotoLibraryError(PhotoLibraryError::Code::notFound,
                                    QStringLiteral("The file of %1 could not be read.").arg(resource.originalFilename));
        // A receiver that returns false ends the transfer early, without an error.
        if (!receive(chunk))
            return;
    }
}

std::optional<QImage> PhotosFolderLibrary::requestImage(const QString& assetIdentifier, PhotoImageDeliveryMode,
                                                        int side) const
{
    // The photo resource is tried before the video one; the delivery mode is ignored.
    for (const PhotoResourceType type : {PhotoResourceType::photo, PhotoResourceType::video}) {
        if (const std::optional<OriginalFile> original = localFile(assetIdentifier, type))
            return renderedAssetFile(original->file, original->path, type, side);
    }
    return std::nullopt;
}

std::optional<PhotoLocalFile> PhotosFolderLibrary::requestVideoFile(const QString& assetIdentifier) const
{
    const std::optional<OriginalFile> original = localFile(assetIdentifier, PhotoResourceType::video);
    if (!original)
        return std::nullopt;
    // Device and inode come from the opened descriptor, so a caller can check that the path still
    // names that same file.
    const FileIdentity identity = original->file.identity();
    return PhotoLocalFile{original->path, quint64(identity.device), quint64(identity.inode)};
}

std::optional<OriginalFile> PhotosFolderLibrary::originalFile(const QString& assetIdentifier) const
{
    const QList<PhotoAssetResource> all = resources(assetIdentifier);
    // The first resource in idx order sets the type, and localFile then finds that same resource
    // first, because resources() is ordered by idx.
    return all.isEmpty() ? std::nullopt : localFile(assetIdentifier, all.first().type);
}

QFuture<void> PhotosFolderLibrary::performChanges(std::function<void(PhotoLibraryChanges&)> block)
{
    // If block or apply throws, the rest of the task is skipped: no stamp is written and no
    // observer is told.
    return changes_.submit([this, block = std::move(block)] {
        PhotoLibraryChanges changes;
        block(changes);
        apply(changes);
        stampChange();
        observers_.notify();
    });
}

void PhotosFolderLibrary::registerChangeObserver(std::weak_ptr<PhotoLibraryChangeObserver> observer)
{
    // The observer is added on every call, but the watch thread is created only once, under
    // watchMutex_.
    observers_.add(std::move(observer));
    QMutexLocker lock(&watchMutex_);
    if (watchThread_)
        return;
    watchThread_ = std::make_unique<QThread>();
    watchThread_->setObjectName(QStringLiteral("photos-library-watch"));
    // Everything that touches the disk happens on the watch thread: the library may lie on a drive
    // that sleeps. The folder is watched from the first observer on, so it is made when it does not
    // exist yet.
    // Timed by the kernel's coarse clock, as file times are: a stamp written after it is never older.
    struct timespec registered {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &registered);
    // QThread::started is emitted on the new thread, and DirectConnection runs this there, so
    // watcher_ lives on the watch thread and its signals are handled there.
    QObject::connect(watchThread_.get(), &QThread::started, watchThread_.get(), [this, registered] {
        if (!QDir().mkpath(path_))
            return;
        watcher_ = new QFileSystemWatcher(QStringList{path_});
        // stampChange replaces the stamp file, which changes the library folder's entries and
        // fires directoryChanged.
        QObject::connect(watcher_, &QFileSystemWatcher::directoryChanged, watcher_, [this] { noteStamp(); });
        const std::optional<Stamp> stamp = readStamp();
        // The current stamp becomes the baseline, so a later directoryChanged reports only a stamp
        // that differs.
        lastStamp_ = stamp ? stamp->text : QByteArray();
        // A change another process made between the registration and the watch's start is told now.
        if (stamp && !stamp->text.startsWith(instanceID_.toUtf8()) && stamp->writtenSince(registered))
            observers_.notify();
    }, Qt::DirectConnection);
    // Deleted on the watch thread as it ends, not by deleteLater(): once the application object is
    // gone, Qt delivers no posted event, and the watcher with its inotify descriptor would be left.
    QObject::connect(watchThread_.get(), &QThread::finished, watchThread_.get(), [this] { delete std::exchange(watcher_, nullptr); },
                     Qt::DirectConnection);
    watchThread_->start();
    // The shared library lives until the exit handlers run, after the application object and the
    // Qt state that the watch thread's event loop uses are gone: the thread ends with the
    // application object instead.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // Runs as the application object is destroyed, and waits for the thread to end there.
        QObject::connect(application, &QObject::destroyed, watchThread_.get(), [thread = watchThread_.get()] {
            thread->quit();
            thread->wait();
        }, Qt::DirectConnection);
    }
}

std::optional<PhotosFolderLibrary::Stamp> PhotosFolderLibrary::readStamp() const
{
    // A regular file of a few bytes, never a link: a FIFO or a device there would hold the thread.
    const FileDescriptor library = openLibraryFolder(path_);
    try {
        const RegularFile file(library.get(), QFile::encodeName(stampName));
        // The size is capped at stampSizeLimit; the modification time is what writtenSince
        // compares.
        return Stamp{.text = file.readAll(stampSizeLimit), .written = file.status().st_mtim};
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// The stamp is "<instanceID> <random UUID>": the random part makes every stamp differ, even two
// from one object, so noteStamp sees each change.
void PhotosFolderLibrary::stampChange() const
{
    // The change itself is stored; a stamp that cannot be written only costs the other processes
    // this one notice. A new file replaces the name, so a link there is replaced, not written through.
    const FileDescriptor library = openLibraryFolder(path_);
    try {
        if (library.isOpen())
            replaceFileAt(library.get(), QFile::encodeName(stampName),
                          (instanceID_ + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces)).toUtf8());
    } catch (const FileError& error) {
        qCWarning(logPhotos) << "the photo library's change stamp was not written:" << error.what();
    }
}

void PhotosFolderLibrary::noteStamp()
{
    const std::optional<Stamp> stamp = readStamp();
    // Folder changes that leave the stamp alone, such as staging traffic, read back the same text
    // and are ignored.
    if (!stamp || stamp->text == lastStamp_)
        return;
    lastStamp_ = stamp->text;
    if (!stamp->text.startsWith(instanceID_.toUtf8()))   // this object's own changes were told already
        observers_.notify();
}

// Order matters: the layout check and recovery of dead changes come first, then copying into
// staging, syncing, commit, marking the change committed, and moving. A throw before commit
// returns leaves committed false, so the destructor deletes the copies; a throw while moving
// leaves them for recovery.
void PhotosFolderLibrary::apply(const PhotoLibraryChanges& changes)
{
    requireSoundLayout();
    {
        QMutexLocker lock(&mutex_);
        recoverInterruptedChanges(*database(Access::write));
    }
    const FileDescriptor library = openLibraryFolder(path_);

    StagedChange staged;
    const QMimeDatabase mimeTypes;
    for (const auto& request : changes.requests()) {
        const auto* create = std::get_if<PhotoLibraryChanges::CreateAsset>(&request);
        if (!create)
            continue;
        // Staging starts only at the first CreateAsset, so changes without new assets touch no
        // files.
        if (!staged.lock)
            staged.begin(library.get(), path_);
        const QString name = safeFileName(create->originalFilename);
        const QString assetFolder = QDir(staged.folder).filePath(assetFolderName(create->localIdentifier));
        // The facts are read from the source file before it is copied.
        const ImportedAssetFacts facts = importedAssetFacts(create->filePath, create->resourceType);
        if (!QDir().mkpath(assetFolder))
            throw storeFailed(name);
        copyFile(create->filePath, QDir(assetFolder).filePath(name));
        syncFolder(assetFolder);
        // The size recorded is the source file's size, and the type is guessed from the file
        // name's extension only.
        staged.copies.append(StagedChange::Copy{create->localIdentifier, name,
                                                mimeTypes.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name(),
                                                QFileInfo(create->filePath).size(), facts});
    }
    if (staged.lock) {
        // The copies' names are on the disk before the commit names the copies.
        syncFolder(staged.folder);
        syncFolder(QDir(path_).filePath(stagingName));
        syncFolder(path_);
    }
    if (changeStageHook_)
        changeStageHook_(ChangeStage::copied);

    commit(changes, staged);
    staged.committed = true;
    if (changeStageHook_)
        changeStageHook_(ChangeStage::committed);

    // With no staging the descriptor stays empty; the loop below does not run then, because there
    // are no copies.
    const FileDescriptor change = staged.lock ? openFolderAt(staged.staging.get(), staged.name) : FileDescriptor();
    for (const StagedChange::Copy& copy : staged.copies)
        moveToOriginals(library.get(), change.get(), QFile::encodeName(assetFolderName(copy.assetIdentifier)));
}

void PhotosFolderLibrary::commit(const PhotoLibraryChanges& changes, const StagedChange& staged)
{
    // Every row written by this change gets the same modification time.
    const double now = currentDate();
    try {
        QMutexLocker lock(&mutex_);
        Database& db = *database(Access::write);
        Transaction transaction(db);
        // copyIndex walks staged.copies in the same request order apply used to fill it, so the
        // changes given here must be the ones apply copied.
        qsizetype copyIndex = 0;
        // The first statement of the transaction is a write, so it takes the write lock at once
        // (waiting for another process when needed) and never works on a stale snapshot.
        for (const auto& request : changes.requests()) {
            if (const auto* album = std::get_if<PhotoLibraryChanges::CreateAlbum>(&request)) {
                // New albums are always top-level regular albums.
                db.run(QStringLiteral("INSERT INTO collections (id, parent_id, title, is_folder, type, subtype) "
                                      "VALUES (?, '', ?, 0, ?, ?)"),
                       {album->localIdentifier, album->title, PhotoCollection::albumType, PhotoCollection::regularAlbumSubtype});
            } else if (const auto* create = std::get_if<PhotoLibraryChanges::CreateAsset>(&request)) {
                const StagedChange::Copy& copy = staged.copies[copyIndex++];
                // Any resource type other than video is recorded as an image.
                const bool isVideo = create->resourceType == PhotoResourceType::video;
                db.run(QStringLiteral("INSERT INTO assets (id, media_type, created, modified, width, height, duration) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {create->localIdentifier, qint64(isVideo ? PhotoMediaType::video : PhotoMediaType::image),
                        copy.facts.created, now, copy.facts.width, copy.facts.height, copy.facts.duration});
                // The stored file path is relative to the library, in the form resourceFile
                // returns and openResourceFile accepts.
                db.run(QStringLiteral("INSERT INTO resources (asset_id, idx, type, uti, original_filename, file, size) "
                                      "VALUES (?, 0, ?, ?, ?, ?, ?)"),
                       {create->localIdentifier, qint64(create->resourceType), copy.uniformTypeIdentifier, copy.fileName,
                        originalsFolder(assetFolderName(create->localIdentifier)) + QLatin1Char('/') + copy.fileName,
                        copy.size});
            } else if (const auto* add = std::get_if<PhotoLibraryChanges::AddAssets>(&request)) {
                // The SELECT yields no row when the album or asset is missing or the collection is
                // not a regular album, so nothing is added. OR IGNORE skips a row that breaks a
                // constraint instead of failing the whole transaction.
                for (const QString& asset : add->assetIdentifiers)
                    db.run(QStringLiteral("INSERT OR IGNORE INTO album_assets (album_id, asset_id) "
                                          "SELECT c.id, a.id FROM collections c, assets a WHERE c.id = ? AND a.id = ? "
                                          "AND c.is_folder = 0 AND c.type = ? AND c.subtype = ?"),
                           {add->albumIdentifier, asset, PhotoCollection::albumType, PhotoCollection::regularAlbumSubtype});
            } else if (const auto* favorite = std::get_if<PhotoLibraryChanges::SetFavorite>(&request)) {
                // An unknown asset identifier updates no row and is not an error.
                db.run(QStringLiteral("UPDATE assets SET favorite = ?, modified = ? WHERE id = ?"),
                       {favorite->favorite, now, favorite->assetIdentifier});
            }
        }
        transaction.commit();
    } catch (const DatabaseError& error) {
        // Only database errors become writeFailed; other exceptions pass through unchanged.
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed, error.description());
    }
}

QString defaultPhotosLibraryPath()
{
    // A non-empty variable wins; an empty one counts as unset.
    const QString configured = qEnvironmentVariable("QUORVIN_PHOTOS_LIBRARY");
    if (!configured.isEmpty())
        return configured;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
        .filePath(QStringLiteral("Photos Library.photoslibrary"));
}

namespace {

// Guards sharedLibrary for both sharedPhotoLibrary and setSharedPhotoLibrary.
QMutex sharedLibraryMutex;
std::shared_ptr<PhotoLibrary> sharedLibrary;

} // namespace

std::shared_ptr<PhotoLibrary> sharedPhotoLibrary()
{
    QMutexLocker lock(&sharedLibraryMutex);
    // The folder library is created on the first call only, and only if nothing was installed
    // before.
    if (!sharedLibrary)
        sharedLibrary = std::make_shared<PhotosFolderLibrary>(defaultPhotosLibraryPath());
    return sharedLibrary;
}

void setSharedPhotoLibrary(std::shared_ptr<PhotoLibrary> library)
{
    QMutexLocker lock(&sharedLibraryMutex);
    // Holders of the previous library keep their own pointer; only later callers get the new one.
    sharedLibrary = std::move(library);
}
