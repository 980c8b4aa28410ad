/*
 * Opens the library's SQLite database and finishes the changes that a dead process left in its
 * staging folder. database() caches one connection. A read opens it read-only and returns null
 * when there is no file. A write creates the folder, makes openers take turns through a lock file,
 * checks an existing file with requireWellFormed, creates the schema for a new one and replaces
 * the cached connection. Both paths run recoverInterruptedChanges before handing the connection
 * out; it moves committed staged files into the originals folders and removes each finished
 * change.
 */
#include "Pellmar/media/PhotosFolderLibrary.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/media/FolderDescriptors.h"
#include "Pellmar/media/PhotosFolderStaging.h"
#include "Pellmar/media/ScanningRules.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

// The library's database: its schema, its connection (read-only for reads; a change never writes
// into a file it did not find well-formed, nor into a library whose own entries are links), and the
// recovery of changes that a dead process left, which follows no link.

using namespace photosfolder;

namespace {

const QString schema = QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS collections (
    id TEXT PRIMARY KEY,
    parent_id TEXT NOT NULL DEFAULT '',
    title TEXT,
    is_folder INTEGER NOT NULL,
    type INTEGER NOT NULL,
    subtype INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS assets (
    id TEXT PRIMARY KEY,
    media_type INTEGER NOT NULL,
    media_subtypes INTEGER NOT NULL DEFAULT 0,
    created REAL,
    modified REAL,
    favorite INTEGER NOT NULL DEFAULT 0,
    width INTEGER NOT NULL DEFAULT 0,
    height INTEGER NOT NULL DEFAULT 0,
    duration REAL NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS resources (
    asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
    idx INTEGER NOT NULL,
    type INTEGER NOT NULL,
    uti TEXT NOT NULL DEFAULT '',
    original_filename TEXT NOT NULL,
    file TEXT NOT NULL DEFAULT '',
    size INTEGER,
    PRIMARY KEY (asset_id, idx));
CREATE TABLE IF NOT EXISTS album_assets (
    album_id TEXT NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
    asset_id TEXT NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
    PRIMARY KEY (album_id, asset_id));
)");

} // namespace

Database* PhotosFolderLibrary::database(Access access) const
{
    // A cached connection serves any read, but a write only once it was opened writable; a
    // read-only one is replaced by opening again.
    if (database_ && (access == Access::read || writable_))
        return database_.get();
    const QString file = QDir(path_).filePath(databaseName);
    // A FIFO there would hold the opening for good, a device would be read without end, and a link
    // would take the changes elsewhere.
    const auto fileExists = [&file] {
        // lstat rather than stat, so a link at the name is seen as a link and refused instead of
        // followed.
        struct stat status {};
        if (::lstat(QFile::encodeName(file).constData(), &status) != 0)
            return false;
        if (!S_ISREG(status.st_mode))
            throw DatabaseError(QStringLiteral("%1 is not a regular file").arg(databaseName));
        return true;
    };
    if (access == Access::read) {
        if (!fileExists())
            return nullptr;
        auto opened = std::make_unique<Database>(file, Database::Access::readOnly);
        // Waits up to ten seconds for another process's lock instead of failing at once as busy.
        opened->exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
        recoverInterruptedChanges(*opened);
        database_ = std::move(opened);
        return database_.get();
    }
    if (!QDir().mkpath(path_))
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                QStringLiteral("The library folder %1 could not be created.").arg(path_));
    // Opening switches a new database to WAL, which waits for no one: processes open in turn.
    const FileLock opening(QDir(path_).filePath(QStringLiteral("open.lock")), true);
    // The lock above is held until return, so the existence check, the check of an old file, the
    // schema and recovery all run under it.
    bool exists = false;
    try {
        exists = fileExists();
    } catch (const DatabaseError& error) {
        // Callers that ask for write access see only PhotoLibraryError, so the DatabaseError from
        // fileExists is wrapped again.
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed, error.description());
    }
    if (exists)
        requireWellFormed(file);
    try {
        auto opened = std::make_unique<Database>(file);
        opened->exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
        // The schema runs only for a file this call created; an existing file was just checked to
        // have all four tables.
        if (!exists)
            opened->exec(schema);
        recoverInterruptedChanges(*opened);
        database_ = std::move(opened);
        // Set only after recovery succeeded; when anything threw, database_ keeps the earlier
        // connection and writable_ keeps its old value.
        writable_ = true;
    } catch (const DatabaseError& error) {
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed, error.description());
    }
    return database_.get();
}

void PhotosFolderLibrary::requireSoundLayout() const
{
    const FileDescriptor library = openLibraryFolder(path_);
    // A folder that cannot be opened gives no fault and passes; only a fault found in an open
    // folder throws.
    const QString fault = library.isOpen() ? layoutFault(library.get(), path_) : QString();
    if (!fault.isEmpty())
        throw PhotoLibraryError(PhotoLibraryError::Code::writeFailed, fault);
}

void PhotosFolderLibrary::requireWellFormed(const QString& file) const
{
    const auto damaged = [&](const QString& why) {
        return PhotoLibraryError(PhotoLibraryError::Code::writeFailed,
                                 QStringLiteral("The photo library %1 is damaged (%2), so nothing was added to it. "
                                                "Restore it from a backup, or move it away to start a new one.")
                                     .arg(QDir::toNativeSeparators(path_), why));
    };
    try {
        Database check(file, Database::Access::readOnly);
        check.exec(QStringLiteral("PRAGMA busy_timeout = 10000"));
        // Counts the four expected tables by name; three, as when one table is gone, count as
        // damage.
        Statement tables(check.db(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                                    "('collections', 'assets', 'resources', 'album_assets')"));
        if (!tables.step() || tables.int64(0) != 4)
            throw damaged(QStringLiteral("its database has none of its tables"));
        // quick_check(1) stops at its first problem and returns one row, "ok" when none was found;
        // any other text becomes the reason shown.
        Statement integrity(check.db(), QStringLiteral("PRAGMA quick_check(1)"));
        if (!integrity.step() || integrity.text(0) != QStringLiteral("ok"))
            throw damaged(integrity.text(0));
    } catch (const DatabaseError& error) {
        // Any database error during the check, including one in opening the file, is reported as
        // damage.
        throw damaged(error.description());
    }
}

void PhotosFolderLibrary::recoverInterruptedChanges(Database& db) const
{
    const FileDescriptor library = openLibraryFolder(path_);
    if (!library.isOpen())
        return;
    if (const QString fault = layoutFault(library.get(), path_); !fault.isEmpty()) {
        qCWarning(logPhotos).noquote() << fault;
        return;   // read as it is: nothing in it is moved or deleted
    }
    const FileDescriptor staging = openFolderAt(library.get(), QFile::encodeName(stagingName));
    if (!staging.isOpen())
        return;
    const FolderListing changes = listFolder(staging.get(), false);
    for (const FolderListing::Entry& entry : changes.entries) {
        if (entry.kind != FolderListing::Kind::folder)
            continue;
        const QByteArray name = changes.nameOf(entry).toByteArray();
        // Each change is claimed through its own lock file beside it, so two processes never apply
        // the same change.
        const FileLock lock(staging.get(), name + ".lock", false);
        if (!lock.held())
            continue;   // another process is applying this change
        const FileDescriptor change = openFolderAt(staging.get(), name);
        if (!change.isOpen())
            continue;   // gave way to something else since the listing
        bool keptCommitted = false;
        const FolderListing assetFolders = listFolder(change.get(), false);
        for (const FolderListing::Entry& assetEntry : assetFolders.entries) {
            if (assetEntry.kind != FolderListing::Kind::folder)
                continue;
            const QByteArray assetFolder = assetFolders.nameOf(assetEntry).toByteArray();
            const QString prefix = originalsFolder(QFile::decodeName(assetFolder)) + QLatin1Char('/');
            // An asset counts as committed when some resource's file starts with its originals
            // folder and a slash; substr compares the prefix literally, with no LIKE wildcards.
            Statement row(db.db(), QStringLiteral("SELECT 1 FROM resources WHERE substr(file, 1, length(?1)) = ?1"));
            row.bind({prefix});
            // Only committed assets are moved; an asset with no row was never committed and goes
            // with the change folder below.
            if (row.step() && !moveToOriginals(library.get(), change.get(), assetFolder))
                keptCommitted = true;
        }
        // A committed copy that cannot be moved now is the asset's only copy: it waits for the next recovery.
        if (keptCommitted) {
            qCWarning(logPhotos).noquote()
                << QStringLiteral("The photo library could not move the files of %1 into place; they stay in %2")
                       .arg(QFile::decodeName(name), QDir(path_).filePath(stagingName + QLatin1Char('/') + QFile::decodeName(name)));
            continue;
        }
        // The change folder is removed only when every committed asset was moved; its lock file is
        // unlinked only after that, while it is still held.
        if (!removeEntryAt(staging.get(), name)) {
            qCWarning(logPhotos).noquote()
                << QStringLiteral("The photo library could not remove the staged change %1; what is left of it stays "
                                  "(a tree more than %2 folders deep is not entered)")
                       .arg(QDir(path_).filePath(stagingName + QLatin1Char('/') + QFile::decodeName(name)))
                       .arg(deepestWalkedFolderLevel);
            continue;
        }
        ::unlinkat(staging.get(), (name + ".lock").constData(), 0);
    }
}
