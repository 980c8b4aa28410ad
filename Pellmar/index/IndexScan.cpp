/*
 * Brings the stored folder and file rows of sources in line with what a walk of the disk found.
 * Folder rows are upserted only when new or when their mtime differs, and deleted, subtree
 * included, when a known path is not found again; WalkGaps marks what the walk could not list, so
 * nothing under it is taken as deleted. applyChanges works in one transaction and three passes: it
 * gathers the removed rows, inserts or resets the reported files while giving a new file the item
 * of a removed one with the same size and time (a move), then deletes the removed rows and the
 * items they left without files. The readers return the paths and stamps a scan compares against,
 * and fileStamps counts differences without writing.
 */
#include "Pellmar/index/Index.h"

#include "Pellmar/index/FileStamps.h"
#include "Pellmar/index/IndexRows.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Narrows a deletion of folder rows so that it spares every folder the walk could not list,
// with what lies below it.
void spareUnlisted(QString& sql, SqlValues& values, const Index::WalkGaps& gaps)
{
    // Each folder adds one clause with three placeholders and appends its three values in that
    // order, so parameters stay aligned however many gaps there are.
    for (const QString& folder : gaps.unlistedFolders) {
        sql += QStringLiteral(" AND NOT (rel_path = ? OR (rel_path >= ? AND rel_path < ?))");
        values.insert(values.end(), {folder, subtreeStart(folder), subtreeEnd(folder)});
    }
}

// Writes a folder's row only when it is new or its modification time differs.
const QString upsertFolderSql = QStringLiteral(
    "INSERT INTO folders (source_id, rel_path, parent_path, mtime) VALUES (?, ?, ?, ?) "
    "ON CONFLICT (source_id, rel_path) DO UPDATE SET mtime = excluded.mtime WHERE mtime != excluded.mtime");

// parent_path comes from parentPath: "a/b" is stored under "a", a top-level "a" under "".
SqlValues folderValues(const QString& sourceID, const FolderRecord& folder)
{
    return {sourceID, folder.relativePath, parentPath(folder.relativePath), folder.modified};
}

} // namespace

bool Index::WalkGaps::covers(const QString& relativePath) const
{
    // A vanished root means nothing was listed, so every path is spared.
    if (rootVanished)
        return true;
    return std::any_of(unlistedFolders.begin(), unlistedFolders.end(), [&](const QString& folder) {
        // An empty folder in the gaps stands for the source root and covers every path.
        return folder.isEmpty() || relativePath == folder || relativePath.startsWith(subtreeStart(folder));
    });
}

void Index::replaceSourceFolderRows(const QList<FolderRecord>& folders, const QString& sourceID, const WalkGaps& gaps)
{
    // Only what differs is written: after an unchanged walk every folder row stays as it was.
    Transaction transaction(db_);
    // When the root is covered no row is deleted at all; the upserts below still run.
    if (!gaps.covers(QString())) {
        QSet<QString> walked;
        walked.reserve(folders.size());
        for (const FolderRecord& folder : folders)
            walked.insert(folder.relativePath);
        Statement stored(db_.db(), QStringLiteral("SELECT rel_path FROM folders WHERE source_id = ?"));
        stored.bind({sourceID});
        QStringList gone;
        while (stored.step()) {
            const QString path = stored.text(0);
            // A stored path is gone only when the walk missed it and no gap covers it.
            if (!walked.contains(path) && !gaps.covers(path))
                gone.append(path);
        }
        // Ends the read before the deletes on the same table begin.
        stored.reset();
        Statement remove(db_.db(), QStringLiteral("DELETE FROM folders WHERE source_id = ? AND rel_path = ?"));
        // Rows below a deleted folder are also absent from `walked`, so each is listed and deleted
        // on its own; no subtree delete is needed here.
        for (const QString& path : gone)
            remove.bind({sourceID, path}).step();
    }
    Statement upsert(db_.db(), upsertFolderSql);
    for (const FolderRecord& folder : folders)
        upsert.bind(folderValues(sourceID, folder)).step();
    transaction.commit();
}

// Returns the deleted subtrees (one per vanished known path, not per row) plus the folder rows the
// upserts actually wrote.
qint64 Index::replaceFolderRows(const QList<FolderChanges>& changes)
{
    Transaction transaction(db_);
    Statement upsert(db_.db(), upsertFolderSql);
    qint64 count = 0;
    for (const FolderChanges& change : changes) {
        QSet<QString> found;
        for (const FolderRecord& folder : change.folders)
            found.insert(folder.relativePath);
        for (const QString& known : change.knownPaths) {
            // A known path found again, or one under a gap, is kept.
            if (found.contains(known) || change.gaps.covers(known))
                continue;
            QString deleteSubtree = QStringLiteral(
                "DELETE FROM folders WHERE source_id = ? AND (rel_path = ? OR (rel_path >= ? AND rel_path < ?))");
            SqlValues values{change.sourceID, known, subtreeStart(known), subtreeEnd(known)};
            // A gap inside the subtree being deleted stays with what lies below it.
            spareUnlisted(deleteSubtree, values, change.gaps);
            db_.run(deleteSubtree, values);
            ++count;
        }
        for (const FolderRecord& folder : change.folders) {
            upsert.bind(folderValues(change.sourceID, folder)).step();
            // The upsert's WHERE skips a row with the same mtime, leaving changes() at 0, so
            // unchanged folders add nothing to the count.
            count += db_.changes();
        }
    }
    transaction.commit();
    return count;
}

namespace {

// The table name is pasted into the SQL, and only "folders" and "files" are passed in.
QStringList relativePaths(Database& db, const QString& table, const QString& sourceID, const QString& prefix)
{
    const SqlClause below = folderCondition(sourceID, prefix);
    Statement rows(db.db(), QStringLiteral("SELECT rel_path FROM %1 WHERE %2").arg(table, below.text));
    rows.bind(below.values);
    QStringList paths;
    while (rows.step())
        paths.append(rows.text(0));
    return paths;
}

} // namespace

QStringList Index::folderPaths(const QString& sourceID, const QString& prefix)
{
    return relativePaths(db_, QStringLiteral("folders"), sourceID, prefix);
}

QStringList Index::filePaths(const QString& sourceID, const QString& prefix)
{
    return relativePaths(db_, QStringLiteral("files"), sourceID, prefix);
}

QHash<QString, double> Index::folderStamps(const QString& sourceID)
{
    Statement rows(db_.db(), QStringLiteral("SELECT rel_path, mtime FROM folders WHERE source_id = ?"));
    rows.bind({sourceID});
    QHash<QString, double> stamps;
    while (rows.step())
        stamps.insert(rows.text(0), rows.real(1));
    return stamps;
}

// Pages through a source: the first call passes "", each later one the last path of the page
// before; an empty result ends the walk.
QList<Index::StoredFile> Index::fileStampsAfter(const QString& sourceID, const QString& afterPath, qint64 limit)
{
    // By the index of files by source and path: a step reads only the source's own rows and sorts
    // nothing, however few of the index's files the source holds.
    Statement rows(db_.db(), QStringLiteral("SELECT rel_path, size, mtime FROM files WHERE source_id = ? AND rel_path > ? "
                                            "ORDER BY rel_path LIMIT ?"));
    rows.bind({sourceID, afterPath, limit});
    QList<StoredFile> files;
    while (rows.step())
        files.append(StoredFile{rows.text(0), rows.int64(1), rows.real(2)});
    return files;
}

namespace {

// A removed row that had an item: a new file of the same size and time is taken for it, moved.
struct MoveCandidate {
    // The id of the removed files row; `taken` holds these so that one removal is moved once.
    qint64 rowID = 0;
    // Last path component, used to prefer a new file of the same name.
    QString name;
    qint64 size = 0;
    double modified = 0;
    QString itemID;
    std::optional<QString> quickHash;   // none while the row waited to be hashed again
    std::optional<QString> tailHash;
};

// Keys paths by source and path together, so the same relative path in two sources stays apart.
QString pathKey(const QString& sourceID, const QString& relativePath)
{
    return sourceID + u'\n' + relativePath;
}

} // namespace

qint64 Index::applyChanges(const QList<FileChanges>& changes)
{
    Transaction transaction(db_);
    Statement probe(db_.db(), probeSql);
    Statement insert(db_.db(), insertFileSql);
    Statement reset(db_.db(), QStringLiteral("UPDATE files SET size = ?, mtime = ?, quick_hash = NULL, tail_hash = NULL, state = 0, "
                                             "error = NULL, local = ? WHERE source_id = ? AND rel_path = ?"));
    Statement removedRow(
        db_.db(), QStringLiteral("SELECT id, size, mtime, item_id, quick_hash, tail_hash FROM files WHERE source_id = ? AND rel_path = ?"));
    Statement carryOver(db_.db(), QStringLiteral("UPDATE files SET item_id = ?, quick_hash = ?, tail_hash = ? WHERE id = ?"));
    Statement markNotLocal(db_.db(), markNotLocalSql);
    // One timestamp for every insert of this call.
    const double callTime = currentDate();

    // A path reported by any listing of the pass is not removed, even when another listing of an
    // overlapping folder missed it.
    QSet<QString> reported;
    for (const FileChanges& change : changes) {
        for (const FileRecord& record : change.records)
            reported.insert(pathKey(change.sourceID, record.relativePath));
    }

    QList<qint64> removedRows;
    QSet<qint64> removedRowSet;   // a path known to two overlapping folders of the pass goes once
    QList<MoveCandidate> candidates;
    for (const FileChanges& change : changes) {
        QStringList known(change.knownPaths.begin(), change.knownPaths.end());
        known.sort();   // a fixed order of candidates, whatever the order of the set
        for (const QString& path : known) {
            // A path is removed only when no listing of the pass reported it and no gap of its own
            // change covers it.
            if (reported.contains(pathKey(change.sourceID, path)) || change.gaps.covers(path))
                continue;
            removedRow.bind({change.sourceID, path});
            // A known path with no stored row has nothing to remove.
            if (!removedRow.step() || removedRowSet.contains(removedRow.int64(0)))
                continue;
            removedRowSet.insert(removedRow.int64(0));
            removedRows.append(removedRow.int64(0));
            // A row without an item is still removed but offers no item to carry over.
            if (removedRow.isNull(3))
                continue;
            candidates.append(MoveCandidate{
                .rowID = removedRow.int64(0),
                .name = lastComponent(path),
                .size = removedRow.int64(1),
                .modified = removedRow.real(2),
                .itemID = removedRow.text(3),
                .quickHash = removedRow.isNull(4) ? std::nullopt : std::optional(removedRow.text(4)),
                .tailHash = removedRow.isNull(5) ? std::nullopt : std::optional(removedRow.text(5)),
            });
        }
    }

    // The count starts with every removed row, then adds each row written below.
    qint64 count = removedRows.size();
    QSet<qint64> taken;
    for (const FileChanges& change : changes) {
        for (const FileRecord& record : change.records) {
            // A path already stored is updated in place or left alone and is never a move target.
            if (const std::optional<StoredStamp> stored = storedStamp(probe, change.sourceID, record.relativePath)) {
                switch (compareStamp(*stored, record)) {
                case StampOutcome::noLongerLocal:
                    markNotLocal.bind({change.sourceID, record.relativePath}).step();
                    ++count;
                    break;
                case StampOutcome::reset:
                    reset.bind({record.size, record.modified, record.local, change.sourceID, record.relativePath})
                        .step();
                    ++count;
                    break;
                case StampOutcome::unchanged: break;
                }
                continue;
            }
            insert.bind(newFileValues(change.sourceID, record, callTime)).step();
            ++count;
            const qint64 newRow = db_.lastInsertRowId();

            const QString name = lastComponent(record.relativePath);
            const MoveCandidate* chosen = nullptr;
            // Example: candidates "a.jpg" then "b.jpg" share the new file's size and time; for a
            // new "b.jpg" the first is chosen, then replaced by the same-named one, and the loop
            // stops. With no name match the first fit stays.
            for (const MoveCandidate& candidate : candidates) {
                if (taken.contains(candidate.rowID) || candidate.size != record.size
                    || !sameTime(candidate.modified, record.modified))
                    continue;
                if (!chosen || (chosen->name != name && candidate.name == name))
                    chosen = &candidate;
                if (chosen->name == name)
                    break;
            }
            if (!chosen)
                continue;
            // Marks the removed row used, so that a second new file of the same size and time
            // cannot take the same item.
            taken.insert(chosen->rowID);
            // The new row takes the removed row's item and both hashes, which may be absent.
            carryOver.bind({chosen->itemID, chosen->quickHash, chosen->tailHash, newRow}).step();
            if (chosen->name != name)
                renameItem(db_, name, QStringLiteral("?"), chosen->itemID);
        }
    }

    // Runs after the carry-overs, so a moved item already has its new file row when the orphan
    // check below looks for one.
    deleteFileRows(db_, removedRows);
    // Only removed rows that had an item can have left one without files.
    for (const MoveCandidate& candidate : candidates)
        removeItemIfOrphan(db_, candidate.itemID);
    transaction.commit();
    return count;
}

// Read-only: compares a fresh listing with the stored rows and writes nothing.
Verification Index::fileStamps(const QList<FileRecord>& records, const QString& sourceID)
{
    Statement rows(db_.db(), QStringLiteral("SELECT rel_path, size, mtime FROM files WHERE source_id = ?"));
    rows.bind({sourceID});
    struct Stamp {
        qint64 size;
        double modified;
    };
    QHash<QString, Stamp> stored;
    while (rows.step())
        stored.insert(rows.text(0), Stamp{rows.int64(1), rows.real(2)});

    Verification result;
    result.checked = records.size();
    QSet<QString> seen;
    for (const FileRecord& record : records) {
        seen.insert(record.relativePath);
        const auto found = stored.constFind(record.relativePath);
        // A listed path with no stored row counts as added.
        if (found == stored.cend()) {
            ++result.added;
            continue;
        }
        // For photo library assets only the time tells a change.
        const bool sizeChanged = record.assetID.isEmpty() && found->size != record.size;
        if (sizeChanged || !sameTime(found->modified, record.modified))
            ++result.changed;
    }
    // Stored paths that the listing did not contain count as missing.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!seen.contains(it.key()))
            ++result.missing;
    }
    return result;
}
