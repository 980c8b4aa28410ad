// A photo library copied from someone else may hold links, FIFOs and crafted rows. Opening it,
// reading it and pressing Favorite on its items change nothing outside it and never wait on what
// the entries point at.

#include "Pellmar/index/Database.h"
#include "Pellmar/index/SerialExecutor.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosReading.h"
#include "Pellmar/media/PhotosWriting.h"
#include "tests/media/MediaFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>

namespace {

// What a folder holds: each entry's name with its kind and bytes or link target, one a line.
std::string contentsOf(const QString& folder)
{
    QStringList contents;
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        const QString name = QDir(folder).relativeFilePath(entry.filePath());
        contents.append(name + QLatin1Char(' ')
                        + (entry.isSymLink() ? QStringLiteral("link ") + entry.symLinkTarget()
                           : entry.isDir()   ? QStringLiteral("folder")
                                             : QString::fromLatin1(readBytes(entry.filePath()))));
    }
    contents.sort();
    return contents.join(QLatin1Char('\n')).toStdString();
}

// What a person does with a library: open it, watch it, read every asset's data, press Favorite.
struct Session {
    int assets = 0;
    int readableData = 0;
    std::optional<QString> favoriteRefusal;
};

Session useLibrary(const QString& path)
{
    Session session;
    PhotosFolderLibrary library(path);
    const auto observer = std::make_shared<PhotosObserver>([] {});
    library.registerChangeObserver(observer);
    const QList<PhotoAsset> assets = library.fetchAssets(PhotoAssetFetchOptions{});
    session.assets = int(assets.size());
    for (const PhotoAsset& asset : assets) {
        try {
            for (const PhotoAssetResource& resource : library.resources(asset.localIdentifier))
                library.requestData(resource, [](const QByteArray&) { return true; });
            ++session.readableData;
        } catch (const PhotoLibraryError&) {
        }
        try {
            waitFor(setPhotosFavorite(library, {asset.localIdentifier}, true));
        } catch (const PhotoLibraryError& error) {
            session.favoriteRefusal = error.description();
        }
    }
    return session;
}

class PlantedLibraryEntriesTest : public ::testing::Test {
protected:
    PlantedLibraryEntriesTest()
    {
        // Someone else's data, beside the library: a folder with folders in it, and a file.
        EXPECT_TRUE(QDir().mkpath(outside + QStringLiteral("/Documents/taxes")));
        writeBytes(outside + QStringLiteral("/Documents/taxes/2025.pdf"), "%PDF-1.4 return");
        writeBytes(outside + QStringLiteral("/Documents/letter.txt"), "Dear");
        writeBytes(outside + QStringLiteral("/.bashrc"), "export PATH=/usr/bin");
        writeBytes(photo, QByteArray(1000, 'p'));
    }

    // A library of one photo, as its owner made it.
    void makeLibrary()
    {
        QDir(path).removeRecursively();
        PhotosFolderLibrary library(path);
        waitFor(addFilesToPhotos(library, {CardFile{photo, 1000, 0, MediaKind::photo}}, std::nullopt));
    }

    // An interrupted change in staging, as a process that died leaves it: nobody holds its lock.
    void plantStagingEntry(const QString& name, const QString& target)
    {
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/staging")));
        ASSERT_TRUE(QFile::link(target, path + QStringLiteral("/staging/") + name));
    }

    void replaceWithLink(const QString& name, const QString& target)
    {
        const QString entry = path + QLatin1Char('/') + name;
        QFileInfo(entry).isDir() ? QDir(entry).removeRecursively() : QFile::remove(entry);
        ASSERT_TRUE(QFile::link(target, entry));
    }

    void setResourcePath(const QString& file)
    {
        Database db(path + QStringLiteral("/library.sqlite"));
        db.run(QStringLiteral("UPDATE resources SET file = ?"), {file});
    }

    QTemporaryDir dir;
    QString outside = dir.filePath(QStringLiteral("home"));
    QString path = dir.filePath(QStringLiteral("Copied.photoslibrary"));
    QString photo = dir.filePath(QStringLiteral("IMG_0001.JPG"));
};

TEST_F(PlantedLibraryEntriesTest, NothingOutsideTheLibraryChangesAndOpeningNeverWaits)
{
    const QString documents = outside + QStringLiteral("/Documents");
    const struct {
        const char* planted;
        std::function<void()> plant;
        bool favoriteRefused;   // the library's own entries are not what it made
        bool dataReadable;
        int assets = 1;   // none when the library cannot be read at all
    } cases[] = {
        {"staging a link to a folder outside", [&] { replaceWithLink(QStringLiteral("staging"), documents); }, true, true},
        {"an entry of staging a relative link outside",
         [&] { plantStagingEntry(QStringLiteral("8A1F"), QStringLiteral("../../home/Documents")); }, false, true},
        {"an entry of staging a link to the working folder",
         [&] {
             plantStagingEntry(QStringLiteral("x"), QStringLiteral("/proc/self/cwd"));
             QDir::setCurrent(documents);
         },
         false, true},
        {"changes a link to a file outside", [&] { replaceWithLink(QStringLiteral("changes"), outside + QStringLiteral("/.bashrc")); },
         true, true},
        {"changes a FIFO",
         [&] {
             QFile::remove(path + QStringLiteral("/changes"));
             ASSERT_EQ(::mkfifo(QFile::encodeName(path + QStringLiteral("/changes")).constData(), 0600), 0);
         },
         true, true},
        {"changes a link to /dev/zero", [&] { replaceWithLink(QStringLiteral("changes"), QStringLiteral("/dev/zero")); }, true, true},
        {"originals a link to a folder outside", [&] { replaceWithLink(QStringLiteral("originals"), documents); }, true, false},
        {"library.sqlite a FIFO",
         [&] {
             QFile::remove(path + QStringLiteral("/library.sqlite"));
             ASSERT_EQ(::mkfifo(QFile::encodeName(path + QStringLiteral("/library.sqlite")).constData(), 0600), 0);
         },
         false, false, 0},
        {"library.sqlite a link to /dev/zero", [&] { replaceWithLink(QStringLiteral("library.sqlite"), QStringLiteral("/dev/zero")); },
         false, false, 0},
        {"a resource path that is absolute",
         [&] { setResourcePath(outside + QStringLiteral("/Documents/letter.txt")); }, false, false},
        {"a resource path that climbs out", [&] { setResourcePath(QStringLiteral("originals/../../home/.bashrc")); }, false, false},
        {"a resource path through a link in originals",
         [&] {
             ASSERT_TRUE(QFile::link(documents, path + QStringLiteral("/originals/planted")));
             setResourcePath(QStringLiteral("originals/planted/letter.txt"));
         },
         false, false},
    };
    const QString workingFolder = QDir::currentPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        makeLibrary();
        c.plant();
        const std::string before = contentsOf(outside);

        // Run apart, so that a library that holds the reader for good fails the test instead of hanging it.
        auto done = std::make_shared<std::promise<Session>>();
        std::future<Session> session = done->get_future();
        std::thread([done, path = path] { done->set_value(useLibrary(path)); }).detach();
        ASSERT_EQ(session.wait_for(std::chrono::seconds(1)), std::future_status::ready);
        const Session used = session.get();
        QDir::setCurrent(workingFolder);

        EXPECT_EQ(contentsOf(outside), before);
        EXPECT_EQ(used.assets, c.assets);
        EXPECT_EQ(used.readableData, c.dataReadable ? 1 : 0);
        EXPECT_EQ(used.favoriteRefusal.has_value(), c.favoriteRefused);
        if (c.favoriteRefused && used.favoriteRefusal)
            EXPECT_TRUE(used.favoriteRefusal->contains(QStringLiteral("was not changed"))) << used.favoriteRefusal->toStdString();

    }
}

} // namespace
