/*
 * Drives whole imports from a card folder into a destination folder through `Library::startImport`
 * and waits for each to end with `waitForResult`. Injections built before the start corrupt a copy
 * or fail or hook its writes for chosen card paths. With these, the tests cover free names,
 * checks, deleting originals, pulled cards, vanishing destinations and cancelling. Each test then
 * reads the files on both sides, the `ImportResult`, the `importJob` snapshots seen through
 * `Library::changed`, and the `lastError` text. Tests that run several cases reset the folders,
 * the error and the result first, so each case reads only its own run.
 */
#include "CardImportFixture.h"

#include "Pellmar/library/engine/CardImport.h"
#include "Pellmar/media/CardCopy.h"

#include <QSignalSpy>

#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

using CardImportTest = CardImportFixture;

TEST_F(CardImportTest, ImportsUnderFreeNamesAndDeletesOnlyCheckedOriginals)
{
    // The destination already holds "a.jpg" and "a 2.jpg", so the imported a must land as "a
    // 3.jpg". This test's own source file serves as filler content.
    QFile::copy(QFINDTESTDATA("CardImportTest.cpp"), QDir(destination).filePath(QStringLiteral("a.jpg")));
    QFile::copy(QFINDTESTDATA("CardImportTest.cpp"), QDir(destination).filePath(QStringLiteral("a 2.jpg")));
    const CardFile a = cardPhoto(QStringLiteral("a.jpg"));
    const CardFile b = cardPhoto(QStringLiteral("b.jpg"));
    const CardFile c = cardPhoto(QStringLiteral("c.jpg"), 0);
    const QByteArray aBytes = contents(a.url);
    const QByteArray bBytes = contents(b.url);
    // A dot-underscore companion of b. It is never imported, and it stays on the card because b's
    // original stays.
    QFile::copy(b.url, QDir(cardFolder).filePath(QStringLiteral("._b.jpg")));

    // The copy of b gets a byte changed past 64 KiB, as a failing disk would: its original stays.
    const CopyCorruptionInjection corruption([&](const QString& path) { return path == b.url ? 1 : 0; });
    // Every non-empty job snapshot is kept, so the first can be checked for its label and the last
    // for its final counts.
    QList<ImportJob> jobs;
    QObject::connect(library.get(), &Library::changed, [&](Library::Prop prop) {
        if (prop == Library::Prop::importJob && library->importJob())
            jobs.append(*library->importJob());
    });
    // The last argument asks for the originals to be deleted, and only copies that pass the check
    // lose their original.
    library->startImport({a, b, c}, device, destination, true);
    ASSERT_TRUE(library->importTask);
    waitForResult();

    // The corrupted copy of b still lands as "b.jpg". Only its original is spared.
    EXPECT_EQ(destinationEntries(), (QStringList{"a 2.jpg", "a 3.jpg", "a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(contents(QDir(destination).filePath(QStringLiteral("a 3.jpg"))), aBytes);
    EXPECT_NE(contents(QDir(destination).filePath(QStringLiteral("b.jpg"))), bBytes);
    // The copy keeps the card file's modification time, compared here in whole seconds.
    EXPECT_EQ(QFileInfo(QDir(destination).filePath(QStringLiteral("a 3.jpg"))).lastModified().toSecsSinceEpoch(), 1'600'000'000);
    EXPECT_FALSE(QFileInfo::exists(a.url));
    EXPECT_TRUE(QFileInfo::exists(b.url));
    EXPECT_TRUE(QFileInfo::exists(QDir(cardFolder).filePath(QStringLiteral("._b.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(c.url));

    // 3 files were copied and 2 originals deleted (a and c, not b). `false` marks the run as not
    // cancelled.
    const ImportResult expected{3, 2, destination, std::nullopt, device, false, 1};
    EXPECT_EQ(library->importResult(), expected);
    EXPECT_FALSE(library->importJob());
    EXPECT_FALSE(library->importTask);
    EXPECT_FALSE(library->lastError());
    // A destination in no source becomes one.
    const QList<Source> sources = waitFor(library->readIndex().run([](Index& index) { return index.sources(); }));
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].rootPath, destination);
    ASSERT_FALSE(jobs.isEmpty());
    // The job names the destination by its folder name, not its full path.
    EXPECT_EQ(jobs.first().destination, QStringLiteral("Import"));
    EXPECT_EQ(jobs.last().done, 3);
    // The bytes count reaches the total even though b's check failed, since b's copy itself was
    // written through.
    EXPECT_EQ(jobs.last().bytesDone, jobs.last().bytesTotal);
    EXPECT_EQ(QCoro::waitFor(library->recentImportTargets()), QList<ImportTarget>{ImportTarget::folder(destination)});
}

// A name that is not UTF-8 and a hidden name are neither listed nor imported: the result says
// they stay on the card, and they do, though every listed original was deleted.
TEST_F(CardImportTest, FilesTheListingLeftOutStayOnTheCardAndTheResultSaysSo)
{
    const CardFile listedPhoto = cardPhoto(QStringLiteral("IMG_1.JPG"));
    const CardFile hidden = cardPhoto(QStringLiteral("..JPG"));
    const QByteArray latin1 = QFile::encodeName(cardFolder) + "/caf\xe9.jpg";
    // The name is made from raw bytes with POSIX calls, because a `QString` path would be
    // re-encoded. `O_EXCL` makes sure a new file is created.
    const int file = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "jpeg", 4), 4);
    ::close(file);
    library->setDevices({device});
    QCoro::waitFor(library->relistCardFiles(device));
    const QList<CardFile> listing = library->deviceFiles().value(card);
    ASSERT_EQ(listing.size(), 1);
    EXPECT_EQ(listing[0].url, listedPhoto.url);
    const CardLeftOut leftOut{.unreadableNames = 1, .hiddenNames = 1};
    // The two names left out of the listing are counted apart: one because its name is not UTF-8,
    // one because it is hidden.
    EXPECT_EQ(library->deviceFilesLeftOut().value(card), leftOut);

    library->startImport(listing, device, destination, true);
    waitForResult();
    EXPECT_EQ(library->importResult()->count, 1);
    EXPECT_EQ(library->importResult()->deleted, 1);
    // The result repeats the listing's left-out counts, so the user learns these files are still
    // on the card.
    EXPECT_EQ(library->importResult()->leftOnCard, leftOut);
    EXPECT_FALSE(QFileInfo::exists(listedPhoto.url));
    EXPECT_TRUE(QFileInfo::exists(hidden.url));
    // The check goes through the raw bytes again, because the name cannot be spelled as a UTF-8
    // path.
    EXPECT_EQ(::access(latin1.constData(), F_OK), 0);
}

TEST_F(CardImportTest, WithoutDeleteNothingIsCheckedOrDeleted)
{
    const CardFile a = cardPhoto(QStringLiteral("a.jpg"));
    // Every copy would fail its check, but without delete no check runs: the original stays and
    // the file still counts as imported.
    const CopyCorruptionInjection corruption([](const QString&) { return 1; });
    library->startImport({a}, device, destination, false);
    waitForResult();
    EXPECT_TRUE(QFileInfo::exists(a.url));
    EXPECT_EQ(library->importResult()->count, 1);
    EXPECT_EQ(library->importResult()->deleted, 0);
}

// The progress counts only the files copied and their bytes.
TEST_F(CardImportTest, FailedCopiesLeaveNoFileAndAreCountedInLastError)
{
    // The job is cleared once the import ends, so only the last non-empty snapshot is kept to read
    // the final counts.
    std::optional<ImportJob> lastJob;
    QObject::connect(library.get(), &Library::changed, [&](Library::Prop prop) {
        if (prop == Library::Prop::importJob && library->importJob())
            lastJob = library->importJob();
    });
    struct Case {
        int failing;
        int error;
        QString message;
    };
    const QString place = QDir::toNativeSeparators(destination);
    // One file with EIO gets the general write-failure text with the system's error message. Two
    // files with ENOSPC get the disk-full advice. The text switches between "1 file" and "2 files"
    // and names the destination with native separators.
    const Case cases[] = {{1, EIO, QStringLiteral("1 file could not be imported. Writing into %1 failed (Input/output "
                                                  "error); their originals are still on the card.").arg(place)},
                          {2, ENOSPC, QStringLiteral("2 files could not be imported. The disk of %1 is full: free some "
                                                     "space there, then import them again; their originals are still "
                                                     "on the card.").arg(place)}};
    for (const Case& c : cases) {
        // The error is cleared so that the message checked comes from this case's run.
        library->setLastError(std::nullopt);
        QList<CardFile> files;
        for (int i = 0; i < 3; ++i)
            files.append(cardPhoto(QStringLiteral("f%1-%2.jpg").arg(c.failing).arg(i)));
        // The write past the first 64 KiB fails: the copy breaks off halfway.
        QHash<QString, int> writes;
        const CopyWriteFaultInjection fault([&](const QString& path) {
            // `indexOf` compares whole values, so this must equal what `cardPhoto` built: 200 KiB,
            // modified at 1'600'000'000.25. The first write of each chosen file passes and later
            // writes fail, so the first `failing` files break off partway.
            const int index = files.indexOf(CardFile{path, 200 * 1024, 1'600'000'000.25, MediaKind::photo});
            return index < c.failing && ++writes[path] > 1 ? c.error : 0;
        });
        library->startImport(files, device, destination, true);
        waitForResult();
        EXPECT_EQ(library->lastError(), c.message);
        EXPECT_EQ(library->importResult()->count, 3 - c.failing);
        ASSERT_TRUE(lastJob);
        EXPECT_EQ(lastJob->done, 3 - c.failing);
        EXPECT_EQ(lastJob->failed, c.failing);
        // Only the copied files add bytes. With 2 failing that is 1 × 204800, against a total of 3
        // × 204800.
        EXPECT_EQ(lastJob->bytesDone, (3 - c.failing) * 200 * 1024);
        EXPECT_EQ(lastJob->bytesTotal, 3 * 200 * 1024);
        for (int i = 0; i < 3; ++i) {
            // Failed files keep their original and leave nothing in the destination, while copied
            // ones lose their original.
            EXPECT_EQ(QFileInfo::exists(files[i].url), i < c.failing) << i;
            EXPECT_EQ(destinationEntries().contains(QFileInfo(files[i].url).fileName()), i >= c.failing) << i;
        }
        // No entry starting with a dot is left behind by the broken copies.
        for (const QString& entry : destinationEntries())
            EXPECT_FALSE(entry.startsWith(u'.')) << entry.toStdString();
    }
}

// A card pulled while its second file is copied fails the rest, and the failures are put down to
// that card, not to the destination. A file removed from a card that stays fails alone, and the text
// names that file and says nothing of the card going away. Only checked originals are deleted.
TEST_F(CardImportTest, ACardPulledOrAFileRemovedFromItIsNamedAsTheCause)
{
    const QString pulled = dir.filePath(QStringLiteral("pulled"));
    const QString movedAway = dir.filePath(QStringLiteral("b elsewhere.jpg"));
    const struct {
        const char* change;
        // The first case renames the whole card away while b is written, and the second moves b
        // away while a is written.
        qsizetype changedDuring;   // the file whose write makes the change
        std::function<void(const QList<CardFile>&)> apply;
        qint64 copied;
        QString lastError;
    } cases[] = {
        {"the card pulled", 1, [&](const QList<CardFile>&) { EXPECT_TRUE(QDir().rename(card, pulled)); }, 1,
         QStringLiteral("2 files could not be imported. The card “CARD” went away during the import: put it back, then "
                        "import them again; their originals are still on the card.")},
        {"a file removed", 0, [&](const QList<CardFile>& files) { EXPECT_TRUE(QFile::rename(files[1].url, movedAway)); }, 2,
         QStringLiteral("1 file could not be imported. “b.jpg” is no longer on the card “CARD”: it was removed or "
                        "renamed there during the import.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // The card folder is made again because the first case renamed the card away.
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        QDir().mkpath(cardFolder);
        library->setLastError(std::nullopt);
        library->setImportResult(std::nullopt);
        const QList<CardFile> files{cardPhoto(QStringLiteral("a.jpg")), cardPhoto(QStringLiteral("b.jpg")),
                                    cardPhoto(QStringLiteral("c.jpg"))};
        bool changed = false;
        // `changed` makes the change happen once, on the first write of the chosen file. The EIO
        // returned after the card is pulled stands for the card's reads failing.
        const CopyWriteFaultInjection change([&](const QString& path) {
            if (path != files[c.changedDuring].url || changed)
                return 0;
            changed = true;
            c.apply(files);
            return QFileInfo::exists(card) ? 0 : EIO;   // the card's reads fail once it is pulled
        });
        library->startImport(files, device, destination, true);
        waitForResult();

        EXPECT_EQ(library->lastError(), c.lastError);
        EXPECT_EQ(library->importResult()->count, c.copied);
        // Deleted equals copied, so every copied file was checked and its original removed, and
        // none of the failed ones were.
        EXPECT_EQ(library->importResult()->deleted, c.copied);
        EXPECT_FALSE(destinationEntries().contains(QStringLiteral("b.jpg")));
    }
    // The pulled card kept b and c: nothing that failed was deleted from it.
    EXPECT_TRUE(QFileInfo::exists(QDir(pulled).filePath(QStringLiteral("DCIM/100CANON/b.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(pulled).filePath(QStringLiteral("DCIM/100CANON/c.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(movedAway));
}

TEST_F(CardImportTest, ADestinationThatGoesAwayStopsTheImportAndTheCardKeepsWhatWasNotChecked)
{
    const QString moved = dir.filePath(QStringLiteral("Pictures/Moved"));
    const struct {
        const char* change;
        std::function<void()> apply;
    } cases[] = {
        // An unplugged drive leaves an empty mount folder of the same name behind.
        {"replaced by an empty folder", [&] { QDir(destination).removeRecursively(); QDir().mkpath(destination); }},
        {"renamed", [&] { QDir().rename(destination, moved); }},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.change);
        // Leftovers from the renamed case are cleared before each run.
        QDir(moved).removeRecursively();
        QDir(destination).removeRecursively();
        QDir().mkpath(destination);
        library->setLastError(std::nullopt);
        library->setImportResult(std::nullopt);
        const QList<CardFile> files{cardPhoto(QStringLiteral("a.jpg")), cardPhoto(QStringLiteral("b.jpg")),
                                    cardPhoto(QStringLiteral("c.jpg"))};
        // The folder goes away while the second file is written.
        const CopyWriteFaultInjection change([&](const QString& path) {
            // The change fires during b's write once a.jpg is in the destination. After the change
            // a.jpg is gone from there, so it fires only once.
            if (path == files[1].url && QFileInfo::exists(QDir(destination).filePath(QStringLiteral("a.jpg"))))
                entry.apply();
            return 0;
        });
        library->startImport(files, device, destination, true);
        waitForResult();

        // a was copied and checked before the change, so its original is the only one deleted.
        EXPECT_FALSE(QFileInfo::exists(files[0].url));   // copied and checked before the change
        EXPECT_TRUE(QFileInfo::exists(files[1].url));
        EXPECT_TRUE(QFileInfo::exists(files[2].url));
        // c was not written into the replacement folder: the import stops rather than carrying on
        // into a folder of the same name.
        EXPECT_FALSE(QFileInfo::exists(QDir(destination).filePath(QStringLiteral("c.jpg"))));
        EXPECT_EQ(library->importResult()->deleted, 1);
        ASSERT_TRUE(library->lastError());
        EXPECT_TRUE(library->lastError()->startsWith(QStringLiteral("The folder “") + destination
                                                     + QStringLiteral("” was moved or removed")))
            << library->lastError()->toStdString();
    }
}

TEST_F(CardImportTest, AMissingDestinationIsNeverMade)
{
    const CardFile a = cardPhoto(QStringLiteral("a.jpg"));
    QDir(destination).removeRecursively();
    library->startImport({a}, device, destination, true);
    waitForResult();

    // The import does not create a missing destination, and it keeps the original.
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(QFileInfo::exists(a.url));
    EXPECT_EQ(library->importResult()->count, 0);
    ASSERT_TRUE(library->lastError());
    EXPECT_EQ(*library->lastError(), QStringLiteral("The folder “") + destination
                                         + QStringLiteral("” is not there, so nothing was copied into it. 1 file could not be imported."));
}

TEST_F(CardImportTest, CancellingFinishesTheFileInHandKeepsItsOriginalAndStartsNoOther)
{
    const QList<CardFile> files{cardPhoto(QStringLiteral("a.jpg")), cardPhoto(QStringLiteral("b.jpg"))};
    QObject::connect(library.get(), &Library::changed, [&](Library::Prop prop) {
        // Cancel is asked while a.jpg is in hand, so a is copied to the end, b never starts, and
        // a's original is kept even with delete on.
        if (prop == Library::Prop::importJob && library->importJob() && library->importJob()->current == u"a.jpg")
            library->importTask->cancel();
    });
    library->startImport(files, device, destination, true);
    waitForResult();
    EXPECT_EQ(destinationEntries(), QStringList{"a.jpg"});
    EXPECT_TRUE(QFileInfo::exists(files[0].url));
    const ImportResult expected{1, 0, destination, std::nullopt, device, true};
    EXPECT_EQ(library->importResult(), expected);
}

TEST_F(CardImportTest, StoppedBeforeTheFirstFileEndsEmptyAndCancelled)
{
    const CardFile a = cardPhoto(QStringLiteral("a.jpg"));
    library->startImport({a}, device, destination, true);
    // Cancel comes right after the start, before any file, so the result is empty and marked
    // cancelled.
    library->importTask->cancel();
    waitForResult();
    EXPECT_TRUE(destinationEntries().isEmpty());
    const ImportResult expected{0, 0, destination, std::nullopt, device, true};
    EXPECT_EQ(library->importResult(), expected);
}

TEST_F(CardImportTest, NoFilesOrARunningImportChangeNothing)
{
    const ImportResult earlier{7, 0, destination, std::nullopt, device, false};
    library->setImportResult(earlier);
    // An empty file list starts no task and leaves the earlier result as it was.
    library->startImport({}, device, destination, false);
    EXPECT_FALSE(library->importTask);
    EXPECT_EQ(library->importResult(), earlier);

    const CardFile a = cardPhoto(QStringLiteral("a.jpg"));
    library->startImport({a}, device, destination, false);
    const std::optional<TaskHandle> running = library->importTask;
    // While an import runs, a second folder import and a Photos import are both ignored: the task
    // and job stay, and "Other" is never made.
    library->startImport({a}, device, dir.filePath(QStringLiteral("Other")), false);
    library->startPhotosImport({a}, device, PhotosAlbum{"A1", "Album"}, std::nullopt, false);
    EXPECT_EQ(library->importTask, running);
    EXPECT_EQ(library->importJob()->total, 1);
    waitForResult();
    EXPECT_EQ(destinationEntries(), QStringList{"a.jpg"});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Other"))));
}

TEST_F(CardImportTest, AnImportIntoAnIndexedFolderRescansTheSourceThatCoversIt)
{
    // Indexing Pictures makes one source, and the destination lies under it.
    QCoro::waitFor(library->indexFolder(dir.filePath(QStringLiteral("Pictures")), std::nullopt));
    ASSERT_EQ(library->sources().size(), 1);
    const QString sourceID = library->sources().first().id;

    library->startImport({cardPhoto(QStringLiteral("a.jpg"))}, device, destination, false);
    waitForResult();
    // No new source is made for the destination. The covering source is rescanned instead, so it
    // now lists the imported file by its path relative to Pictures.
    EXPECT_EQ(library->sources().size(), 1);
    EXPECT_EQ(waitFor(library->readIndex().run([sourceID](Index& index) { return index.filePaths(sourceID, QString()); })),
              QStringList{"Import/a.jpg"});
}

} // namespace
