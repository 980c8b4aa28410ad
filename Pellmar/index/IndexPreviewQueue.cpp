#include "Pellmar/index/Index.h"

#include <QSet>

#include <algorithm>
#include <limits>

// The larger-preview worker's queue: the items still waiting for a proxy, by the size of their
// smallest file, and the progress the status strip shows.

namespace {

// Up to this many waiting items, the queue reads them all and sorts them; with more, it walks the
// ready files in size order from the cursor's floor, which stays fast however many are done.
constexpr qint64 fewWaitingItems = 2000;

const QString fullJobColumns = QStringLiteral("i.id, f.source_id, f.rel_path, i.kind, f.asset_id, i.filename");
// Items without a proxy and without a recorded failure that are photos, videos or documents, with a
// ready file that is on this computer or is a photo library asset, on one of the given sources.
const QString waitingWithReadyFile = QStringLiteral(
    "i.proxy_ext = '' AND i.full_error IS NULL AND i.kind IN (0, 1, 3) AND f.state = 2 AND (f.local = 1 OR "
    "f.asset_id != '') AND f.source_id IN (%1)");

FullJob fullJobFromRow(const Statement& row)
{
    return FullJob{
        .itemID = row.text(0),
        .sourceID = row.text(1),
        .relativePath = row.text(2),
        .kind = mediaKindFromRawValue(row.int64(3)).value_or(MediaKind::photo),
        .assetID = row.text(4),
        .filename = row.text(5),
    };
}

struct SizedJobs {
    QList<FullJob> jobs;
    qint64 smallestSize = std::numeric_limits<qint64>::max();
};

// Every waiting item once, by the size of its smallest qualifying file; the file's columns come
// from that file. Items passed over are read past.
SizedJobs fewWaitingQueue(Database& db, qint64 limit, const QStringList& sourceIDs, const QSet<QString>& passedOver)
{
    Statement rows(db.db(), QStringLiteral("SELECT %1, MIN(f.size) FROM items i INDEXED BY items_waiting CROSS JOIN "
                                           "files f ON f.item_id = i.id WHERE %2 GROUP BY i.id ORDER BY MIN(f.size) "
                                           "LIMIT ?")
                                .arg(fullJobColumns, waitingWithReadyFile.arg(placeholders(sourceIDs.size()))));
    SqlValues values(sourceIDs.begin(), sourceIDs.end());
    values.push_back(limit + qint64(passedOver.size()));
    rows.bind(values);
    SizedJobs result;
    while (result.jobs.size() < limit && rows.step()) {
        FullJob job = fullJobFromRow(rows);
        if (!passedOver.contains(job.itemID))
            result.jobs.append(std::move(job));
    }
    return result;
}

// The same, walking ready files upwards from a size; an item's first file in the walk is its
// smallest one of at least that size. The smallest size counts the items passed over too, so that
// the walk still finds them once they are no longer passed over.
SizedJobs readyFilesBySize(Database& db, qint64 limit, const QStringList& sourceIDs, qint64 fromSize,
                           const QSet<QString>& passedOver)
{
    Statement rows(db.db(), QStringLiteral("SELECT %1, f.size FROM files f INDEXED BY files_ready_size CROSS JOIN items "
                                           "i ON i.id = f.item_id WHERE %2 AND f.size >= ? ORDER BY f.size")
                                .arg(fullJobColumns, waitingWithReadyFile.arg(placeholders(sourceIDs.size()))));
    SqlValues values(sourceIDs.begin(), sourceIDs.end());
    values.push_back(fromSize);
    rows.bind(values);
    SizedJobs result;
    QSet<QString> taken;
    while (result.jobs.size() < limit && rows.step()) {
        FullJob job = fullJobFromRow(rows);
        if (taken.contains(job.itemID))
            continue;
        taken.insert(job.itemID);
        result.smallestSize = std::min(result.smallestSize, rows.int64(6));
        if (!passedOver.contains(job.itemID))
            result.jobs.append(std::move(job));
    }
    return result;
}

// Changes made by this connection so far.
qint64 totalChanges(Database& db)
{
    Statement total(db.db(), QStringLiteral("SELECT total_changes()"));
    total.step();
    return total.int64(0);
}

} // namespace

QList<FullJob> Index::fullPreviewQueue(qint64 limit, const QStringList& sourceIDs, const QSet<QString>& passedOver)
{
    if (sourceIDs.isEmpty() || limit < 1)
        return {};
    Statement waiting(db_.db(), QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM items INDEXED BY items_waiting "
                                               "WHERE proxy_ext = '' AND full_error IS NULL AND kind IN (0, 1, 3) "
                                               "LIMIT ?)"));
    waiting.bind({fewWaitingItems});
    if (waiting.step() && waiting.int64(0) < fewWaitingItems)
        return fewWaitingQueue(db_, limit, sourceIDs, passedOver).jobs;

    // What holds for a list of sources holds for any part of it.
    const bool sameOrFewerSources = std::all_of(sourceIDs.begin(), sourceIDs.end(), [this](const QString& sourceID) {
        return fullQueue_.sources.contains(sourceID);
    });
    if (!sameOrFewerSources)
        fullQueue_ = FullQueueCursor();
    fullQueue_.sources = sourceIDs;
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    // Changes by any other connection to the file, and by this one.
    const std::pair<qint64, qint64> stamp{dataVersion(), totalChanges(db_)};
    bool wholeWalk = fullQueue_.floor == smallest;
    SizedJobs found = readyFilesBySize(db_, limit, sourceIDs, fullQueue_.floor, passedOver);
    // Writes this Index does not follow (of other connections, or clearing previews) may have put
    // items back into the queue below the floor.
    if (found.jobs.size() < limit && !wholeWalk && fullQueue_.changesAtWholeWalk != stamp) {
        found = readyFilesBySize(db_, limit, sourceIDs, smallest, passedOver);
        wholeWalk = true;
    }
    if (wholeWalk)
        fullQueue_.changesAtWholeWalk = stamp;
    fullQueue_.floor = found.smallestSize;
    return found.jobs;
}

void Index::lowerFullQueueFloor(qint64 size)
{
    fullQueue_.floor = std::min(fullQueue_.floor, size);
}

FullStatus Index::fullPreviewProgress()
{
    // Photos, videos and documents with a file on this computer or in the photo library, kept
    // counted by the index's own writes; their finished ones hold a proxy or a failure. An item
    // whose previews failed is no work done, nor work left: it counts in neither. The failures are
    // counted through their own index, named, since without statistics SQLite takes the index of
    // all items by proxy and reads every item still waiting: there are few failures.
    Statement row(db_.db(), QStringLiteral("SELECT total, done FROM preview_progress"));
    if (!row.step())
        return {};
    Statement failures(db_.db(), QStringLiteral("SELECT COUNT(*) FROM items INDEXED BY items_preview_failed WHERE proxy_ext = '' "
                                                "AND full_error IS NOT NULL AND kind IN (0, 1, 3) AND id IN (SELECT item_id "
                                                "FROM item_renderable)"));
    const qint64 failed = failures.step() ? failures.int64(0) : 0;
    return FullStatus{.done = row.int64(1) - failed, .total = row.int64(0) - failed, .failed = failed};
}

void Index::setProxy(const QString& itemID, const QString& proxyExtension, const QString& posterExtension)
{
    db_.run(QStringLiteral("UPDATE items SET proxy_ext = ?, poster_ext = CASE WHEN ? != '' THEN ? ELSE poster_ext END "
                           "WHERE id = ?"),
            {proxyExtension, posterExtension, posterExtension, itemID});
    if (proxyExtension.isEmpty())
        lowerFullQueueFloor(std::numeric_limits<qint64>::min());
}

void Index::setFullError(const QString& itemID, const QString& message)
{
    db_.run(QStringLiteral("UPDATE items SET full_error = ? WHERE id = ?"), {message, itemID});
}
