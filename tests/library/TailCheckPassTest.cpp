#include "FolderSourceFixture.h"

#include "Pellmar/index/Hashing.h"
#include "Pellmar/library/engine/QuickIndexWorker.h"
#include "tests/media/MediaFixtures.h"

#include <QDateTime>

namespace {

// An index written before files were told apart by their last 64 KiB: the four scans share their
// size and head, so one item "scan" holds them all, though two of them end otherwise; the fifth
// lies on a drive that is not plugged in. Items "pair" (two true copies) and "lone" (one file)
// have no tail kept either.
class TailCheckPassTest : public FolderSourceFixture {
protected:
    TailCheckPassTest()
        : FolderSourceFixture(WorkerControl::Bodies{.quickIndex = quickIndexWorker})
    {
        index.saveSource(drive);
        library.setSources({source, drive});
        addItem({.id = QStringLiteral("scan"), .previewExt = QStringLiteral("jpg"), .quickHash = quick});
        const std::pair<const char*, QByteArray> scans[] = {
            {"scan_001.jpg", page('a')}, {"scan_002.jpg", page('b')}, {"scan_003.jpg", page('a', true)}, {"scan_004.jpg", page('b')}};
        for (const auto& [name, bytes] : scans) {
            stamp(write(QString::fromLatin1(name), bytes));
            addFile({.sourceID = source.id, .relPath = QString::fromLatin1(name), .itemID = QStringLiteral("scan"),
                     .size = bytes.size(), .mtime = stamped});
        }
        addFile({.sourceID = drive.id, .relPath = QStringLiteral("scan_005.jpg"), .itemID = QStringLiteral("scan"),
                 .size = page('b').size(), .mtime = stamped});
        addSearchText(QStringLiteral("scan"), QStringLiteral("scan_001.jpg"));

        const QByteArray other = photo + QByteArray(200000 - photo.size(), 'p');
        const QByteArray lone = page('l') + "!";
        addItem({.id = QStringLiteral("pair"), .quickHash = quickHash({}, other.size(), other)});
        addItem({.id = QStringLiteral("lone"), .quickHash = quickHash({}, lone.size(), lone)});
        const std::tuple<const char*, const char*, QByteArray> others[] = {
            {"pair1.jpg", "pair", other}, {"pair2.jpg", "pair", other}, {"lone.jpg", "lone", lone}};
        for (const auto& [name, item, bytes] : others) {
            stamp(write(QString::fromLatin1(name), bytes));
            addFile({.sourceID = source.id, .relPath = QString::fromLatin1(name), .itemID = QString::fromLatin1(item),
                     .size = bytes.size(), .mtime = stamped});
        }
    }

    // A camera JPEG padded to 200,000 bytes whose last 50,000 bytes are `tail`; `middle` changes a
    // byte between the head and the tail.
    QByteArray page(char tail, bool middle = false) const
    {
        QByteArray bytes = photo + QByteArray(150000 - photo.size(), '.') + QByteArray(50000, tail);
        if (middle)
            bytes[100000] = 'x';
        return bytes;
    }

    // Files and rows carry one time, so that no rescan takes the files for changed ones.
    void stamp(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(qint64(stamped)), QFileDevice::FileModificationTime));
    }

    QString tailOf(const QString& relativePath)
    {
        return text(QStringLiteral("SELECT COALESCE(tail_hash, 'unknown') FROM files WHERE rel_path = ?"), {relativePath});
    }

    Source drive{QStringLiteral("D"), QStringLiteral("Backup"), dir.filePath(QStringLiteral("Unplugged")), QString(),
                 QString(), 2, SourceKind::folder};
    const QByteArray photo = [] {
        ExifFields fields;
        fields.thumbnailJpeg = encodedJpeg(quarteredImage(160, 120));
        return jpegWithExif(quarteredImage(640, 480), fields);
    }();
    const QString quick = quickHash({}, 200000, page('a'));
    static constexpr double stamped = 1600000000;
};

// After a quick-index run the pass reads the unknown tails: the scans that end otherwise are hashed
// again into one item of their own, keyed by the quick hash and their tail digest, with its own
// preview; the scan that differs only in the middle stays, as the quick hash and tail say; the scan
// on the absent drive is not taken for different and stays unread. True copies only keep their tails.
TEST_F(TailCheckPassTest, FilesOfAStoredItemWhoseTailsDifferGetAnItemOfTheirOwn)
{
    library.workers().startWorker();
    const auto separated = [&] {
        const QString item = text(QStringLiteral("SELECT item_id FROM files WHERE rel_path = 'scan_002.jpg'"));
        return item != QStringLiteral("scan") && filesOf(item).size() == 2 && !library.processing();
    };
    ASSERT_TRUE(QTest::qWaitFor(separated, 20000));
    waitForTasks();

    const QString split = text(QStringLiteral("SELECT item_id FROM files WHERE rel_path = 'scan_002.jpg'"));
    EXPECT_EQ(filesOf(split), QStringList({QStringLiteral("scan_002.jpg"), QStringLiteral("scan_004.jpg")}));
    EXPECT_EQ(text(QStringLiteral("SELECT quick_hash FROM items WHERE id = ?"), {split}), quick + sha256Text(page('b').right(65536)));
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM files WHERE item_id = ? AND state = 2"), {split}), 2);
    EXPECT_TRUE(QFileInfo::exists(QDir(library.proxyDirectory()).filePath(split + QStringLiteral(".preview.jpg"))));

    EXPECT_EQ(filesOf(QStringLiteral("scan")),
              QStringList({QStringLiteral("scan_001.jpg"), QStringLiteral("scan_003.jpg"), QStringLiteral("scan_005.jpg")}));
    const QString tailA = sha256Text(page('a').right(65536));
    EXPECT_EQ(tailOf(QStringLiteral("scan_001.jpg")), tailA);
    EXPECT_EQ(tailOf(QStringLiteral("scan_003.jpg")), tailA);
    EXPECT_EQ(tailOf(QStringLiteral("scan_005.jpg")), QStringLiteral("unknown"));

    EXPECT_EQ(filesOf(QStringLiteral("pair")), QStringList({QStringLiteral("pair1.jpg"), QStringLiteral("pair2.jpg")}));
    EXPECT_NE(tailOf(QStringLiteral("pair1.jpg")), QStringLiteral("unknown"));
    EXPECT_EQ(tailOf(QStringLiteral("lone.jpg")), QStringLiteral("unknown"));
    EXPECT_EQ(integer(QStringLiteral("SELECT count(*) FROM items")), 4);

    // Once the drive is back, the end of the next run reads its scan too.
    const QString onDrive = QDir(drive.rootPath).filePath(QStringLiteral("scan_005.jpg"));
    writeBytes(onDrive, page('b'));
    stamp(onDrive);
    library.setOnline({source.id, drive.id});
    library.workers().startWorker();
    ASSERT_TRUE(QTest::qWaitFor([&] { return filesOf(split).size() == 3 && !library.processing(); }, 20000));
    waitForTasks();
    EXPECT_EQ(filesOf(QStringLiteral("scan")), QStringList({QStringLiteral("scan_001.jpg"), QStringLiteral("scan_003.jpg")}));
}

// A start that finds nothing to index runs no quick-index run, and checks the tails all the same.
TEST_F(TailCheckPassTest, AStartWithNothingToIndexChecksTheTails)
{
    offline.library.reset();
    // The source's files were all listed at an earlier start: nothing is scanned or indexed.
    index.markSourceListed(source.id);
    Library::Services services;
    services.supportDirectory = dir.path();
    services.defaults = &offline.defaults;
    services.clock = offline.clock;
    services.idleReadings = offline.fakes.readings();
    services.volumes = offline.volumes;
    services.workerBodies.quickIndex = quickIndexWorker;
    offline.library = std::make_unique<Library>(std::move(services));
    const QString split = QStringLiteral("SELECT item_id FROM files WHERE rel_path = 'scan_002.jpg'");
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(split) != QStringLiteral("scan") && !offline.library->processing(); }, 20000));
    waitForTasks();
    EXPECT_EQ(filesOf(text(split)), QStringList({QStringLiteral("scan_002.jpg"), QStringLiteral("scan_004.jpg")}));
}

// What was gone over is kept: a later pass with nothing new reads no tail (a tail forgotten behind
// its back stays unknown), while an item that gained a file since is looked at in full. With every
// source away, nothing is read and nothing is asked of the volumes beyond each source once.
TEST_F(TailCheckPassTest, APassWithNothingNewDoesNoTailWork)
{
    // A quick-index run, and the pass at its end.
    const auto runAndSettle = [&] {
        const quint64 runs = library.workers().quickRunsStarted();
        library.workers().startWorker();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return library.workers().quickRunsStarted() > runs && !library.workers().quickIndexUnderWay()
                && !library.processing();
        }, 20000));
        waitForTasks();
    };
    runAndSettle();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return text(QStringLiteral("SELECT item_id FROM files WHERE rel_path = 'scan_002.jpg'")) != QStringLiteral("scan"); },
        20000));
    runAndSettle();
    ASSERT_NE(tailOf(QStringLiteral("pair1.jpg")), QStringLiteral("unknown"));

    db.run(QStringLiteral("UPDATE files SET tail_hash = NULL WHERE rel_path = 'pair1.jpg'"));
    runAndSettle();
    EXPECT_EQ(tailOf(QStringLiteral("pair1.jpg")), QStringLiteral("unknown"));

    const QByteArray other = photo + QByteArray(200000 - photo.size(), 'p');
    stamp(write(QStringLiteral("pair3.jpg"), other));
    addFile({.sourceID = source.id, .relPath = QStringLiteral("pair3.jpg"), .itemID = QStringLiteral("pair"),
             .size = other.size(), .mtime = stamped});
    runAndSettle();
    EXPECT_NE(tailOf(QStringLiteral("pair1.jpg")), QStringLiteral("unknown"));
    EXPECT_NE(tailOf(QStringLiteral("pair3.jpg")), QStringLiteral("unknown"));
    EXPECT_EQ(filesOf(QStringLiteral("pair")),
              QStringList({QStringLiteral("pair1.jpg"), QStringLiteral("pair2.jpg"), QStringLiteral("pair3.jpg")}));
}

} // namespace
