#include "Pellmar/index/IndexTallyPasses.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace {

// Rows inserted into one table many to a statement: within one statement SQLite keeps its place in
// the table's B-tree from one row to the next, where a statement of one row looks the place up
// from the root again for each. Rows given in the order of the table's key are appended.
class BatchedInsert {
public:
    using Value = std::variant<QByteArray, qint64, std::optional<double>>;

    BatchedInsert(Database& db, const QString& table, const QStringList& columns)
        : db_(db)
        , head_(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(table, columns.join(QStringLiteral(", "))))
        , row_(QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) + QLatin1Char(')'))
        , full_(db.db(), statementText(batchRows))
    {
        values_.reserve(size_t(batchRows * columns.size()));
    }

    // Adds a row of a value for each column, in their order.
    void add(std::initializer_list<Value> row)
    {
        values_.insert(values_.end(), row);
        if (++rows_ == batchRows)
            insert(full_);
    }

    // Inserts the rows of the last batch, which is not full.
    void finish()
    {
        if (rows_ == 0)
            return;
        Statement last(db_.db(), statementText(rows_));
        insert(last);
    }

private:
    static constexpr int batchRows = 128;

    QString statementText(int rows) const { return head_ + QStringList(rows, row_).join(QStringLiteral(", ")); }

    void insert(Statement& statement)
    {
        sqlite3_stmt* handle = statement.handle();
        int index = 0;
        for (const Value& value : values_) {
            ++index;
            if (const auto* text = std::get_if<QByteArray>(&value))
                sqlite3_bind_text(handle, index, text->constData(), int(text->size()), SQLITE_STATIC);
            else if (const auto* number = std::get_if<qint64>(&value))
                sqlite3_bind_int64(handle, index, *number);
            else if (const auto& real = std::get<std::optional<double>>(value))
                sqlite3_bind_double(handle, index, *real);
            else
                sqlite3_bind_null(handle, index);
        }
        statement.step();
        statement.reset();
        values_.clear();
        rows_ = 0;
    }

    Database& db_;
    const QString head_;
    const QString row_;
    Statement full_;
    std::vector<Value> values_;
    int rows_ = 0;
};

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

// What the files naming one item on one source add up to, as they are read.
struct Place {
    QByteArray source;
    qint64 files = 0;
    qint64 copies = 0;
    qint64 size = 0;
    qint64 notLocal = 0;
};

// One item's places as they are read: its kind (-1 without an item row) and capture date, whether
// its kind takes a larger preview and whether that is made or failed, the source ids in order,
// joined by "|", the one source with copies of the item while there is exactly one, its files that
// can be rendered from, and the sums over every place.
struct ItemPlaces {
    QByteArray item;
    qint64 kind = -1;
    std::optional<double> capturedAt;
    bool takesPreview = false;
    bool previewFinished = false;
    int places = 0;
    QByteArray sources;
    int sourcesWithCopies = 0;
    QByteArray copySource;
    qint64 renderableFiles = 0;
    qint64 size = 0;
    qint64 notLocal = 0;
};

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

void countFromFiles(Database& db)
{
    // Every column a count needs, of each file naming an item with its item's row, in item and
    // source order: the places and items end one after the other, and each table is written in
    // the order of its key. A file is a copy of its item while it has a hash; it can be rendered
    // from while it is on this computer or is a photo library asset.
    Statement files(db.db(), QStringLiteral(
        "SELECT f.item_id, f.source_id, f.quick_hash IS NOT NULL, f.size, f.local = 0, f.local = 1 OR f.asset_id != '', "
        "COALESCE(i.kind, -1), i.captured_at, i.kind IN (0, 1, 3), i.proxy_ext != '' OR i.full_error IS NOT NULL "
        "FROM files AS f LEFT JOIN items AS i ON i.id = f.item_id WHERE f.item_id IS NOT NULL ORDER BY f.item_id, f.source_id"));
    BatchedInsert insertPlace(db, QStringLiteral("item_places"),
                              {"item_id", "source_id", "files", "size", "not_local", "kind", "captured_at"});
    BatchedInsert insertCopies(db, QStringLiteral("item_sources"), {"item_id", "source_id", "files"});
    BatchedInsert insertRenderable(db, QStringLiteral("item_renderable"), {"item_id", "files"});
    BatchedInsert insertLone(db, QStringLiteral("lone_items"), {"item_id", "source_id", "kind", "captured_at", "size", "not_local"});
    TotalsBySourceAndKind placeTotals;
    TotalsBySourceAndKind loneTotals;
    std::map<std::pair<QByteArray, qint64>, qint64> setItems;
    std::map<qint64, Totals> kindPlaces;
    qint64 previewItems = 0;
    qint64 previewsFinished = 0;
    std::optional<ItemPlaces> current;
    std::optional<Place> place;
    const auto endPlace = [&] {
        if (!place)
            return;
        insertPlace.add({current->item, place->source, place->files, place->size, place->notLocal, current->kind,
                         current->capturedAt});
        if (place->copies > 0) {
            insertCopies.add({current->item, place->source, place->copies});
            ++current->sourcesWithCopies;
            current->copySource = place->source;
        }
        placeTotals[{place->source, current->kind}].add(place->size, place->notLocal);
        kindPlaces[current->kind].add(place->size, place->notLocal);
        if (current->places++ > 0)
            current->sources.append('|');
        current->sources.append(place->source);
        current->size += place->size;
        current->notLocal += place->notLocal;
        place.reset();
    };
    // A lone item has copies on one source only; its size and files not on this computer are
    // those of all its places. An item qualifies for a larger preview by its kind once a file
    // of it can be rendered from.
    const auto endItem = [&] {
        endPlace();
        if (!current)
            return;
        ++setItems[{current->sources, current->kind}];
        if (current->sourcesWithCopies == 1) {
            insertLone.add({current->item, current->copySource, current->kind, current->capturedAt, current->size,
                            current->notLocal});
            loneTotals[{current->copySource, current->kind}].add(current->size, current->notLocal);
        }
        if (current->renderableFiles > 0) {
            insertRenderable.add({current->item, current->renderableFiles});
            if (current->takesPreview) {
                ++previewItems;
                previewsFinished += current->previewFinished ? 1 : 0;
            }
        }
        current.reset();
    };
    while (files.step()) {
        const QByteArrayView item = files.utf8(0);
        const QByteArrayView source = files.utf8(1);
        if (current && current->item != item)
            endItem();
        if (!current)
            current.emplace(ItemPlaces{.item = item.toByteArray(), .kind = files.int64(6), .capturedAt = files.optionalReal(7),
                                       .takesPreview = files.boolean(8), .previewFinished = files.boolean(9)});
        if (place && place->source != source)
            endPlace();
        if (!place)
            place.emplace(Place{.source = source.toByteArray()});
        ++place->files;
        place->copies += files.boolean(2) ? 1 : 0;
        place->size += files.int64(3);
        place->notLocal += files.int64(4);
        current->renderableFiles += files.boolean(5) ? 1 : 0;
    }
    endItem();
    for (BatchedInsert* table : {&insertPlace, &insertCopies, &insertRenderable, &insertLone})
        table->finish();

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
    db.run(QStringLiteral("INSERT INTO preview_progress (id, total, done) VALUES (0, ?, ?)"), {previewItems, previewsFinished});
}
