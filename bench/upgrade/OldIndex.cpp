// Makes an index of an older layout to measure the upgrade on: the synthetic index of
// bench/index_scale, rewritten to the layout of version 8 (before the kept counts, the columns
// that copy an item's facts onto its files, the tail digests, the volume paths, the kept favorites,
// the mount points and the speed indexes), with that version's seventeen indexes.
// Usage: old_index PATH FILES

#include "bench/index_scale/SyntheticIndex.h"

#include "Pellmar/index/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

QStringList names(Database& db, const QString& sql)
{
    // Collects the first column of every row the query returns, as text, so callers can loop over
    // the names after the statement has finished.
    Statement statement(db.db(), sql);
    QStringList found;
    while (statement.step())
        found.append(statement.text(0));
    return found;
}

// The files table of version 8: the base columns and those added up to that version, in the order
// an upgraded file has them.
const QString filesOfVersion8 = QStringLiteral(R"(CREATE TABLE files_old (
  id INTEGER PRIMARY KEY,
  source_id TEXT NOT NULL REFERENCES sources(id) ON DELETE CASCADE,
  rel_path TEXT NOT NULL,
  size INTEGER NOT NULL,
  mtime REAL NOT NULL,
  quick_hash TEXT,
  item_id TEXT,
  state INTEGER NOT NULL DEFAULT 0,
  error TEXT,
  asset_id TEXT NOT NULL DEFAULT '',
  local INTEGER NOT NULL DEFAULT 1,
  favorite INTEGER NOT NULL DEFAULT 0,
  subtype INTEGER NOT NULL DEFAULT 0,
  raw INTEGER NOT NULL DEFAULT 0,
  added_at REAL NOT NULL DEFAULT 0,
  UNIQUE(source_id, rel_path)
))");
// The same list is used as both the insert and the select columns, so every column the generated
// files table has beyond these is dropped in the copy.
const QString filesOfVersion8Columns = QStringLiteral(
    "id, source_id, rel_path, size, mtime, quick_hash, item_id, state, error, asset_id, local, favorite, subtype, raw, added_at");

// These are run only after the new table is renamed to files, so each index on files lands on the
// copied table.
const QString indexesOfVersion8 = QStringLiteral(
    "CREATE INDEX files_item ON files(item_id);\n"
    "CREATE INDEX files_state ON files(state);\n"
    "CREATE INDEX items_captured ON items(captured_at);\n"
    "CREATE INDEX items_proxy ON items(proxy_ext);\n"
    "CREATE INDEX items_kind_captured ON items(kind, captured_at);\n"
    "CREATE INDEX items_captured_modified ON items(captured_at, modified_at);\n"
    "CREATE INDEX items_modified ON items(modified_at);\n"
    "CREATE INDEX items_added ON items(added_at, created_at);\n"
    "CREATE INDEX items_name ON items(filename COLLATE NOCASE);\n"
    "CREATE INDEX files_source_path ON files(source_id, rel_path);\n"
    "CREATE INDEX files_source_item ON files(source_id, item_id);\n"
    "CREATE INDEX files_favorite ON files(item_id) WHERE favorite = 1;\n"
    "CREATE INDEX files_asset ON files(item_id) WHERE asset_id != '';\n"
    "CREATE INDEX items_weak ON items(weak_id);\n"
    "CREATE INDEX folders_parent ON folders(source_id, parent_path);\n"
    "CREATE INDEX files_item_source ON files(item_id, source_id);\n"
    "CREATE INDEX items_id_weak ON items(id, weak_id);");

// Steps a generated index back to version 8: drop every trigger and named index, drop the tables
// that version did not have, rebuild files without its later columns, then recreate that version's
// indexes.
void rewriteToVersion8(const QString& path)
{
    Database db(path);
    // SQLite ignores foreign_keys inside a transaction, so it is set before the transaction opens;
    // without it, dropping files could cascade into tables that refer to it.
    db.exec(QStringLiteral("PRAGMA foreign_keys = OFF; PRAGMA synchronous = OFF"));
    Transaction transaction(db);
    // The names are read into a list before any DROP, so sqlite_master is not changed while it is
    // being read.
    for (const QString& trigger : names(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")))
        db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger));
    // Indexes with no sql are the automatic ones behind UNIQUE and PRIMARY KEY constraints; SQLite
    // does not allow dropping those.
    for (const QString& index : names(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")))
        db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(index));
    const QStringList kept{QStringLiteral("sources"), QStringLiteral("files"), QStringLiteral("items"),
                           QStringLiteral("folders"), QStringLiteral("favorites"), QStringLiteral("workspaces"),
                           QStringLiteral("workspace_sources"), QStringLiteral("pins")};
    // SQLite's own tables and those whose names begin with search are never dropped; of the rest,
    // only the tables listed above are kept.
    for (const QString& table : names(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                                         "NOT LIKE 'sqlite_%' AND name NOT LIKE 'search%'"))) {
        if (!kept.contains(table))
            db.exec(QStringLiteral("DROP TABLE \"%1\"").arg(table));
    }
    db.exec(filesOfVersion8);
    // The rows are copied in id order with their ids, so the item and source references in each
    // row still match.
    db.exec(QStringLiteral("INSERT INTO files_old (%1) SELECT %1 FROM files ORDER BY id").arg(filesOfVersion8Columns));
    db.exec(QStringLiteral("DROP TABLE files; ALTER TABLE files_old RENAME TO files"));
    db.exec(QStringLiteral("ALTER TABLE sources DROP COLUMN volume_path"));
    db.exec(indexesOfVersion8);
    // The version number tells the upgrade which steps to run from here.
    db.exec(QStringLiteral("PRAGMA user_version = 8"));
    transaction.commit();
    // VACUUM cannot run inside a transaction, so it follows the commit; it gives back the pages of
    // the dropped tables and indexes.
    db.exec(QStringLiteral("VACUUM"));
    // TRUNCATE copies the write-ahead log into the database file and empties the log.
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The arguments include the program name, so three entries mean PATH and FILES.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s PATH FILES\n", argv[0]);
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    SyntheticIndex::generate(args[1], args[2].toLongLong());
    std::fprintf(stderr, "generated %lld files in %.1f s\n", args[2].toLongLong(), double(timer.elapsed()) / 1000.0);
    // The timer restarts so the second figure covers only the rewrite.
    timer.start();
    rewriteToVersion8(args[1]);
    std::fprintf(stderr, "rewrote it to version 8 in %.1f s\n", double(timer.elapsed()) / 1000.0);
    return 0;
}
