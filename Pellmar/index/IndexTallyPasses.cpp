#include "Pellmar/index/IndexTallyPasses.h"

#include <map>
#include <optional>
#include <utility>

namespace {

// What is added up per source and kind: items, their size and their files not on this computer.
struct Totals {
    qint64 items = 0;
    qint64 size = 0;
    qint64 notLocal = 0;

    void add(qint64 itemSize, qint64 itemNotLocal)
    {
        ++items;
        size += itemSize;
        notLocal += itemNotLocal;
    }
};

using TotalsBySourceAndKind = std::map<std::pair<QByteArray, qint64>, Totals>;

void insertTotals(Database& db, const QString& table, const TotalsBySourceAndKind& totals)
{
    Statement insert(db.db(), QStringLiteral("INSERT INTO %1 (source_id, kind, items, size, not_local) VALUES (?, ?, ?, ?, ?)")
                                  .arg(table));
    for (const auto& [key, sums] : totals) {
        insert.bind({QString::fromUtf8(key.first), key.second, sums.items, sums.size, sums.notLocal});
        insert.step();
    }
}

// One item's places as they are read: the source ids in order, joined by "|", the one source with
// copies of the item while there is exactly one, and the sums over every place.
struct ItemPlaces {
    QByteArray item;
    QByteArray sources;
    int sourcesWithCopies = 0;
    QByteArray copySource;
    qint64 kind = 0;
    std::optional<double> capturedAt;
    qint64 size = 0;
    qint64 notLocal = 0;
};

// Whether item_sources holds (item, source), reading `copies` on up to that key. Both tables are read
// in key order, SQLite's order of texts: the bytes compared one by one, a shorter text first.
bool hasCopies(Statement& copies, bool& copiesLeft, QByteArrayView item, QByteArrayView source)
{
    while (copiesLeft) {
        const int byItem = copies.utf8(0).compare(item);
        const int order = byItem != 0 ? byItem : copies.utf8(1).compare(source);
        if (order > 0)
            return false;
        if (order == 0)
            return true;
        copiesLeft = copies.step();
    }
    return false;
}

} // namespace

void countFolderFiles(Database& db)
{
    // The folder is everything before the path's last "/", as folderOfPath gives it. The files of a
    // folder come in runs between those of its subfolders: a run is counted at once, and the map
    // holds one source's folders.
    Statement files(db.db(), QStringLiteral("SELECT source_id, rel_path FROM files ORDER BY source_id, rel_path"));
    Statement insert(db.db(), QStringLiteral("INSERT INTO folder_files (source_id, folder, files) VALUES (?, ?, ?)"));
    QByteArray source;
    QByteArray runFolder;
    qint64 runFiles = 0;
    std::map<QByteArray, qint64> folderFiles;
    const auto endRun = [&] {
        if (runFiles > 0)
            folderFiles[runFolder] += runFiles;
        runFiles = 0;
    };
    const auto endSource = [&] {
        endRun();
        const QString sourceID = QString::fromUtf8(source);
        for (const auto& [folder, count] : folderFiles) {
            insert.bind({sourceID, QString::fromUtf8(folder), count});
            insert.step();
        }
        folderFiles.clear();
    };
    while (files.step()) {
        if (const QByteArrayView fileSource = files.utf8(0); fileSource != source) {
            endSource();
            source = fileSource.toByteArray();
        }
        const QByteArrayView path = files.utf8(1);
        const QByteArrayView folder = path.first(qMax(path.lastIndexOf('/'), 0));
        if (folder != runFolder || runFiles == 0) {
            endRun();
            runFolder = folder.toByteArray();
        }
        ++runFiles;
    }
    endSource();
}

void countFromPlaces(Database& db)
{
    // A lone item has copies on one source only; its kind and date are its item's (every place of
    // an item has the same) and its size and files not on this computer those of all its places.
    Statement places(db.db(), QStringLiteral("SELECT item_id, source_id, kind, captured_at, size, not_local FROM item_places "
                                             "ORDER BY item_id, source_id"));
    Statement copies(db.db(), QStringLiteral("SELECT item_id, source_id FROM item_sources ORDER BY item_id, source_id"));
    Statement insertLone(db.db(), QStringLiteral("INSERT INTO lone_items (item_id, source_id, kind, captured_at, size, "
                                                 "not_local) VALUES (?, ?, ?, ?, ?, ?)"));
    bool copiesLeft = copies.step();
    TotalsBySourceAndKind placeTotals;
    TotalsBySourceAndKind loneTotals;
    std::map<std::pair<QByteArray, qint64>, qint64> setItems;
    std::map<qint64, Totals> kindPlaces;
    std::optional<ItemPlaces> current;
    const auto endItem = [&] {
        if (!current)
            return;
        ++setItems[{current->sources, current->kind}];
        if (current->sourcesWithCopies == 1) {
            insertLone.bind({QString::fromUtf8(current->item), QString::fromUtf8(current->copySource), current->kind,
                             current->capturedAt, current->size, current->notLocal});
            insertLone.step();
            loneTotals[{current->copySource, current->kind}].add(current->size, current->notLocal);
        }
        current.reset();
    };
    while (places.step()) {
        const QByteArrayView item = places.utf8(0);
        const QByteArrayView source = places.utf8(1);
        const qint64 kind = places.int64(2);
        const std::optional<double> capturedAt = places.optionalReal(3);
        const qint64 size = places.int64(4);
        const qint64 notLocal = places.int64(5);
        placeTotals[{source.toByteArray(), kind}].add(size, notLocal);
        kindPlaces[kind].add(size, notLocal);
        if (current && current->item != item)
            endItem();
        if (!current) {
            current.emplace(ItemPlaces{.item = item.toByteArray(), .kind = kind, .capturedAt = capturedAt});
        } else {
            current->sources.append('|');
            current->kind = qMin(current->kind, kind);
            if (capturedAt && (!current->capturedAt || *capturedAt < *current->capturedAt))
                current->capturedAt = capturedAt;
        }
        current->sources.append(source);
        current->size += size;
        current->notLocal += notLocal;
        if (hasCopies(copies, copiesLeft, item, source)) {
            ++current->sourcesWithCopies;
            current->copySource = source.toByteArray();
        }
    }
    endItem();

    insertTotals(db, QStringLiteral("lone_totals"), loneTotals);
    insertTotals(db, QStringLiteral("place_totals"), placeTotals);
    Statement insertSet(db.db(), QStringLiteral("INSERT INTO place_sets (sources, kind, items) VALUES (?, ?, ?)"));
    for (const auto& [set, items] : setItems) {
        insertSet.bind({QString::fromUtf8(set.first), set.second, items});
        insertSet.step();
    }

    // The totals of a kind count its items and add up the places of those items; places naming no
    // item row (kind -1) add to none.
    Statement kindItems(db.db(), QStringLiteral("SELECT kind, COUNT(*) FROM items GROUP BY kind"));
    Statement insertKind(db.db(), QStringLiteral("INSERT INTO kind_totals (kind, items, size, not_local) VALUES (?, ?, ?, ?)"));
    while (kindItems.step()) {
        const qint64 kind = kindItems.int64(0);
        const auto places = kindPlaces.find(kind);
        const Totals sums = places == kindPlaces.end() ? Totals{} : places->second;
        insertKind.bind({kind, kindItems.int64(1), sums.size, sums.notLocal});
        insertKind.step();
    }
}
