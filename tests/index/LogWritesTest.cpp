#include "Pellmar/index/Database.h"
#include "Pellmar/index/LogWriteBuffer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A frame's header as SQLite writes it to its log: the page's number, and the database's size in
// pages after the commit it ends (0 in a frame that ends none).
std::vector<unsigned char> frameHeader(std::uint32_t page, std::uint32_t pagesAfterCommit)
{
    std::vector<unsigned char> header(24, 0x5a);
    for (int byte = 0; byte < 4; ++byte) {
        header[size_t(byte)] = (page >> (24 - 8 * byte)) & 0xff;
        header[size_t(4 + byte)] = (pagesAfterCommit >> (24 - 8 * byte)) & 0xff;
    }
    return header;
}

std::string contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST(LogWriteBufferTest, TheFileEndsUpWithEveryWriteInItsOrderAndHoldsACommitOnceItsLastFrameIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log"));
    const int descriptor = open(path.toUtf8().constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    // Room for three frames of 100 bytes, so that a commit of more is written in parts.
    LogWriteBuffer log(descriptor, 400);
    std::string expected;
    const auto write = [&](const std::vector<unsigned char>& data, std::int64_t offset) {
        if (expected.size() < size_t(offset) + data.size())
            expected.resize(size_t(offset) + data.size());
        std::memcpy(expected.data() + offset, data.data(), data.size());
        return log.write(data.data(), int(data.size()), offset);
    };
    const auto writeFrame = [&](std::uint32_t page, std::uint32_t pagesAfterCommit, std::int64_t offset) {
        const std::vector<unsigned char> body(100, static_cast<unsigned char>('a' + page % 26));
        EXPECT_EQ(write(frameHeader(page, pagesAfterCommit), offset), SQLITE_OK);
        EXPECT_EQ(write(body, offset + 24), SQLITE_OK);
        return offset + 124;
    };

    EXPECT_EQ(write(std::vector<unsigned char>(32, 'h'), 0), SQLITE_OK);
    std::int64_t end = 32;
    for (std::uint32_t page = 1; page <= 7; ++page)
        end = writeFrame(page, page == 7 ? 7 : 0, end);
    EXPECT_EQ(contentsOf(path), expected) << "a commit's frames are all in the file once its last is written";

    // A frame written again in place, then frames that follow on: each in its order.
    end = writeFrame(8, 0, end);
    EXPECT_EQ(write(std::vector<unsigned char>(100, 'z'), 32 + 24), SQLITE_OK);
    end = writeFrame(9, 0, end);
    EXPECT_TRUE(log.holdsWrites());
    EXPECT_EQ(log.flush(), SQLITE_OK);
    EXPECT_FALSE(log.holdsWrites());
    EXPECT_EQ(contentsOf(path), expected);

    // Frames of a transaction that was rolled back are overwritten by the next from where it began.
    writeFrame(10, 0, end);
    writeFrame(11, 11, end);
    EXPECT_EQ(contentsOf(path), expected);
    close(descriptor);
}

TEST(LogWriteBufferTest, AFailedWriteGivesTheResultSqlitesOwnWriteWould)
{
    QTemporaryDir dir;
    const QString readOnly = dir.filePath(QStringLiteral("read-only"));
    QFile(readOnly).open(QIODevice::WriteOnly);
    const struct {
        QString path;
        int flags;
        int result;
    } cases[] = {
        {QStringLiteral("/dev/full"), O_WRONLY, SQLITE_FULL},   // the file system is full
        {readOnly, O_RDONLY, SQLITE_IOERR_WRITE},                 // any other error
    };
    for (const auto& failing : cases) {
        const int descriptor = open(failing.path.toUtf8().constData(), failing.flags);
        ASSERT_GE(descriptor, 0);
        LogWriteBuffer log(descriptor);
        EXPECT_EQ(log.write(std::vector<unsigned char>(32, 'h').data(), 32, 0), failing.result);
        EXPECT_FALSE(log.holdsWrites());
        close(descriptor);
    }
}

class LogWritesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("test.sqlite"));
    std::optional<Database> db{std::in_place, path};

    void SetUp() override { db->exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)")); }

    // One transaction: `added` new rows of about 3,000 bytes each, then new bodies for the rows up to
    // `changedUpTo`; a body's letter tells the row and the commit apart.
    void commit(int generation, int added, int changedUpTo = 0)
    {
        Transaction transaction(*db);
        for (int row = 0; row < added; ++row)
            db->run(QStringLiteral("INSERT INTO t (body) VALUES (printf('%.*c', 3000, char(65 + ?)))"), {qint64(generation % 26)});
        db->run(QStringLiteral("UPDATE t SET body = printf('%.*c', 2900 + id % 7, char(97 + (id + ?) % 26)) WHERE id <= ?"),
               {qint64(generation), qint64(changedUpTo)});
        transaction.commit();
    }
};

// What a connection reads of the rows: their count and sums that any changed byte of theirs moves.
QString rowsOf(Database& db)
{
    Statement rows(db.db(), QStringLiteral("SELECT count(*) || ' ' || total(length(body)) || ' ' || total(id * unicode(body)) || ' ' "
                                           "|| total(id * unicode(substr(body, -1))) FROM t"));
    return rows.step() ? rows.text(0) : QString();
}

QString integrityOf(Database& db)
{
    Statement check(db.db(), QStringLiteral("PRAGMA integrity_check"));
    return check.step() ? check.text(0) : QString();
}

// A copy of the database and its log as they lie in their files now, as a crash of the writer
// would leave them: opening it recovers the commits from the log.
QString crashCopy(const QString& path, const QString& copy)
{
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral("-wal"));
    QFile::copy(path, copy);
    QFile::copy(path + QStringLiteral("-wal"), copy + QStringLiteral("-wal"));
    Database recovered(copy);
    return rowsOf(recovered) + QLatin1Char(' ') + integrityOf(recovered);
}

TEST_F(LogWritesTest, EveryCommitIsSeenWholeByAnotherConnectionAfterACrashAndAfterClosing)
{
    Database reader(path, Database::Access::readOnly);
    const QString copy = dir.filePath(QStringLiteral("copy.sqlite"));
    // Small commits, one larger than what is held at once, one whose pages do not fit the writer's
    // cache and are written to the log before it commits, then changed again; then the same on a
    // log started afresh.
    struct Step {
        int added;
        int changedUpTo;
    };
    const Step steps[] = {{1, 0}, {20, 5}, {400, 0}, {3, 410}, {200, 200}, {1, 1}};
    int generation = 0;
    for (const bool restarted : {false, true}) {
        if (restarted)
            db->exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        for (const Step& step : steps) {
            db->exec(QStringLiteral("PRAGMA cache_size = %1").arg(step.added == 200 ? 20 : 2000));
            commit(++generation, step.added, step.changedUpTo);
            const QString written = rowsOf(*db);
            EXPECT_EQ(rowsOf(reader), written) << "commit " << generation;
            EXPECT_EQ(crashCopy(path, copy), written + QStringLiteral(" ok")) << "commit " << generation;
        }
    }
    const QString written = rowsOf(*db);
    EXPECT_EQ(integrityOf(*db), QStringLiteral("ok"));
    db.reset();
    db.emplace(path);
    EXPECT_EQ(rowsOf(*db), written);
    EXPECT_EQ(integrityOf(*db), QStringLiteral("ok"));
}

// Holds the size of every file the process writes to `bytes` while it lives; a write past that
// fails as on a full disk, with EFBIG instead of ENOSPC.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before_);
        signalBefore_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signalBefore_);
    }

private:
    rlimit before_{};
    void (*signalBefore_)(int) = nullptr;
};

// A flush that fails loses writes that were reported written, as when the database file's lock or
// barrier writes them: frames written after them must not end a commit, until the log is written
// again from before them.
TEST(LogWriteBufferTest, AfterHeldWritesAreLostNoWritePastThemSucceedsUntilTheLogIsWrittenAgainFromBefore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log"));
    const int descriptor = open(path.toUtf8().constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    LogWriteBuffer log(descriptor);
    const std::vector<unsigned char> body(100, 'b');
    const auto writeFrame = [&](std::uint32_t page, std::uint32_t pagesAfterCommit, std::int64_t offset) {
        const int header = log.write(frameHeader(page, pagesAfterCommit).data(), 24, offset);
        return header != SQLITE_OK ? header : log.write(body.data(), int(body.size()), offset + 24);
    };
    ASSERT_EQ(log.write(std::vector<unsigned char>(32, 'h').data(), 32, 0), SQLITE_OK);
    ASSERT_EQ(writeFrame(1, 1, 32), SQLITE_OK);   // a commit, written at once
    const std::int64_t committedEnd = 32 + 124;
    ASSERT_EQ(writeFrame(2, 0, committedEnd), SQLITE_OK);
    ASSERT_TRUE(log.holdsWrites());
    {
        FileSizeLimit limit(rlim_t(committedEnd + 10));
        EXPECT_EQ(log.flush(), SQLITE_IOERR_WRITE);
    }
    EXPECT_FALSE(log.holdsWrites());

    // The transaction goes on past the hole: its frames and its commit fail.
    EXPECT_EQ(writeFrame(3, 0, committedEnd + 124), SQLITE_IOERR_WRITE);
    EXPECT_EQ(writeFrame(4, 4, committedEnd + 2 * 124), SQLITE_IOERR_WRITE);
    EXPECT_EQ(log.flush(), SQLITE_OK);

    // Rolled back, the next transaction writes from the end of the last commit, over the hole.
    EXPECT_EQ(writeFrame(2, 0, committedEnd), SQLITE_OK);
    EXPECT_EQ(writeFrame(3, 3, committedEnd + 124), SQLITE_OK);
    EXPECT_EQ(QFile(path).size(), committedEnd + 2 * 124);
    close(descriptor);
}

TEST_F(LogWritesTest, ACommitWhoseFramesCannotBeWrittenFailsAndLeavesTheDatabaseAsItWas)
{
    commit(1, 50);
    Database reader(path, Database::Access::readOnly);
    const QString before = rowsOf(*db);
    const qint64 logSize = QFile(path + QStringLiteral("-wal")).size();
    // A commit of a few pages, and one of more than is held at once.
    for (const int added : {2, 400}) {
        int code = SQLITE_OK;
        try {
            FileSizeLimit limit(rlim_t(logSize + 4096));
            commit(2, added, 10);
        } catch (const DatabaseError& error) {
            code = error.sqliteCode();
        }
        EXPECT_EQ(code, SQLITE_IOERR_WRITE) << added;
        EXPECT_EQ(rowsOf(*db), before) << added;
        EXPECT_EQ(rowsOf(reader), before) << added;
    }
    commit(3, 10, 20);
    const QString written = rowsOf(*db);
    EXPECT_EQ(rowsOf(reader), written);
    EXPECT_EQ(crashCopy(path, dir.filePath(QStringLiteral("copy.sqlite"))), written + QStringLiteral(" ok"));
    db.reset();
    db.emplace(path);
    EXPECT_EQ(rowsOf(*db), written);
    EXPECT_EQ(integrityOf(*db), QStringLiteral("ok"));
}

} // namespace
