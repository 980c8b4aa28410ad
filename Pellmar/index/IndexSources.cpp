/*
 * Reads and writes the stored sources and the tables that hang off them. Sources are listed in the
 * order they were added. A new source is stored only under an id not yet taken. The root path and
 * volume id change only while they still hold the value the caller last saw, and the volume path
 * is set only while none is stored. Removing a source also drops its workspace memberships, its
 * pins and every item left with no file elsewhere, all in one transaction. Mount points are
 * remembered as a set that only grows.
 */
#include "Pellmar/index/Index.h"

QList<Source> Index::sources()
{
    Statement statement(
        db_.db(),
        QStringLiteral("SELECT id, name, root_path, volume_uuid, volume_name, added_at, kind, volume_path, "
                       "unreadable_names FROM sources ORDER BY added_at"));
    QList<Source> sources;
    while (statement.step()) {
        // A stored kind equal to the photos value reads as photos, and any other value reads as
        // folder. A null volume path becomes nullopt.
        sources.append(Source{
            .id = statement.text(0),
            .name = statement.text(1),
            .rootPath = statement.text(2),
            .volumeUUID = statement.text(3),
            .volumeName = statement.text(4),
            .addedAt = statement.real(5),
            .kind = statement.int64(6) == qint64(SourceKind::photos) ? SourceKind::photos : SourceKind::folder,
            .volumePath = statement.isNull(7) ? std::nullopt : std::optional<QString>(statement.text(7)),
            .unreadableNames = statement.int64(8),
        });
    }
    return sources;
}

void Index::saveSource(const Source& source)
{
    // Replacing a stored source would delete its files and folders through the cascade, so an id
    // that is already taken is refused and the stored row stays as it is.
    db_.run(QStringLiteral("INSERT INTO sources (id, name, root_path, volume_uuid, volume_name, added_at, kind, "
                           "volume_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO NOTHING"),
            {source.id, source.name, source.rootPath, source.volumeUUID, source.volumeName, source.addedAt,
             qint64(source.kind), source.volumePath});
    if (db_.changes() == 0)
        throw DatabaseError(QStringLiteral("a source with the id %1 already exists").arg(source.id));
}

void Index::relinkSource(const QString& sourceID, const QString& rootPath, const QString& name,
                         const QString& volumeName, const QString& volumePath)
{
    db_.run(QStringLiteral("UPDATE sources SET root_path = ?, name = ?, volume_name = ?, volume_path = ? WHERE id = ?"),
            {rootPath, name, volumeName, volumePath, sourceID});
}

void Index::setSourceRootPath(const QString& sourceID, const QString& rootPath, const QString& formerRootPath)
{
    // This is a compare-and-set: if another write changed the root path since the caller read
    // formerRootPath, the row does not match and nothing changes.
    db_.run(QStringLiteral("UPDATE sources SET root_path = ? WHERE id = ? AND root_path = ?"), {rootPath, sourceID, formerRootPath});
}

void Index::setSourceVolumePath(const QString& sourceID, const QString& volumePath)
{
    // A volume path that is already stored wins over this one; the call only fills in a missing
    // path.
    db_.run(QStringLiteral("UPDATE sources SET volume_path = ? WHERE id = ? AND volume_path IS NULL"), {volumePath, sourceID});
}

void Index::setSourceUnreadableNames(const QString& sourceID, qint64 count)
{
    db_.run(QStringLiteral("UPDATE sources SET unreadable_names = ? WHERE id = ?"), {count, sourceID});
}

void Index::setSourceVolumeUUID(const QString& sourceID, const QString& volumeUUID, const QString& formerUUID)
{
    // This is the same compare-and-set as for the root path, keyed on the former volume id.
    db_.run(QStringLiteral("UPDATE sources SET volume_uuid = ? WHERE id = ? AND volume_uuid = ?"),
            {volumeUUID, sourceID, formerUUID});
}

QSet<QString> Index::listedSources()
{
    Statement statement(db_.db(), QStringLiteral("SELECT source_id FROM listed_sources"));
    QSet<QString> ids;
    while (statement.step())
        ids.insert(statement.text(0));
    return ids;
}

bool Index::hasFileRows(const QString& sourceID)
{
    // LIMIT 1 stops at the first file, so the answer does not depend on how many files the source
    // has.
    Statement statement(db_.db(), QStringLiteral("SELECT 1 FROM files WHERE source_id = ? LIMIT 1"));
    statement.bind({sourceID});
    return statement.step();
}

void Index::markSourceListed(const QString& sourceID)
{
    // A source removed meanwhile has nothing to mark.
    db_.run(QStringLiteral("INSERT OR IGNORE INTO listed_sources (source_id) SELECT id FROM sources WHERE id = ?"), {sourceID});
}

// Returns the ids of the items that were deleted. Every step runs in one transaction, so a failure
// leaves the source and its items as they were.
QStringList Index::removeSource(const QString& sourceID)
{
    Transaction transaction(db_);
    db_.run(QStringLiteral("DELETE FROM workspace_sources WHERE source_id = ?"), {sourceID});
    db_.run(QStringLiteral("DELETE FROM pins WHERE source_id = ?"), {sourceID});
    // Items without a file on another source go, with their search rows; the source's own files
    // still exist here and are left out by "source_id != ?".
    static const QString orphaned = QStringLiteral(
        "SELECT id FROM items WHERE id NOT IN (SELECT item_id FROM files WHERE source_id != ? AND item_id IS NOT NULL)");
    // The orphaned ids are collected before any delete, because the item rows they come from are
    // gone afterwards.
    QStringList removed;
    Statement going(db_.db(), orphaned);
    going.bind({sourceID});
    while (going.step())
        removed.append(going.text(0));
    // The search rows go before the items, because their subquery selects from items; once the
    // items are deleted, it would match nothing and the search rows would stay.
    db_.run(QStringLiteral("DELETE FROM search WHERE item_id IN (") + orphaned + u')', {sourceID});
    db_.run(QStringLiteral("DELETE FROM items WHERE id NOT IN (SELECT item_id FROM files WHERE source_id != ? AND "
                           "item_id IS NOT NULL)"),
            {sourceID});
    // The source's files and folders go with it by the cascade.
    db_.run(QStringLiteral("DELETE FROM sources WHERE id = ?"), {sourceID});
    transaction.commit();
    return removed;
}

std::optional<qint64> Index::folderCount(const QString& sourceID)
{
    // COUNT(*) returns a row even when nothing matches, so an unknown source gives 0 rather than
    // nullopt.
    Statement count(db_.db(), QStringLiteral("SELECT COUNT(*) FROM folders WHERE source_id = ?"));
    count.bind({sourceID});
    if (!count.step())
        return std::nullopt;
    return count.int64(0);
}

QSet<QString> Index::mountPoints()
{
    Statement statement(db_.db(), QStringLiteral("SELECT path FROM mount_points"));
    QSet<QString> paths;
    while (statement.step())
        paths.insert(statement.text(0));
    return paths;
}

void Index::rememberMountPoints(const QStringList& paths)
{
    // One transaction covers all the inserts; a path that is already remembered, or listed twice,
    // is ignored.
    Transaction transaction(db_);
    for (const QString& path : paths)
        db_.run(QStringLiteral("INSERT OR IGNORE INTO mount_points (path) VALUES (?)"), {path});
    transaction.commit();
}
