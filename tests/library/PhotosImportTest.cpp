/*
 * Tests importing card photos into a photo library: batches of 50, deleting a card original only
 * when the library's copy compares equal, and how refused changes are handled. The fixture points
 * the shared photo library at a DamagingLibrary, or at a folder library in one test. Through
 * Library::changed it records each batch's shown names and the latest import job. Each test starts
 * an import, waits for its result, and checks the result, the error text, the recorded progress
 * and which card files still exist.
 */
#include "CardImportFixture.h"

#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/platform/MemoryPhotoLibrary.h"

#include <QDirIterator>

namespace {

// A photo library that hands back a changed byte for the original of the file named `damaged`, as
// a library on a failing disk would.
class DamagingLibrary final : public MemoryPhotoLibrary {
public:
    // Flips the lowest bit of the last byte of each non-empty chunk of the named original, so a
    // byte comparison with the card file fails for that file only.
    void requestData(const PhotoAssetResource& resource,
                     const std::function<bool(const QByteArray& chunk)>& receive) const override
    {
        MemoryPhotoLibrary::requestData(resource, [&](QByteArray chunk) {
            if (resource.originalFilename == damaged && !chunk.isEmpty())
                chunk[chunk.size() - 1] = char(chunk.back() ^ 1);
            return receive(chunk);
        });
    }

    // The original filename whose data is altered; tests set it.
    QString damaged;
};

class PhotosImportTest : public CardImportFixture {
protected:
    PhotosImportTest()
    {
        photos->addAlbum(QStringLiteral("ALBUM-1"), QStringLiteral("Trip"));
        setSharedPhotoLibrary(photos);
        QObject::connect(library.get(), &Library::changed, [this](Library::Prop prop) {
            if (prop != Library::Prop::importJob || !library->importJob())
                return;
            lastJob = library->importJob();
            // A name is appended only when it is non-empty and differs from the last one, so
            // `currents` gets one entry per batch.
            if (!library->importJob()->current.isEmpty()
                && (currents.isEmpty() || currents.last() != library->importJob()->current))
                currents.append(library->importJob()->current);
        });
    }
    ~PhotosImportTest() override { setSharedPhotoLibrary(nullptr); }

    // Names are zero-padded to four digits, and each file is 1024 bytes; for example i = 77 gives
    // IMG_0077.JPG, which is files[76].
    QList<CardFile> cardPhotos(int count)
    {
        QList<CardFile> files;
        for (int i = 1; i <= count; ++i)
            files.append(cardPhoto(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), 1024));
        return files;
    }

    int onCard(const QList<CardFile>& files) const
    {
        return int(std::count_if(files.cbegin(), files.cend(), [](const CardFile& file) { return QFileInfo::exists(file.url); }));
    }

    std::shared_ptr<DamagingLibrary> photos = std::make_shared<DamagingLibrary>();
    QStringList currents;   // the names shown for each batch
    std::optional<ImportJob> lastJob;   // the progress last shown
};

TEST_F(PhotosImportTest, GoesInBatchesOf50AndDeletesOnlyOriginalsThatCompareEqual)
{
    const QList<CardFile> files = cardPhotos(120);
    photos->damaged = QStringLiteral("IMG_0077.JPG");
    const CardFile song = cardPhoto(QStringLiteral("song.mp3"), 10, MediaKind::audio);
    // With 120 photos, the batches begin at files 1, 51 and 101, which gives the three shown name
    // lists.
    library->startPhotosImport(files + QList<CardFile>{song}, device, PhotosAlbum{"ALBUM-1", "Trip"}, std::nullopt, true);
    ASSERT_EQ(library->importJob()->total, 120);   // the audio file is left out
    waitForResult();

    EXPECT_EQ(currents, (QStringList{"IMG_0001.JPG, IMG_0002.JPG, IMG_0003.JPG, IMG_0004.JPG",
                                     "IMG_0051.JPG, IMG_0052.JPG, IMG_0053.JPG, IMG_0054.JPG",
                                     "IMG_0101.JPG, IMG_0102.JPG, IMG_0103.JPG, IMG_0104.JPG"}));
    EXPECT_EQ(photos->fetchAssets(QStringLiteral("ALBUM-1"), {}).size(), 120);
    const ImportResult expected{120, 119, std::nullopt, QStringLiteral("Trip"), device, false, 1};
    EXPECT_EQ(library->importResult(), expected);
    // 119 originals are deleted; IMG_0077's library copy differs, so it stays, and the audio file
    // is never imported.
    EXPECT_EQ(onCard(files), 1);
    EXPECT_TRUE(QFileInfo::exists(files[76].url));   // its copy in the library differs
    EXPECT_TRUE(QFileInfo::exists(song.url));
    EXPECT_FALSE(library->lastError());
}

// The program's own library keeps each original as a file, which is read back from the disk before
// the card's original goes: one whose copy was damaged on its way into the library stays on the card.
TEST_F(PhotosImportTest, TheLibrarysOwnFilesAreReadBackBeforeAnOriginalGoes)
{
    const auto folderLibrary = std::make_shared<PhotosFolderLibrary>(dir.filePath(QStringLiteral("Photos.library")));
    setSharedPhotoLibrary(folderLibrary);
    const QList<CardFile> files = cardPhotos(3);
    // At the copied stage, the hook flips the byte at offset 100 of IMG_0002.JPG's staged copy in
    // the library folder, so the read-back of that file differs from the card.
    folderLibrary->setChangeStageHook([&](PhotosFolderLibrary::ChangeStage stage) {
        if (stage != PhotosFolderLibrary::ChangeStage::copied)
            return;
        QDirIterator staged(folderLibrary->path(), {QStringLiteral("IMG_0002.JPG")}, QDir::Files, QDirIterator::Subdirectories);
        if (!staged.hasNext())
            return;   // the album's change
        QFile copy(staged.next());
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        char byte = 0;
        ASSERT_TRUE(copy.seek(100) && copy.getChar(&byte) && copy.seek(100));
        copy.putChar(char(byte ^ 1));
    });
    library->startPhotosImport(files, device, std::nullopt, QStringLiteral("Card"), true);
    waitForResult();

    // All three are imported, but files[1], whose copy was altered, stays on the card.
    EXPECT_EQ(library->importResult()->count, 3);
    EXPECT_EQ(library->importResult()->deleted, 2);
    EXPECT_EQ(onCard(files), 1);
    EXPECT_TRUE(QFileInfo::exists(files[1].url));
}

TEST_F(PhotosImportTest, ARefusedBatchKeepsItsOriginalsAndSaysSo)
{
    const QList<CardFile> files = cardPhotos(60);
    // The change that fails is the first batch of 50. The second batch of 10 is taken and its
    // originals are deleted.
    photos->failNextChange(PhotoLibraryError(PhotoLibraryError::Code::writeFailed, QStringLiteral("The disk is full.")));
    library->startPhotosImport(files, device, PhotosAlbum{"ALBUM-1", "Trip"}, std::nullopt, true);
    waitForResult();

    EXPECT_EQ(library->lastError(), QStringLiteral("Photo Library did not take 50 files. The disk is full."));
    EXPECT_EQ(library->importResult()->count, 10);
    EXPECT_EQ(library->importResult()->deleted, 10);
    // The progress counted only the batch that was taken, and said the refused one apart.
    ASSERT_TRUE(lastJob);
    EXPECT_EQ(lastJob->done, 10);
    EXPECT_EQ(lastJob->failed, 50);
    EXPECT_EQ(lastJob->bytesDone, 10 * 1024);
    // The refused first batch keeps all 50 originals; the taken batch of 10 leaves none on the
    // card.
    EXPECT_EQ(onCard(files.mid(0, 50)), 50);
    EXPECT_EQ(onCard(files.mid(50)), 0);
}

TEST_F(PhotosImportTest, AnAlbumThatCannotBeCreatedEndsTheImportWithNothingTaken)
{
    const QList<CardFile> files = cardPhotos(3);
    // Creating the album is the first change here, so the failure ends the import before any file
    // is imported or deleted.
    photos->failNextChange(PhotoLibraryError(PhotoLibraryError::Code::writeFailed, QStringLiteral("The disk is full.")));
    library->startPhotosImport(files, device, std::nullopt, QStringLiteral("Card"), true);
    waitForResult();

    EXPECT_EQ(library->lastError(), QStringLiteral("Could not create the album Card. The disk is full."));
    const ImportResult expected{0, 0, std::nullopt, QStringLiteral("Card"), device, false};
    EXPECT_EQ(library->importResult(), expected);
    EXPECT_EQ(onCard(files), 3);
    EXPECT_TRUE(photos->fetchAssets(PhotoAssetFetchOptions{}).isEmpty());
    EXPECT_TRUE(QCoro::waitFor(library->recentImportTargets()).isEmpty());
}

} // namespace
