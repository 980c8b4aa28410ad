#include "Pellmar/index/Index.h"

#include "Pellmar/index/IndexRows.h"
#include "Pellmar/index/RemovedItems.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// The item a file names, or nothing.
std::optional<QString> itemOfFile(Database& db, qint64 fileID, const QString& condition = {})
{
    const KeptStatement row = db.kept(QStringLiteral("SELECT item_id FROM files WHERE id = ? AND item_id IS NOT NULL") + condition);
    row->bind({fileID});
    if (!row->step())
        return std::nullopt;
    return row->text(0);
}

qint64 fileSize(Database& db, qint64 fileID)
{
    Statement row(db.db(), QStringLiteral("SELECT size FROM files WHERE id = ?"));
    row.bind({fileID});
    return row.step() ? row.int64(0) : std::numeric_limits<qint64>::max();
}

// The job's row, read once for the checks and the link that follow.
struct RowAsRead {
    std::optional<QString> item;   // the item the row names
};

// The job's row when it still exists with the size, modification time, locality and state the job
// holds; nothing otherwise.
std::optional<RowAsRead> rowAsRead(Database& db, const Job& job)
{
    const KeptStatement row = db.kept(QStringLiteral("SELECT size, mtime, local, state, item_id FROM files WHERE id = ?"));
    row->bind({job.fileID});
    if (!row->step() || row->int64(0) != job.size || row->real(1) != job.modified || row->boolean(2) != job.local
        || row->int64(3) != rawValue(job.state))
        return std::nullopt;
    return RowAsRead{.item = row->isNull(4) ? std::nullopt : std::optional(row->text(4))};
}

struct LinkedItem {
    QString id;
    bool inserted = false;   // the item was new: inserted just now
};

// Inserts the item unless one holds its content key and links the file to the standing item;
// the file's former item goes when nothing names it any more. Inside the caller's transaction.
LinkedItem linkFileToItem(Database& db, qint64 fileID, const std::optional<QString>& formerItem,
                          const QString& quickHash, const Item& item, FileState state = FileState::identified,
                          const std::optional<QString>& tailHash = std::nullopt)
{
    // An item of the file's own key takes the file's dates as it is inserted.
    const bool ofFileKey = item.quickHash == quickHash;
    const bool inserted = ofFileKey ? insertItemOfFile(db, item, fileID) : insertItem(db, item);

    // The item inserted just now under the key, or the one that held the key already.
    QString itemID = item.id;
    if (!inserted || item.quickHash != quickHash) {
        const KeptStatement existing = db.kept(QStringLiteral("SELECT id FROM items WHERE quick_hash = ?"));
        existing->bind({quickHash});
        if (existing->step())
            itemID = existing->text(0);
    }

    linkFileRow(db, fileID, quickHash, tailHash, itemID, state);
    if (!inserted || !ofFileKey) {
        db.run(QStringLiteral("UPDATE items SET modified_at = MAX(modified_at, (SELECT mtime FROM files WHERE id = ?)), "
                              "added_at = MAX(added_at, (SELECT added_at FROM files WHERE id = ?)) WHERE id = ?"),
               {fileID, fileID, itemID});
    }
    if (formerItem && *formerItem != itemID)
        removeItemIfOrphan(db, *formerItem);
    return {.id = itemID, .inserted = inserted && itemID == item.id};
}

} // namespace

QList<Job> Index::pendingFiles(qint64 limit, const QStringList& sourceIDs, const QList<qint64>& leftOut)
{
    // Identified files first (their work was begun), then found ones, by row id from the (source,
    // state) index: unavailable sources' files, and those left out, cost no row read.
    const QString leftOutList = jsonIDs(leftOut);
    QList<Job> jobs;
    for (const FileState state : {FileState::identified, FileState::found}) {
        const qint64 wanted = limit - jobs.size();
        if (wanted < 1)
            break;
        // The state is written into the text: a state bound as a value would be compared with the
        // condition of a partial index on it, which makes SQLite compile the statement again at
        // every run.
        const KeptStatement kept = db_.kept(QStringLiteral("SELECT id, source_id, rel_path, state, asset_id, local, size, mtime "
                                                          "FROM files WHERE source_id = ? AND state = %1 AND id NOT IN (SELECT "
                                                          "value FROM json_each(?)) ORDER BY id LIMIT ?")
                                                .arg(rawValue(state)));
        Statement& rows = *kept;
        QList<Job> ofState;
        for (const QString& sourceID : QSet<QString>(sourceIDs.begin(), sourceIDs.end())) {
            rows.bind({sourceID, leftOutList, wanted});
            while (rows.step()) {
                ofState.append(Job{
                    .fileID = rows.int64(0),
                    .sourceID = rows.text(1),
                    .relativePath = rows.text(2),
                    .state = fileStateFromRawValue(rows.int64(3)).value_or(FileState::found),
                    .assetID = rows.text(4),
                    .local = rows.boolean(5),
                    .size = rows.int64(6),
                    .modified = rows.real(7),
                });
            }
        }
        std::sort(ofState.begin(), ofState.end(), [](const Job& a, const Job& b) { return a.fileID < b.fileID; });
        jobs.append(ofState.mid(0, wanted));
    }
    return jobs;
}

QueueStatus Index::stateCounts()
{
    Statement rows(db_.db(), QStringLiteral("SELECT state, SUM(files) FROM source_states GROUP BY state"));
    QueueStatus status;
    while (rows.step()) {
        const qint64 count = rows.int64(1);
        switch (fileStateFromRawValue(rows.int64(0)).value_or(FileState(-1))) {
        case FileState::found: status.found = count; break;
        case FileState::identified: status.identified = count; break;
        case FileState::ready: status.ready = count; break;
        case FileState::failed: status.failed = count; break;
        case FileState::empty: status.empty = count; break;
        }
    }
    return status;
}

std::optional<Item> Index::itemByHash(const QString& quickHash)
{
    const KeptStatement row = db_.kept(QStringLiteral("SELECT %1 FROM items WHERE quick_hash = ?").arg(itemColumns()));
    row->bind({quickHash});
    if (!row->step())
        return std::nullopt;
    return itemFromRow(*row);
}

QString Index::linkItem(qint64 fileID, const QString& quickHash, const Item& item, const std::optional<QString>& tailHash)
{
    Transaction transaction(db_);
    // Checked first, so that a wrong id leaves no item behind that nothing names.
    Statement file(db_.db(), QStringLiteral("SELECT item_id FROM files WHERE id = ?"));
    file.bind({fileID});
    if (!file.step())
        throw DatabaseError(QStringLiteral("no file with the id %1").arg(fileID));
    // The item the file named until now: a file reset by a scan keeps its former item until it
    // has been hashed again.
    const std::optional<QString> formerItem = file.isNull(0) ? std::nullopt : std::optional(file.text(0));
    const QString itemID = linkFileToItem(db_, fileID, formerItem, quickHash, item, FileState::identified, tailHash).id;
    transaction.commit();
    noteLinked(fileID);
    return itemID;
}

std::optional<QString> Index::linkItem(const Job& job, const QString& quickHash, const Item& item)
{
    Transaction transaction(db_);
    const std::optional<RowAsRead> row = rowAsRead(db_, job);
    if (!row)
        return std::nullopt;
    const QString itemID = linkFileToItem(db_, job.fileID, row->item, quickHash, item).id;
    transaction.commit();
    noteLinked(job.fileID);
    return itemID;
}

void Index::updateFileSize(qint64 fileID, qint64 size, bool local)
{
    db_.run(QStringLiteral("UPDATE files SET size = ?, local = ? WHERE id = ?"), {size, local, fileID});
    lowerFullQueueFloor(size);
}

bool Index::keyHasOtherCopies(const QString& key, qint64 fileID)
{
    const KeptStatement row = db_.kept(QStringLiteral("SELECT 1 FROM items i JOIN files f ON f.item_id = i.id AND "
                                                      "f.quick_hash IS NOT NULL AND f.id != ? WHERE i.quick_hash = ? LIMIT 1"));
    row->bind({fileID, key});
    return row->step();
}

namespace {

void dropOrphanItemOf(Database& db, const QString& quickHash)
{
    const KeptStatement row = db.kept(QStringLiteral("SELECT id FROM items WHERE quick_hash = ?"));
    row->bind({quickHash});
    if (row->step())
        removeItemIfOrphan(db, row->text(0));
}

// Stores each extension on the item only where the item has none yet.
void storeSmallPictures(Database& db, const QString& itemID, const QString& previewExtension,
                        const QString& posterExtension)
{
    if (!previewExtension.isEmpty())
        db.run(QStringLiteral("UPDATE items SET preview_ext = ? WHERE id = ? AND preview_ext = ''"),
               {previewExtension, itemID});
    if (!posterExtension.isEmpty())
        db.run(QStringLiteral("UPDATE items SET poster_ext = ? WHERE id = ? AND poster_ext = ''"),
               {posterExtension, itemID});
}

} // namespace

void Index::dropOrphanItem(const QString& quickHash)
{
    Transaction transaction(db_);
    dropOrphanItemOf(db_, quickHash);
    transaction.commit();
}

QList<Index::IndexedOutcome> Index::recordIndexedFiles(const QList<IndexedFile>& files,
                                                      const PicturePlacer& placePicture)
{
    QList<IndexedOutcome> outcomes;
    outcomes.reserve(files.size());
    // The search rows of the files written, added after every file's savepoint: the full-text table
    // writes out the rows it holds in memory at each savepoint, which would make a segment of each
    // file's row and merge them over and over. Should one of them fail, nothing of the batch is
    // written, as with an interrupt.
    struct SearchRow {
        LinkedItem item;
        QString text;
    };
    QList<SearchRow> searchRows;
    Transaction transaction(db_);
    for (const IndexedFile& file : files) {
        IndexedOutcome& outcome = outcomes.emplace_back();
        // Each file's writes hold or go together, whatever becomes of the others.
        db_.run(QStringLiteral("SAVEPOINT indexed_file"));
        try {
            // Another file took the key since this one was read: they were never compared.
            if (file.tailUnchecked && keyHasOtherCopies(file.quickHash, file.job.fileID)) {
                outcome.deferred = true;
            } else if (const std::optional<RowAsRead> row = rowAsRead(db_, file.job)) {
                // A new item is inserted with the pictures rendered for it, where it has none of its
                // own, instead of being updated with them after.
                Item withPictures = file.item;
                if (withPictures.quickHash == file.quickHash && withPictures.previewExtension.isEmpty())
                    withPictures.previewExtension = file.previewExtension;
                if (withPictures.quickHash == file.quickHash && withPictures.posterExtension.isEmpty())
                    withPictures.posterExtension = file.posterExtension;
                // The row goes straight to ready: the whole of the file's work commits at once.
                const LinkedItem item = linkFileToItem(db_, file.job.fileID, row->item, file.quickHash, withPictures,
                                                       FileState::ready, file.tailHash);
                if (file.orphanKey)
                    dropOrphanItemOf(db_, *file.orphanKey);
                const bool hasPicture = !file.previewExtension.isEmpty() || !file.posterExtension.isEmpty();
                if (hasPicture && !item.inserted && (item.id == file.item.id || placePicture(file, item.id)))
                    storeSmallPictures(db_, item.id, file.previewExtension, file.posterExtension);
                lowerFullQueueFloor(file.job.size);
                outcome.written = true;
                outcome.itemID = item.id;
                searchRows.append({item, file.searchText});
            }
            db_.run(QStringLiteral("RELEASE indexed_file"));
        } catch (const std::exception& error) {
            // An interrupt, a full disk or an I/O error may have rolled back the whole transaction,
            // savepoint and all: then nothing of the batch is written and its first error is the
            // batch's, not the savepoint cleanup's that would follow.
            const std::exception_ptr first = std::current_exception();
            if (sqlite3_get_autocommit(db_.db()) != 0)
                std::rethrow_exception(first);
            try {
                db_.exec(QStringLiteral("ROLLBACK TO indexed_file"));
                db_.exec(QStringLiteral("RELEASE indexed_file"));
            } catch (const DatabaseError&) {
                std::rethrow_exception(first);
            }
            if (outcome.written)
                searchRows.removeLast();
            outcome.written = false;
            const auto* databaseError = dynamic_cast<const DatabaseError*>(&error);
            outcome.error = databaseError ? databaseError->description() : QString::fromUtf8(error.what());
        }
    }
    for (const SearchRow& row : searchRows) {
        if (row.item.inserted)
            addSearchText(db_, row.item.id, row.text);
        else
            writeSearchText(db_, row.item.id, row.text);
    }
    transaction.commit();
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (outcomes[i].written)
            noteLinked(files[i].job.fileID);
    }
    return outcomes;
}

void Index::markPreviewed(qint64 fileID, const QString& itemID, const QString& previewExtension,
                          const QString& posterExtension)
{
    Transaction transaction(db_);
    markFilePreviewed(fileID, itemID, previewExtension, posterExtension);
    transaction.commit();
}

bool Index::markPreviewed(const Job& job, const QString& itemID, const QString& previewExtension,
                          const QString& posterExtension)
{
    Transaction transaction(db_);
    if (!rowAsRead(db_, job))
        return false;
    markFilePreviewed(job.fileID, itemID, previewExtension, posterExtension);
    transaction.commit();
    return true;
}

void Index::markFilePreviewed(qint64 fileID, const QString& itemID, const QString& previewExtension,
                              const QString& posterExtension)
{
    storeSmallPictures(db_, itemID, previewExtension, posterExtension);
    db_.run(QStringLiteral("UPDATE files SET state = 2 WHERE id = ?"), {fileID});
    lowerFullQueueFloor(fileSize(db_, fileID));
}

void Index::setPreview(const QString& itemID, const QString& previewExtension)
{
    db_.run(QStringLiteral("UPDATE items SET preview_ext = ? WHERE id = ?"), {previewExtension, itemID});
}

void Index::setFileState(qint64 fileID, const QString& error, FileState state)
{
    Transaction transaction(db_);
    writeFileState(fileID, error, state);
    transaction.commit();
}

bool Index::setFileState(const Job& job, const QString& error, FileState state)
{
    Transaction transaction(db_);
    if (!rowAsRead(db_, job))
        return false;
    writeFileState(job.fileID, error, state);
    transaction.commit();
    return true;
}

void Index::writeFileState(qint64 fileID, const QString& error, FileState state)
{
    // A file that failed or turned out empty while waiting to be hashed again no longer stands
    // for the item it named before.
    const std::optional<QString> formerItem = itemOfFile(db_, fileID, QStringLiteral(" AND quick_hash IS NULL"));
    db_.run(QStringLiteral("UPDATE files SET state = ?, error = ?, item_id = CASE WHEN quick_hash IS NULL THEN NULL "
                           "ELSE item_id END WHERE id = ?"),
            {rawValue(state), error, fileID});
    if (formerItem)
        removeItemIfOrphan(db_, *formerItem);
}

void Index::setSearchText(const QString& itemID, const QString& text)
{
    Transaction transaction(db_);
    writeSearchText(db_, itemID, text);
    transaction.commit();
}

void Index::renameFile(qint64 fileID, const QString& newRelativePath)
{
    QString trimmed = newRelativePath;
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QString name = lastComponent(trimmed);
    if (name.isEmpty())
        throw DatabaseError(QStringLiteral("cannot rename a file to \"%1\"").arg(newRelativePath));

    Transaction transaction(db_);
    // The row of another file of the same source at the new path makes room; its item goes when
    // no other file names it.
    Statement displaced(db_.db(), QStringLiteral("SELECT other.item_id FROM files f JOIN files other ON other.source_id "
                                                 "= f.source_id AND other.rel_path = ? AND other.id != f.id WHERE f.id "
                                                 "= ? AND other.item_id IS NOT NULL"));
    displaced.bind({newRelativePath, fileID});
    const std::optional<QString> displacedItem = displaced.step() ? std::optional(displaced.text(0)) : std::nullopt;

    db_.run(QStringLiteral("UPDATE OR REPLACE files SET rel_path = ? WHERE id = ?"), {newRelativePath, fileID});
    renameItem(db_, name, QStringLiteral("(SELECT item_id FROM files WHERE id = ?)"), fileID);
    if (displacedItem)
        removeItemIfOrphan(db_, *displacedItem);
    transaction.commit();
}

void Index::clearAll()
{
    Transaction transaction(db_);
    // Favorites are the user's own: they wait by content for the items that the rescan makes.
    db_.exec(QStringLiteral("INSERT OR IGNORE INTO kept_favorites (quick_hash, workspace_id, added_at) SELECT %1, "
                            "f.workspace_id, f.added_at FROM favorites AS f JOIN items AS i ON i.id = f.item_id")
                 .arg(keptFavoriteKey()));
    db_.exec(QStringLiteral("DELETE FROM favorites WHERE item_id IN (SELECT id FROM items)"));
    db_.exec(QStringLiteral("DELETE FROM search"));
    db_.exec(QStringLiteral("DELETE FROM folders"));
    db_.exec(QStringLiteral("DELETE FROM files"));
    db_.exec(QStringLiteral("DELETE FROM items"));
    // Every source's files are to be listed again, whatever ends the walks that do it.
    db_.exec(QStringLiteral("DELETE FROM listed_sources"));
    // The caller empties "Proxies" as a whole.
    forgetRemovedItems(db_);
    transaction.commit();
    fullQueue_ = {};
}

void Index::forgetPreviews()
{
    // Together: items without their pictures whose files stayed ready would never get them again.
    Transaction transaction(db_);
    db_.exec(QStringLiteral("UPDATE items SET preview_ext = '', proxy_ext = '', poster_ext = '', full_error = NULL"));
    db_.exec(QStringLiteral("UPDATE files SET state = 0, error = NULL WHERE state IN (2, 3)"));
    transaction.commit();
    fullQueue_ = {};
}

qint64 Index::retryFailures(const QString& sourceID, const QString& error)
{
    Transaction transaction(db_);
    // A file's error may name its path first ("<path>: <error>").
    db_.run(QStringLiteral("UPDATE files SET state = 0, error = NULL WHERE source_id = ? AND state = 3 AND (error = ? "
                           "OR substr(error, -length(?) - 2) = ': ' || ?)"),
            {sourceID, error, error, error});
    qint64 changed = db_.changes();
    db_.run(QStringLiteral("UPDATE items SET full_error = NULL WHERE full_error = ? AND id IN "
                           "(SELECT item_id FROM files WHERE source_id = ? AND item_id IS NOT NULL)"),
            {error, sourceID});
    changed += db_.changes();
    transaction.commit();
    if (changed > 0)
        fullQueue_ = {};
    return changed;
}

void Index::deleteFile(qint64 fileID)
{
    Transaction transaction(db_);
    const std::optional<QString> item = itemOfFile(db_, fileID);
    db_.run(QStringLiteral("DELETE FROM files WHERE id = ?"), {fileID});
    if (item)
        removeItemIfOrphan(db_, *item);
    transaction.commit();
}
