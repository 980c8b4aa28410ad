#include "QuickIndexFixture.h"

#include "Pellmar/index/Index.h"

#include <QFile>

namespace {

// Where Rebuild Index is ended: before it empties the index, once its walk of the source has
// begun, or once quick indexing has begun on what the walk listed.
enum class Point { beforeEmptying, walkBegun, indexingBegun };
// How it is ended: the Library closed as Quit closes it, or the process killed, which leaves the
// index file as its last commit left it and nothing after.
enum class Ending { quit, kill };

// A folder source of twelve photos, indexed by a Library that starts as the program does (its
// start-up, with real quick indexing), two of them favorites.
class RebuildEndTest : public ::testing::Test {
protected:
    RebuildEndTest()
    {
        QDir().mkpath(pictures);
        QDir().mkpath(support);
        for (int i = 0; i < photoCount; ++i) {
            QImage image = quarteredImage(160, 120);
            image.setPixel(i, 0, qRgb(i * 20, 255 - i * 20, 9));
            QFile file(QDir(pictures).filePath(QStringLiteral("IMG_%1.JPG").arg(i)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(encodedJpeg(image));
        }
        Index index(indexPath());
        index.migrate();
        index.saveSource(Source{QStringLiteral("S"), QStringLiteral("Pictures"), pictures, QString(), QString(), 1,
                                SourceKind::folder});
    }

    ~RebuildEndTest() override { stop(); }

    QString indexPath() const { return support + QStringLiteral("/index.sqlite"); }

    void start()
    {
        library = startedLibrary(support, defaults, fakes);
    }

    void stop()
    {
        library.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::allRunning() == 0; }, 10000));
    }

    // A connection of the test's own, which waits for a lock as the program's connections do: the
    // program may be opening the file, or turning a killed run's copy back into a logged one.
    static void waitForLocks(Database& db) { db.exec(QStringLiteral("PRAGMA busy_timeout = 10000")); }

    qint64 count(const QString& sql)
    {
        Database db(indexPath(), Database::Access::readOnly);
        waitForLocks(db);
        return firstInteger(db, sql).value_or(-1);
    }

    // The files of the favorite items, sorted.
    QString favoriteFiles()
    {
        Database db(indexPath(), Database::Access::readOnly);
        waitForLocks(db);
        Statement rows(db.db(), QStringLiteral("SELECT group_concat(rel_path, ' ') FROM (SELECT f.rel_path FROM favorites "
                                               "v JOIN files f ON f.item_id = v.item_id ORDER BY f.rel_path)"));
        return rows.step() ? rows.text(0) : QString();
    }

    // Every photo is indexed and ready, and the favorites are on the items of their photos.
    bool wholeAgain() { return count(readyFiles) == photoCount && favoriteFiles() == marked; }

    // Ends the rebuild under way at `point`. A kill is the index file as a copy made on the writer
    // at that moment, between two of its jobs, keeps it: every commit so far and nothing more.
    void endRebuild(Point point, Ending ending)
    {
        const QString snapshot = support + QStringLiteral("/killed.sqlite");
        bool reached = false;
        std::optional<QFuture<void>> copied;
        const auto reach = [&] {
            if (reached)
                return;
            reached = true;
            if (ending == Ending::kill)
                copied = library->index().run([snapshot](Index& ix) {
                    ix.database().run(QStringLiteral("VACUUM INTO ?"), {snapshot});
                });
        };
        QObject::connect(library.get(), &Library::changed, library.get(), [&](Library::Prop property) {
            if ((point == Point::walkBegun && property == Library::Prop::scanning && library->scanning())
                || (point == Point::indexingBegun && property == Library::Prop::processing && library->processing()))
                reach();
        });
        Tasks::start(library->clearIndex());
        if (point == Point::beforeEmptying)
            reach();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reached; }, 30000));
        if (copied)
            copied->waitForFinished();
        stop();
        if (ending == Ending::kill) {
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(indexPath() + QLatin1String(suffix));
            ASSERT_TRUE(QFile::rename(snapshot, indexPath()));
        }
    }

    static constexpr int photoCount = 12;
    const QString readyFiles = QStringLiteral("SELECT COUNT(*) FROM files WHERE state = 2");
    const QString marked = QStringLiteral("IMG_3.JPG IMG_7.JPG");
    QTemporaryDir work;
    const QString pictures = work.filePath(QStringLiteral("Pictures"));
    const QString support = work.filePath(QStringLiteral("support"));
    Defaults defaults{work.filePath(QStringLiteral("Quorvin.conf"))};
    FakeReadings fakes;
    std::unique_ptr<Library> library;
};

// Rebuild Index ended by a Quit or a kill before it empties the index, once its walk has begun, and
// once quick indexing has begun: the next start indexes every photo again, and the favorites come
// back to the items of their photos.
TEST_F(RebuildEndTest, TheNextStartFinishesARebuildWhereverItWasEnded)
{
    const struct {
        Point point;
        Ending ending;
        const char* name;
    } cases[] = {
        {Point::beforeEmptying, Ending::quit, "quit before emptying"},
        {Point::beforeEmptying, Ending::kill, "killed before emptying"},
        {Point::walkBegun, Ending::quit, "quit during the walk"},
        {Point::walkBegun, Ending::kill, "killed during the walk"},
        {Point::indexingBegun, Ending::quit, "quit during quick indexing"},
        {Point::indexingBegun, Ending::kill, "killed during quick indexing"},
    };
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(readyFiles) == photoCount; }, 60000));
    library->index()
        .run([](Index& ix) {
            for (const char* name : {"IMG_3.JPG", "IMG_7.JPG"}) {
                Statement item(ix.database().db(), QStringLiteral("SELECT item_id FROM files WHERE rel_path = ?"));
                item.bind({QString::fromLatin1(name)});
                if (item.step())
                    ix.setFavorite(item.text(0), true, Index::everythingWorkspaceID);
            }
        })
        .waitForFinished();
    ASSERT_EQ(favoriteFiles(), marked);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endRebuild(c.point, c.ending);
        start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return wholeAgain(); }, 60000))
            << count(readyFiles) << " of " << photoCount << " photos ready; favorites on " << favoriteFiles().toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM kept_favorites")), 0);
    }
}

} // namespace
