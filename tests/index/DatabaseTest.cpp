#include "Pellmar/index/Database.h"
#include "Pellmar/index/Index.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

template <typename Call>
QString descriptionOf(Call&& call)
{
    try {
        call();
    } catch (const DatabaseError& error) {
        return error.description();
    }
    return QStringLiteral("<no error>");
}

class DatabaseTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("test.sqlite"));
    Database db{path};

    QString typeAndValue(const QString& sql)
    {
        Statement row(db.db(), sql);
        return row.step() ? row.text(0) : QStringLiteral("<no row>");
    }
};

TEST_F(DatabaseTest, OpensInWalModeAndFailsOnMissingFolder)
{
    EXPECT_EQ(typeAndValue(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    EXPECT_EQ(typeAndValue(QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));

    const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.sqlite"));
    try {
        Database broken(missing);
        FAIL() << "opened a database in a missing folder";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("cannot open %1 (unable to open database file)").arg(missing));
        EXPECT_FALSE(error.isDamage());
    }
}

TEST_F(DatabaseTest, BindsEachKindOfValueByItsRule)
{
    db.exec(QStringLiteral("CREATE TABLE v (n INTEGER, x)"));
    const QUuid uuid = QUuid::fromString(QStringLiteral("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"));
    const std::optional<qint64> absent;
    const struct {
        SqlValue value;
        const char* expected; // typeof(x) || ':' || x
    } cases[] = {
        {SqlValue(), "null:"},
        {SqlValue(absent), "null:"},
        {SqlValue(std::optional<qint64>(7)), "integer:7"},
        {SqlValue(QStringLiteral("text")), "text:text"},
        {SqlValue(qint64(1) << 40), "integer:1099511627776"},
        {SqlValue(2.5), "real:2.5"},
        {SqlValue(true), "integer:1"},
        {SqlValue(false), "integer:0"},
        {SqlValue(qint32(42)), "text:42"},
        {SqlValue(uuid), "text:6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {SqlValue(QString::fromUtf8("ab\0cd", 5)), "text:ab"},
    };
    qint64 n = 0;
    for (const auto& c : cases)
        db.run(QStringLiteral("INSERT INTO v VALUES (?, ?)"), {++n, c.value});

    Statement rows(db.db(), QStringLiteral("SELECT typeof(x) || ':' || ifnull(x, '') FROM v ORDER BY n"));
    for (const auto& c : cases) {
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.text(0), QString::fromUtf8(c.expected));
    }
    EXPECT_FALSE(rows.step());
}

TEST_F(DatabaseTest, MissingBindsAreNullAndExtraBindsAreIgnored)
{
    db.exec(QStringLiteral("CREATE TABLE t (a, b)"));
    Statement insert(db.db(), QStringLiteral("INSERT INTO t VALUES (?, ?)"));
    insert.bind({1, 2}).step();
    insert.bind({qint64(3)}).step(); // rebinding after a step needs no explicit reset
    db.run(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {qint64(5), qint64(6), qint64(7)});

    Statement rows(db.db(), QStringLiteral("SELECT quote(a) || ',' || quote(b) FROM t ORDER BY rowid"));
    QStringList seen;
    while (rows.step())
        seen << rows.text(0);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("'1','2'"), QStringLiteral("3,NULL"), QStringLiteral("5,6")}));
}

TEST_F(DatabaseTest, ErrorTexts)
{
    db.exec(QStringLiteral("CREATE TABLE u (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)"));
    db.run(QStringLiteral("INSERT INTO u (name) VALUES ('a')"));

    // A failed step reports SQLite's generic text, not the detailed message.
    EXPECT_EQ(descriptionOf([&] { db.run(QStringLiteral("INSERT INTO u (name) VALUES ('a')")); }),
              QString::fromUtf8(sqlite3_errstr(SQLITE_CONSTRAINT)));
    // A failed prepare reports the connection's message.
    EXPECT_EQ(descriptionOf([&] { Statement s(db.db(), QStringLiteral("SELECT nope FROM u")); }),
              QStringLiteral("no such column: nope"));
    EXPECT_EQ(descriptionOf([&] { db.exec(QStringLiteral("CREATE TABLE u (x)")); }),
              QStringLiteral("table u already exists"));
    // A statement that returns rows succeeds through run and its rows are ignored.
    EXPECT_EQ(descriptionOf([&] { db.run(QStringLiteral("SELECT * FROM u")); }), QStringLiteral("<no error>"));
}

TEST_F(DatabaseTest, ExecStopsAtTheFirstFailingStatementKeepingEarlierOnes)
{
    EXPECT_THROW(db.exec(QStringLiteral("CREATE TABLE a (x); CREATE TABLE a (y); CREATE TABLE b (z);")),
                 DatabaseError);
    EXPECT_EQ(typeAndValue(QStringLiteral("SELECT group_concat(name) FROM sqlite_master")), QStringLiteral("a"));
}

TEST_F(DatabaseTest, ReadThatFailsMidwayThrowsInsteadOfEndingEarly)
{
    db.exec(QStringLiteral("CREATE TABLE n (v); INSERT INTO n VALUES (1), (2), ('boom'), (4);"));
    // abs() of the smallest integer overflows at run time, after two rows were read.
    Statement rows(db.db(), QStringLiteral("SELECT CASE WHEN v = 'boom' THEN abs(-9223372036854775807 - 1) ELSE v END "
                                           "FROM n ORDER BY rowid"));
    QList<qint64> seen;
    EXPECT_EQ(descriptionOf([&] {
                  while (rows.step())
                      seen << rows.int64(0);
              }),
              QStringLiteral("integer overflow"));
    EXPECT_EQ(seen, (QList<qint64>{1, 2}));

    Statement none(db.db(), QStringLiteral("SELECT v FROM n WHERE 0"));
    EXPECT_FALSE(none.step());
}

TEST_F(DatabaseTest, ColumnReadersFollowTheNullConventions)
{
    Statement row(db.db(), QStringLiteral("SELECT NULL, NULL, NULL, 1.5, 1, 2"));
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0), QString());
    EXPECT_EQ(row.int64(1), 0);
    EXPECT_EQ(row.optionalReal(2), std::nullopt);
    EXPECT_EQ(row.optionalReal(3), 1.5);
    EXPECT_TRUE(row.boolean(4));
    EXPECT_FALSE(row.boolean(5));
}

TEST_F(DatabaseTest, FailedTransactionCommitsNothingAndTheNextBeginWorks)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    const auto failingWrite = [&] {
        Transaction transaction(db);
        db.run(QStringLiteral("INSERT INTO t VALUES (1)"));
        db.run(QStringLiteral("INSERT INTO t VALUES (1)")); // constraint failure
        transaction.commit();
    };
    EXPECT_THROW(failingWrite(), DatabaseError);
    EXPECT_EQ(typeAndValue(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("0"));

    Transaction next(db);
    db.run(QStringLiteral("INSERT INTO t VALUES (2)"));
    next.commit();
    EXPECT_EQ(typeAndValue(QStringLiteral("SELECT group_concat(id) FROM t")), QStringLiteral("2"));
}

// Writes whose statement journals outgrow what a connection keeps in memory go on in a file: a
// savepoint or a failing statement still undoes them whole, and what commits is all there.
TEST_F(DatabaseTest, AWriteWhoseJournalOutgrowsMemoryIsUndoneOrKeptWhole)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB NOT NULL, mark INTEGER NOT NULL UNIQUE)"));
    db.exec(QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000) "
                           "INSERT INTO t SELECT x, zeroblob(4000), x FROM n"));
    const QString rows = QStringLiteral("SELECT COUNT(*) || '/' || SUM(length(body)) || '/' || SUM(mark) FROM t");
    const QString before = typeAndValue(rows);
    ASSERT_EQ(before, QStringLiteral("1000/4000000/500500"));

    Transaction transaction(db);
    db.exec(QStringLiteral("SAVEPOINT every_page"));
    // Every page of the table changes: about 4 MiB of journal.
    db.run(QStringLiteral("UPDATE t SET body = zeroblob(3000), mark = mark + 1000"));
    EXPECT_EQ(typeAndValue(rows), QStringLiteral("1000/3000000/1500500"));
    db.exec(QStringLiteral("ROLLBACK TO every_page"));
    db.exec(QStringLiteral("RELEASE every_page"));
    EXPECT_EQ(typeAndValue(rows), before);

    // The last row's mark collides with the first's once every other row has changed.
    EXPECT_THROW(db.run(QStringLiteral("UPDATE t SET body = zeroblob(3000), mark = CASE id WHEN 1000 THEN 2 ELSE mark + 1 END")),
                 DatabaseError);
    EXPECT_EQ(typeAndValue(rows), before);

    db.run(QStringLiteral("UPDATE t SET body = zeroblob(3000), mark = mark + 1000"));
    transaction.commit();
    EXPECT_EQ(typeAndValue(rows), QStringLiteral("1000/3000000/1500500"));
}

// Commits `commits` transactions of about ten pages each; returns the longest the log was.
int commitPages(Database& db, int commits)
{
    int longest = 0;
    for (int i = 0; i < commits; ++i) {
        Transaction transaction(db);
        for (int row = 0; row < 10; ++row)
            db.run(QStringLiteral("INSERT INTO t (body) VALUES (zeroblob(4000))"));
        transaction.commit();
        longest = std::max(longest, db.logPages());
    }
    return longest;
}

TEST_F(DatabaseTest, TheCommitThatBringsTheLogToItsBoundWritesItBack)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"));
    const int longest = commitPages(db, 600);
    // The log grew to its bound and no further: the write after the write-back started it afresh.
    EXPECT_GE(longest, Database::logPagesToWriteBack);
    EXPECT_LT(longest, Database::logPagesToWriteBack + 50);
    EXPECT_LT(db.logPages(), longest);
}

TEST_F(DatabaseTest, TheLogIsWrittenBackAsideWholeUnlessAReaderHoldsItsPagesBack)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"));
    commitPages(db, 50);
    EXPECT_TRUE(Index::writeBackLogAside(path));
    commitPages(db, 1);
    EXPECT_LT(db.logPages(), 20);   // started afresh

    // A reader's snapshot keeps the pages committed after it in the log.
    Database reader(path);
    Transaction snapshot(reader);
    EXPECT_TRUE(Statement(reader.db(), QStringLiteral("SELECT count(*) FROM t")).step());
    commitPages(db, 5);
    EXPECT_FALSE(Index::writeBackLogAside(path));
}

// The flags of each mapping of the file in this process, as /proc/self/smaps lists them.
QStringList mappingFlags(const QString& path)
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QString file = QFileInfo(path).canonicalFilePath();
    // Each mapping starts with "start-end perms offset device inode [path]".
    static const QRegularExpression mapping(QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\S+\\s*(.*)$"));
    QStringList flags;
    bool ofFile = false;
    for (const QString& line : QString::fromUtf8(maps.readAll()).split(u'\n')) {
        if (const QRegularExpressionMatch start = mapping.match(line); start.hasMatch())
            ofFile = start.captured(1).trimmed() == file;
        else if (ofFile && line.startsWith(QStringLiteral("VmFlags:")))
            flags.append(line.mid(8).trimmed());
    }
    return flags;
}

TEST_F(DatabaseTest, AReaderMapsTheFileForRandomReadsAndFollowsTheWriter)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"));
    const auto writeBack = [&](int commits) {
        commitPages(db, commits);
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    };
    const auto rows = [](Database& reader) {
        Statement count(reader.db(), QStringLiteral("SELECT count(*), sum(length(body)) FROM t"));
        return count.step() ? count.int64(0) * 10000 + count.int64(1) / 4000 : -1;
    };
    writeBack(5);
    Database reader(path, Database::Access::readOnly);
    reader.exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
    EXPECT_EQ(rows(reader), 50 * 10000 + 50);
    EXPECT_EQ(mappingFlags(path).size(), 1);
    for (const QString& flags : mappingFlags(path))
        EXPECT_TRUE(flags.split(u' ').contains(QStringLiteral("rr"))) << flags.toStdString();

    // The writer's commit makes the reader map the grown file again: marked as well.
    writeBack(20);
    EXPECT_EQ(rows(reader), 250 * 10000 + 250);
    EXPECT_EQ(mappingFlags(path).size(), 1);
    for (const QString& flags : mappingFlags(path))
        EXPECT_TRUE(flags.split(u' ').contains(QStringLiteral("rr"))) << flags.toStdString();
}

TEST_F(DatabaseTest, WritingBackTheLogOfAMissingOrEmptyFileLeavesItAsItIs)
{
    const QString missing = dir.filePath(QStringLiteral("missing.sqlite"));
    EXPECT_FALSE(Index::writeBackLogAside(missing));
    EXPECT_FALSE(QFile::exists(missing));

    const QString empty = dir.filePath(QStringLiteral("empty.sqlite"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Index::writeBackLogAside(empty);
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_FALSE(QFile::exists(empty + QStringLiteral("-wal")));
}

} // namespace

// A kept statement is prepared once and reset after each use: it holds no snapshot that would hide
// a later write from the next use, and the same text used again while it is in use gets a
// statement of its own.
TEST_F(DatabaseTest, AKeptStatementSeesEachWriteAndServesNestedUses)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b')"));
    Database reader(path, Database::Access::readOnly);
    const QString byID = QStringLiteral("SELECT name FROM t WHERE id = ?");
    const auto nameOf = [&](qint64 id) {
        const KeptStatement row = reader.kept(byID);
        row->bind({id});
        return row->step() ? row->text(0) : QStringLiteral("<no row>");
    };
    EXPECT_EQ(nameOf(1), "a");
    const Statement* first = &*reader.kept(byID);
    db.run(QStringLiteral("UPDATE t SET name = 'c' WHERE id = 1"));
    EXPECT_EQ(nameOf(1), "c");
    EXPECT_EQ(&*reader.kept(byID), first);

    const KeptStatement outer = reader.kept(byID);
    outer->bind({2});
    ASSERT_TRUE(outer->step());
    EXPECT_EQ(nameOf(1), "c");
    EXPECT_EQ(outer->text(0), "b");
}

TEST_F(DatabaseTest, AReaderMapsTheFilePastTheMostSqliteMapsAndFollowsTheWriterThere)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"));
    const auto writeBack = [&](int commits) {
        commitPages(db, commits);
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    };
    using Rows = std::pair<qint64, qint64>;
    // The rows' count and ids; the reader reads a page or two of the header and schema into its own
    // cache, the 500 and more of the rows it maps.
    const auto read = [](Database& reader) {
        Statement rows(reader.db(), QStringLiteral("SELECT count(*), sum(id) FROM t"));
        EXPECT_TRUE(rows.step());
        int readPages = 0;
        int highest = 0;
        sqlite3_db_status(reader.db(), SQLITE_DBSTATUS_CACHE_MISS, &readPages, &highest, 1);
        EXPECT_LT(readPages, 5);
        return Rows(rows.int64(0), rows.int64(1));
    };
    writeBack(50);   // 500 rows of a page each
    Database reader(path, Database::Access::readOnly);
    // SQLite maps the first 64 KiB itself, as it maps the first 2 GiB of a larger file.
    reader.exec(QStringLiteral("PRAGMA mmap_size = 65536"));
    EXPECT_EQ(read(reader), Rows(500, 500 * 501 / 2));
    EXPECT_EQ(mappingFlags(path).size(), 2);
    for (const QString& flags : mappingFlags(path))
        EXPECT_TRUE(flags.split(u' ').contains(QStringLiteral("rr"))) << flags.toStdString();

    // The grown file is mapped again, with the writer's pages.
    writeBack(20);
    EXPECT_EQ(read(reader), Rows(700, 700 * 701 / 2));
    EXPECT_EQ(mappingFlags(path).size(), 2);
}

// How many pages of the file are in the system's file cache.
qint64 cachedPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    uchar* mapping = file.map(0, file.size());
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(size_t((file.size() + pageSize - 1) / pageSize));
    if (!mapping || mincore(mapping, size_t(file.size()), resident.data()) != 0)
        return -1;
    return std::ranges::count_if(resident, [](unsigned char page) { return page & 1; });
}

// Whether at least `count` more pages of the file than `before` come into the system's file cache
// within a generous deadline: pages asked for are read while the caller goes on.
bool pagesComeIn(const QString& path, qint64 before, qint64 count)
{
    return QTest::qWaitFor([&] { return cachedPages(path) - before >= count; }, 20000);
}

// Drops the file from the system's file cache once a read through the reader's mapping mapped it.
void evictMapped(Database& reader, const QString& path)
{
    EXPECT_TRUE(Statement(reader.db(), QStringLiteral("SELECT 1 FROM t WHERE id = 1")).step());
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::fdatasync(descriptor), 0);
    ASSERT_EQ(::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED), 0);
    ::close(descriptor);
}

TEST_F(DatabaseTest, AReaderReadsTheLeavesOfRowsAboutToBeLookedUpAheadAtOnce)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"));
    commitPages(db, 200);   // 2,000 rows of a page each, under interior pages
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    Database reader(path, Database::Access::readOnly);
    reader.exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
    evictMapped(reader, path);

    const qint64 before = cachedPages(path);
    reader.readAheadRows(QStringLiteral("t"), {1500, 300, 700, 1999, 1998});
    EXPECT_TRUE(pagesComeIn(path, before, 5));   // a leaf for each row
}

TEST_F(DatabaseTest, AReaderReadsTheLeavesOfIndexEntriesAboutToBeLookedUpAheadAtOnce)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, key TEXT); CREATE INDEX t_key ON t(key)"));
    {
        Transaction transaction(db);
        for (int row = 1; row <= 20000; ++row)
            db.run(QStringLiteral("INSERT INTO t (key) VALUES (?)"), {QUuid::createUuid().toString(QUuid::WithoutBraces)});
        transaction.commit();
    }
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::vector<QByteArray> keys;
    for (const qint64 row : {3, 5000, 9000, 14000, 19999}) {
        Statement key(db.db(), QStringLiteral("SELECT key FROM t WHERE id = ?"));
        key.bind({row});
        ASSERT_TRUE(key.step());
        keys.push_back(key.text(0).toUtf8());
    }
    Database reader(path, Database::Access::readOnly);
    reader.exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
    evictMapped(reader, path);

    const qint64 before = cachedPages(path);
    reader.readAheadKeys(QStringLiteral("t_key"), keys);
    EXPECT_TRUE(pagesComeIn(path, before, 5));   // a leaf for each key
    reader.readAheadKeys(QStringLiteral("no_such_index"), keys);
}

TEST_F(DatabaseTest, AReaderReadsTheLeavesOfARangeAboutToBeWalkedAheadAtOnce)
{
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, folder TEXT, name TEXT); CREATE INDEX t_place ON t(folder, name)"));
    {
        Transaction transaction(db);
        for (int row = 1; row <= 20000; ++row)
            db.run(QStringLiteral("INSERT INTO t (folder, name) VALUES (?, ?)"),
                   {QString::number(row % 4), QUuid::createUuid().toString(QUuid::WithoutBraces)});
        transaction.commit();
    }
    db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    Database reader(path, Database::Access::readOnly);
    reader.exec(QStringLiteral("PRAGMA mmap_size = 268435456"));
    evictMapped(reader, path);

    // A fourth of the entries, on dozens of leaves; at most 20 of them are asked for.
    const qint64 before = cachedPages(path);
    reader.readAheadRange(QStringLiteral("t_place"), {"2", ""}, {"3", ""}, 20);
    EXPECT_TRUE(pagesComeIn(path, before, 20));
    reader.readAheadRange(QStringLiteral("no_such_index"), {"2"}, {"3"}, 20);
}
