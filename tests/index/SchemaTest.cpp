#include "Pellmar/index/Index.h"
#include "Pellmar/index/Log.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>


namespace {

QStringList schemaOf(Database& db)
{
    Statement statement(db.db(), QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name"));
    QStringList statements;
    while (statement.step())
        statements.append(statement.text(0) + QLatin1Char(';'));
    return statements;
}

qint64 integer(Database& db, const QString& sql)
{
    Statement statement(db.db(), sql);
    return statement.step() ? statement.int64(0) : -1;
}

// Every row of a query, its columns joined by "|" (NULL reads as "NULL").
QStringList rows(Database& db, const QString& sql)
{
    Statement statement(db.db(), sql);
    const int columns = sqlite3_column_count(statement.handle());
    QStringList result;
    while (statement.step()) {
        QStringList values;
        for (int column = 0; column < columns; ++column)
            values.append(statement.isNull(column) ? QStringLiteral("NULL") : statement.text(column));
        result.append(values.join(QLatin1Char('|')));
    }
    return result;
}

// Tables with their columns and declarations, and the indexes: what a migrated file must share with a new one.
QStringList layoutOf(Database& db)
{
    return rows(db, QStringLiteral("SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk FROM sqlite_master m, "
                                   "pragma_table_info(m.name) p WHERE m.type = 'table' ORDER BY m.name, p.name"))
        + rows(db, QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' ORDER BY name"));
}

void loadFixture(const QString& path, const QString& fixture, std::optional<qint64> version = std::nullopt)
{
    QFile file(QStringLiteral(QUORVIN_FIXTURES "/index/") + fixture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << fixture.toStdString();
    Database db(path);
    db.exec(QString::fromUtf8(file.readAll()));
    if (version)
        db.exec(QStringLiteral("PRAGMA user_version = %1").arg(*version));
}

class SchemaTest : public ::testing::Test {
protected:
    bool migrate(Index& index) { return waitFor(index.run([](Index& ix) { return ix.migrate(); })); }

    QStringList newFileLayout()
    {
        Index fresh(dir.filePath(QStringLiteral("fresh.sqlite")));
        migrate(fresh);
        return layoutOf(fresh.database());
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("index.sqlite"));
};

TEST_F(SchemaTest, NewFileGetsTheCurrentSchemaOfTheGoldenFile)
{
    // The golden file is what `sqlite3 index.sqlite "SELECT sql || ';' FROM sqlite_master WHERE sql IS NOT NULL
    // ORDER BY name"` prints for a new index; a deliberate schema change regenerates it.
    QFile golden(QStringLiteral(QUORVIN_TEST_DATA "/data/schema.sql"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));

    LogCapture log(logIndex());
    Index index(path);
    // Making a new file is no upgrade: nothing is reported for the window to show.
    int reports = 0;
    EXPECT_FALSE(waitFor(index.run([&](Index& ix) { return ix.migrate([&](int, int) { ++reports; }); })));
    EXPECT_EQ(reports, 0);
    const QStringList lines = log.take();

    Database& db = index.database();
    EXPECT_EQ(schemaOf(db).join(QLatin1Char('\n')) + QLatin1Char('\n'), QString::fromUtf8(golden.readAll()));
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 27);
    Statement workspace(db.db(), QStringLiteral("SELECT id, name, symbol, tint, position FROM workspaces"));
    ASSERT_TRUE(workspace.step());
    EXPECT_EQ(QStringList({workspace.text(0), workspace.text(1), workspace.text(2), workspace.text(3),
                           QString::number(workspace.int64(4))}),
              QStringList({"everything", "Everything", "house", "accent", "0"}));
    EXPECT_FALSE(workspace.step());

    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("migrate full path from version 0: user_version "))) << lines[0].toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("migrate full path finished in "))) << lines.last().toStdString();
    // Between them, each step with its time.
    for (const QString& line : lines.mid(1, lines.size() - 2))
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^migrate step [a-z_ ]+ took \d+\.\d\d ms$)")).match(line).hasMatch())
            << line.toStdString();
}

TEST_F(SchemaTest, SecondRunTakesTheFastPathAndWritesNothing)
{
    {
        Index writer(path);
        migrate(writer);
    }
    // A connection that refuses writes shows that the fast path writes nothing.
    Index reader(path, Index::Access::readOnly);

    LogCapture log(logIndex());
    EXPECT_FALSE(migrate(reader));
    const QStringList lines = log.take();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                    R"(^migrate fast path at version 27: user_version \d+\.\d\d ms, table probe \d+\.\d\d ms, total \d+\.\d\d ms$)"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
}

TEST_F(SchemaTest, FastPathAddsASpeedIndexThatAFileAtTheCurrentVersionLacksAndDropsTheOneItReplaces)
{
    Index index(path);
    migrate(index);
    Database& db = index.database();
    db.exec(QStringLiteral("DROP INDEX search_item"));
    // As a file of this version made before the grid's order held the item's id.
    db.exec(QStringLiteral("DROP INDEX items_captured_order; CREATE INDEX items_captured_modified ON items(captured_at, "
                           "modified_at)"));

    LogCapture log(logIndex());
    EXPECT_FALSE(migrate(index));
    EXPECT_TRUE(log.take().first().startsWith(QStringLiteral("migrate fast path")));
    EXPECT_EQ(layoutOf(db), newFileLayout());
}

TEST_F(SchemaTest, LayoutsOlderThanTheBaseStartEmptyButKeepWorkspacesFavoritesAndPins)
{
    for (const qint64 version : {1, 0, -3}) {
        SCOPED_TRACE(version);
        QFile::remove(path);
        loadFixture(path, QStringLiteral("version1.sql"), version);
        LogCapture log(logIndex());
        Index index(path);
        EXPECT_TRUE(migrate(index));
        Database& db = index.database();

        EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 27);
        EXPECT_EQ(layoutOf(db), newFileLayout());
        for (const char* table : {"sources", "files", "items", "search"})
            EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 0) << table;
        // With foreign keys on, dropping `sources` deletes the folder rows of the dropped sources by the
        // cascade, so no folder row points at a source that is gone.
        EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM folders")), 0);
        EXPECT_TRUE(rows(db, QStringLiteral("PRAGMA foreign_key_check")).isEmpty());

        EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM favorites")), QStringList{"everything|I1|70.0"});
        EXPECT_EQ(rows(db, QStringLiteral("SELECT id, name, symbol, tint, position FROM workspaces ORDER BY id")),
                  QStringList({"W1|Family|square.grid.2x2|green|1", "everything|All of it|house|blue|2"}));
        EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM workspace_sources")), QStringList{"W1|S1|"});
        EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM pins")), QStringList{"W1|S1|trips|0"});
        EXPECT_TRUE(log.take().contains(QStringLiteral("migrate requeued 0 Apple Photos items for full previews")));

        // What was dropped is kept in a copy beside the index, named after the version it had.
        Database copy(dir.filePath(QStringLiteral("index-version%1.sqlite").arg(version)));
        EXPECT_EQ(rows(copy, QStringLiteral("SELECT id, filename FROM items")), QStringList{"I1|a.jpg"});
        EXPECT_EQ(integer(copy, QStringLiteral("PRAGMA user_version")), version);
    }
}

TEST_F(SchemaTest, BaseLayoutsUpgradeInPlaceAndRequeuePhotosPreviewsBelowVersion4)
{
    const QStringList layout = newFileLayout();
    struct Case {
        qint64 version;
        std::optional<qint64> requeued; // nothing: no re-queue at all
    };
    for (const Case& test : {Case{2, 2}, Case{3, 2}, Case{4, {}}, Case{7, {}}, Case{12, {}}, Case{13, {}}}) {
        SCOPED_TRACE(test.version);
        QFile::remove(path);
        loadFixture(path, QStringLiteral("version3.sql"), test.version);
        LogCapture log(logIndex());
        Index index(path);
        EXPECT_FALSE(migrate(index));
        Database& db = index.database();

        EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 27);
        EXPECT_EQ(layoutOf(db), layout);
        const QStringList lines = log.take();
        const QStringList requeueLines = lines.filter(QStringLiteral("requeued"));
        if (test.requeued) {
            EXPECT_EQ(requeueLines,
                      QStringList{QStringLiteral("migrate requeued %1 Apple Photos items for full previews").arg(*test.requeued)});
            EXPECT_EQ(rows(db, QStringLiteral("SELECT id FROM items WHERE full_error IS NULL AND (id LIKE 'REQUEUE%' "
                                              "OR id LIKE 'KEEP%') ORDER BY id")),
                      QStringList({"REQUEUE_PHOTO", "REQUEUE_VIDEO"}));
        } else {
            EXPECT_TRUE(requeueLines.isEmpty());
            EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM items WHERE full_error IS NOT NULL")), 5);
        }

        EXPECT_EQ(rows(db, QStringLiteral("SELECT id, name FROM sources ORDER BY id")),
                  QStringList({"DIR|Photos", "LIB|Apple Photos"}));
        EXPECT_EQ(rows(db, QStringLiteral("SELECT id, weak_id FROM items WHERE id IN ('WEAK', 'WEAK_ACCENTS', 'NO_DATE', "
                                          "'NO_WIDTH') ORDER BY id")),
                  QStringList({"NO_DATE|", "NO_WIDTH|", "WEAK|img_0001.jpg|4000x3000|1700000000",
                               "WEAK_ACCENTS|ÉtÉ.jpg|10x20|1700000001"}));
        // Both item dates were added, so every item with files gets them from its newest file.
        EXPECT_EQ(rows(db, QStringLiteral("SELECT id, modified_at, added_at FROM items WHERE id IN ('WEAK', "
                                          "'KEEP_ALSO_IN_FOLDER', 'NO_DATE') ORDER BY id")),
                  QStringList({"KEEP_ALSO_IN_FOLDER|30.0|0.0", "NO_DATE|0.0|0.0", "WEAK|45.0|0.0"}));
        EXPECT_EQ(rows(db, QStringLiteral("SELECT item_id FROM search WHERE search MATCH 'img_0001'")),
                  QStringList{"WEAK"});
        EXPECT_EQ(rows(db, QStringLiteral("SELECT id, symbol FROM workspaces")), QStringList{"everything|house"});
    }
}

TEST_F(SchemaTest, ExistingItemDatesWorkspacesAndMembersAreKept)
{
    loadFixture(path, QStringLiteral("version7.sql"));
    Index index(path);
    EXPECT_FALSE(migrate(index));
    Database& db = index.database();

    EXPECT_EQ(layoutOf(db), newFileLayout());
    EXPECT_EQ(rows(db, QStringLiteral("SELECT modified_at, added_at, uti, full_error FROM items")),
              QStringList{"5.0|6.0||export failed"});
    EXPECT_EQ(rows(db, QStringLiteral("SELECT id, name, symbol, tint, position, created_at FROM workspaces")),
              QStringList{"everything|Everything|house|accent|0|1.0"});
    EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM workspace_sources")), QStringList{"W1|LIB|Albums"});
    EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM favorites")), QStringList{"W1|VIDEO|7.0"});
}

TEST_F(SchemaTest, FullPathRunsAgainOnAFileThatAlreadyHasItsSteps)
{
    {
        Index index(path);
        migrate(index);
        Database& db = index.database();
        db.exec(QStringLiteral("INSERT INTO sources VALUES ('S', 'n', '/r', 'u', 'v', 1, 0, NULL, 0);"
                               "INSERT INTO items (id, quick_hash, kind, filename, created_at) VALUES ('I', 'h', 0, 'f', 1);"
                               "INSERT INTO files (source_id, rel_path, size, mtime, item_id) VALUES ('S', 'f', 1, 2, 'I');"
                               "INSERT INTO folders VALUES ('S', 'd', '', 3);"));
    }
    const auto content = [](Database& db) {
        return rows(db, QStringLiteral("SELECT * FROM sources")) + rows(db, QStringLiteral("SELECT * FROM files"))
            + rows(db, QStringLiteral("SELECT * FROM items")) + rows(db, QStringLiteral("SELECT * FROM folders"))
            + rows(db, QStringLiteral("SELECT * FROM workspaces"));
    };

    // Version 2 is what an upgrade that failed half-way leaves; the current version without `items` a damaged file.
    for (const QString& damage : {QStringLiteral("PRAGMA user_version = 2"), QStringLiteral("DROP TABLE items")}) {
        SCOPED_TRACE(damage.toStdString());
        Index index(path);
        Database& db = index.database();
        const QStringList before = content(db);
        db.exec(damage);
        const qint64 version = integer(db, QStringLiteral("PRAGMA user_version"));

        LogCapture log(logIndex());
        EXPECT_FALSE(migrate(index));
        EXPECT_TRUE(log.take().first().startsWith(QStringLiteral("migrate full path from version %1:").arg(version)));
        EXPECT_EQ(layoutOf(db), newFileLayout());
        if (damage.startsWith(QStringLiteral("PRAGMA")))
            EXPECT_EQ(content(db), before);
        else
            EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM files")), 1);
    }
}

// An index of the version before the count of files left out for their names keeps its sources,
// which count none until their next walk.
TEST_F(SchemaTest, SourcesOfTheVersionBeforeTheLeftOutCountKeepTheirRows)
{
    {
        Index index(path);
        migrate(index);
        index.database().exec(QStringLiteral("INSERT INTO sources (id, name, root_path, volume_uuid, volume_name, "
                                             "added_at) VALUES ('S', 'n', '/r', 'u', 'v', 1);"
                                             "ALTER TABLE sources DROP COLUMN unreadable_names; PRAGMA user_version = 21"));
    }
    Index index(path);
    EXPECT_FALSE(migrate(index));
    EXPECT_EQ(layoutOf(index.database()), newFileLayout());
    const QList<Source> sources = index.sources();
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].rootPath, QStringLiteral("/r"));
    EXPECT_EQ(sources[0].unreadableNames, 0);
}

// The sources an older version noted outside the index as listed whole are carried into it once, by
// the upgrade that adds its own marks: those that hold files here (an index emptied by a rebuild
// that did not finish lists its sources again), and the photo library's, which was scanned once.
TEST_F(SchemaTest, ListingsNotedByAnOlderVersionAreCarriedOverOnceForSourcesWithFiles)
{
    {
        Index index(path);
        migrate(index);
        index.database().exec(QStringLiteral(
            "INSERT INTO sources (id, name, root_path, volume_uuid, volume_name, added_at, kind) VALUES ('S', 's', '/s', '', "
            "'', 1, 0), ('E', 'e', '/e', '', '', 2, 0), ('U', 'u', '/u', '', '', 3, 0), ('P', 'p', '', '', '', 4, 1);"
            "INSERT INTO files (source_id, rel_path, size, mtime) VALUES ('S', 'a.jpg', 1, 1), ('U', 'b.jpg', 1, 1), "
            "('P', 'c.jpg', 1, 1);"
            "DROP TABLE listed_sources; PRAGMA user_version = 22"));
    }
    Index index(path);
    const auto migrateWith = [&](const QStringList& listed) {
        return waitFor(index.run([listed](Index& ix) { return ix.migrate({}, listed); }));
    };
    EXPECT_FALSE(migrateWith({"S", "E", "GONE"}));
    EXPECT_EQ(layoutOf(index.database()), newFileLayout());
    EXPECT_EQ(index.listedSources(), QSet<QString>({"S", "P"}));
    migrateWith({"U"});
    EXPECT_EQ(index.listedSources(), QSet<QString>({"S", "P"}));
}

// A version that cannot be read is not version 0: reading it as such would have the tables of a
// file that is fine dropped as too old to upgrade.
TEST_F(SchemaTest, VersionThatCannotBeReadStopsTheMigrationAndDropsNothing)
{
    {
        Index index(path);
        migrate(index);
        index.database().exec(QStringLiteral("INSERT INTO sources VALUES ('S', 'n', '/r', 'u', 'v', 1, 0, NULL, 0)"));
    }
    Index index(path);
    Database& db = index.database();
    // Interrupts the first statement stepped, the version probe, and lets every later one run.
    int calls = 0;
    sqlite3_progress_handler(
        db.db(), 1, [](void* context) { return ++*static_cast<int*>(context) == 1 ? 1 : 0; }, &calls);

    try {
        migrate(index);
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.description(), QString::fromUtf8(sqlite3_errstr(SQLITE_INTERRUPT)));
    }
    sqlite3_progress_handler(db.db(), 0, nullptr, nullptr);
    EXPECT_EQ(rows(db, QStringLiteral("SELECT id FROM sources")), QStringList{"S"});
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 27);
}

TEST_F(SchemaTest, FailingStatementThrowsAndLeavesTheFileAsItWas)
{
    {
        Database db(path);
        db.exec(QStringLiteral("CREATE TABLE workspaces (id TEXT PRIMARY KEY)"));
    }
    Index index(path);
    try {
        migrate(index);
        FAIL() << "no error";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("no such column: symbol"));
    }
    EXPECT_EQ(integer(index.database(), QStringLiteral("PRAGMA user_version")), 0);
    EXPECT_EQ(rows(index.database(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")), QStringList{"workspaces"});
}

// An upgrade killed during the date backfill must not leave the new date columns at 0 for good.
TEST_F(SchemaTest, UpgradeInterruptedDuringTheBackfillIsRunAgainInFull)
{
    loadFixture(path, QStringLiteral("version3.sql"));
    Index index(path);
    Database& db = index.database();
    sqlite3_trace_v2(
        db.db(), SQLITE_TRACE_STMT,
        [](unsigned, void*, void* statement, void*) {
            if (QByteArray(sqlite3_sql(static_cast<sqlite3_stmt*>(statement))).startsWith("UPDATE items SET modified_at"))
                sqlite3_interrupt(sqlite3_db_handle(static_cast<sqlite3_stmt*>(statement)));
            return 0;
        },
        nullptr);
    EXPECT_THROW(migrate(index), DatabaseError);
    sqlite3_trace_v2(db.db(), 0, nullptr, nullptr);
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 3);
    EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('items') WHERE name = 'modified_at'")), 0);

    EXPECT_FALSE(migrate(index));
    EXPECT_EQ(rows(db, QStringLiteral("SELECT modified_at FROM items WHERE id = 'WEAK'")), QStringList{"45.0"});
    EXPECT_EQ(layoutOf(db), newFileLayout());
}

// The tables' shape, not the version number alone, decides whether tables are dropped.
TEST_F(SchemaTest, DamagedVersionNumberNeverDropsTablesOfANewerLayout)
{
    for (const qint64 misread : {0, 1}) {
        SCOPED_TRACE(misread);
        QFile::remove(path);
        {
            Index index(path);
            migrate(index);
            index.database().exec(QStringLiteral(
                "INSERT INTO sources VALUES ('S', 'n', '/r', 'u', 'v', 1, 0, NULL, 0); INSERT INTO items (id, quick_hash, kind, "
                "filename, created_at) VALUES ('I', 'h', 0, 'f', 1); INSERT INTO favorites VALUES ('everything', 'I', 2);"
                "PRAGMA user_version = %1").arg(misread));
        }
        Index index(path);
        LogCapture log(logIndex());
        EXPECT_FALSE(migrate(index));
        Database& db = index.database();
        EXPECT_EQ(rows(db, QStringLiteral("SELECT id FROM items")), QStringList{"I"});
        EXPECT_EQ(rows(db, QStringLiteral("SELECT item_id FROM favorites")), QStringList{"I"});
        EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 27);
        EXPECT_TRUE(log.take().filter(QStringLiteral("requeued")).isEmpty());
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("index-version*")}), QStringList());
    }
}

TEST_F(SchemaTest, LayoutThatMatchesNoVersionIsRefusedAndLeftAsItIs)
{
    loadFixture(path, QStringLiteral("version1.sql"), 5);
    QFile file(path);
    const auto bytes = [&file] {
        file.open(QIODevice::ReadOnly);
        const QByteArray content = file.readAll();
        file.close();
        return content;
    };
    const QByteArray before = bytes();
    {
        Index index(path);
        try {
            migrate(index);
            FAIL() << "no error";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("The index at %1 says it is version 5 but its tables match no "
                                                          "known layout; it was left as it is.")
                                               .arg(path));
        }
    }
    EXPECT_EQ(bytes(), before);
}

TEST_F(SchemaTest, FastPathOnAFileMissingATableLogsAndGoesOn)
{
    Index index(path);
    migrate(index);
    index.database().exec(QStringLiteral("DROP TABLE search; DROP TABLE files"));

    LogCapture log(logIndex());
    EXPECT_FALSE(migrate(index));
    const QStringList lines = log.take();
    EXPECT_EQ(lines.filter(QStringLiteral("table search_content is missing")).size(), 1);
    EXPECT_GE(lines.filter(QStringLiteral("table files is missing")).size(), 1);
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("migrate fast path at version 27")));
}

// An upgrade commits step by step with the log written back after each, so the log never holds
// more than a step; one stopped after any step is finished by the next start, with the same result as
// an upgrade that ran through.
TEST_F(SchemaTest, UpgradeStoppedAfterAnyStepIsFinishedByTheNextStart)
{
    const auto content = [](Database& db) {
        QStringList all;
        // Every table but the full-text store's own and the workspaces, whose built-in row is dated when it is made.
        for (const QString& table : rows(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                                             "NOT LIKE 'search_%' AND name NOT LIKE 'sqlite_%' AND name != "
                                                             "'workspaces' ORDER BY name"))) {
            QStringList tableRows = rows(db, QStringLiteral("SELECT * FROM \"%1\"").arg(table));
            tableRows.sort();
            all += QStringList{table} + tableRows;
        }
        return all;
    };
    loadFixture(path, QStringLiteral("version3.sql"), 7);
    const QString original = dir.filePath(QStringLiteral("original.sqlite"));
    ASSERT_TRUE(QFile::copy(path, original));

    // The upgrade's own page cache, sorts and deletes end with it, finished or stopped: later writes
    // get the connection's settings back.
    const auto settings = [](Database& db) {
        QStringList values;
        for (const char* setting : {"cache_size", "temp_store", "secure_delete", "threads", "journal_size_limit"})
            values.append(QString::number(integer(db, QStringLiteral("PRAGMA %1").arg(QLatin1String(setting)))));
        return values;
    };
    QList<std::pair<int, int>> reports;
    // Whether the file without its log held what the connection reads, after each step.
    QList<bool> writtenBack;
    QStringList throughContent;
    QStringList connectionSettings;
    {
        Index index(path);
        connectionSettings = settings(index.database());
        EXPECT_FALSE(waitFor(index.run([&](Index& ix) {
            return ix.migrate([&](int done, int steps) {
                reports.append({done, steps});
                const QString alone = dir.filePath(QStringLiteral("alone.sqlite"));
                QFile::remove(alone);
                QFile::copy(path, alone);
                Database copy(alone);
                writtenBack.append(layoutOf(copy) == layoutOf(ix.database()) && content(copy) == content(ix.database()));
            });
        })));
        throughContent = content(index.database());
        EXPECT_EQ(settings(index.database()), connectionSettings);
        EXPECT_EQ(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
    }
    ASSERT_GE(reports.size(), 3);
    const int steps = reports.first().second;
    for (int i = 0; i < reports.size(); ++i)
        EXPECT_EQ(reports[i], std::make_pair(i, steps));
    EXPECT_EQ(reports.size(), steps + 1);
    // Each step's pages went back into the file before the next step began, and the log was
    // emptied once they ended.
    EXPECT_EQ(writtenBack, QList<bool>(steps + 1, true));

    for (int stopAfter = 1; stopAfter < steps; ++stopAfter) {
        SCOPED_TRACE(stopAfter);
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(original, path));
        Index index(path);
        EXPECT_THROW(waitFor(index.run([stopAfter](Index& ix) {
                         return ix.migrate([stopAfter](int done, int) {
                             if (done == stopAfter)
                                 throw DatabaseError(QStringLiteral("stopped"));
                         });
                     })),
                     DatabaseError);
        Database& db = index.database();
        EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 7);
        EXPECT_EQ(settings(db), connectionSettings);

        EXPECT_FALSE(migrate(index));
        EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 27);
        EXPECT_EQ(layoutOf(db), newFileLayout());
        EXPECT_EQ(content(db).join(u'\n').toStdString(), throughContent.join(u'\n').toStdString());
    }
}

} // namespace

// What each file's item holds is written onto the file rows in parts of a hundred thousand rows, each
// committed on its own: every row of a larger index gets it, whatever gaps its ids have.
TEST_F(SchemaTest, UpgradeWritesEveryFileRowOfALargeIndexInParts)
{
    {
        Index index(path);
        migrate(index);
        Database& db = index.database();
        // Rows written as before the columns were kept: no triggers fill them.
        for (const QString& trigger : rows(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")))
            db.exec(QStringLiteral("DROP TRIGGER \"%1\"").arg(trigger));
        db.exec(QStringLiteral(
            "INSERT INTO sources (id, name, root_path, volume_uuid, volume_name, added_at) VALUES ('A', 'A', '/a', '', '', 0), "
            "('B', 'B', '/b', '', '', 0); INSERT INTO items (id, quick_hash, kind, filename, captured_at, created_at) VALUES "
            "('v', 'hv', 1, 'v.mov', 5, 0), ('p', 'hp', 0, 'p.jpg', NULL, 0)"));
        db.exec(QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < 100999) INSERT INTO files (id, "
            "source_id, rel_path, size, mtime, quick_hash, item_id, state) SELECT 7 + 3 * x, CASE x % 2 WHEN 0 THEN 'A' ELSE "
            "'B' END, 'f' || x, 1, 0, CASE WHEN x % 5 = 0 THEN NULL ELSE 'h' END, CASE x % 3 WHEN 0 THEN 'v' WHEN 1 THEN "
            "'p' END, 2 FROM n; PRAGMA user_version = 19"));
    }
    LogCapture log(logIndex());
    Index index(path);
    EXPECT_FALSE(migrate(index));
    EXPECT_EQ(log.take().filter(QStringLiteral("migrate step file rows took")).size(), 2);

    Database& db = index.database();
    EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM files")), 101000);
    EXPECT_EQ(integer(db, QStringLiteral(
                  "SELECT COUNT(*) FROM files AS f LEFT JOIN items AS i ON i.id = f.item_id LEFT JOIN (SELECT item_id, "
                  "COUNT(*) AS n FROM files WHERE quick_hash IS NOT NULL GROUP BY item_id) AS c ON c.item_id = f.item_id "
                  "WHERE f.item_kind IS NOT i.kind OR f.item_captured_at IS NOT i.captured_at OR f.item_copies != "
                  "COALESCE(c.n, 0) OR f.is_copy != (f.item_id IS NOT NULL AND f.quick_hash IS NOT NULL)")),
              0);
}
