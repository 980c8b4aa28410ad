/*
 * Tests how card files are listed, counted, hashed, checked after copying and deleted. scanCard
 * either walks the DCIM and PRIVATE folders or, on a plain drive, the whole drive, and reports
 * files it had to leave out. Its CardFile entries go on to cardQuickHashes and to verifyCopy.
 * verifyCopy checks a copied file against its entry and returns a FileIdentity only on a full
 * match. deleteWithCompanion takes that identity and removes the card file only while the path
 * still holds that same file.
 */
#include "Pellmar/media/CardFiles.h"

#include "Pellmar/index/Hashing.h"
#include "tests/media/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary folder as its card, so files from one test never show up in
// another.
class CardTest : public ::testing::Test {
protected:
    QString put(const QString& relativePath, const QByteArray& bytes = "data")
    {
        const QString path = card.filePath(relativePath);
        writeBytes(path, bytes);
        return path;
    }

    // Paths are made relative to the card folder rather than to root, so a root inside the card
    // still gives card-relative names, in scanCard's own order.
    QStringList listed(const QString& root) const
    {
        QStringList paths;
        for (const CardFile& file : scanCard(root).files)
            paths.append(QDir(card.path()).relativeFilePath(file.url));
        return paths;
    }

    QTemporaryDir card;
};

TEST_F(CardTest, ListsMediaUnderDcimThenPrivate)
{
    put(QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4"));
    put(QStringLiteral("DCIM/100CANON/IMG_0002.CR3"));
    put(QStringLiteral("DCIM/100CANON/IMG_0001.JPG"));
    put(QStringLiteral("DCIM/100CANON/._IMG_0001.JPG"));
    put(QStringLiteral("DCIM/100CANON/IMG_0001.XMP"));
    put(QStringLiteral("DCIM/100CANON/notes.txt"));
    put(QStringLiteral("DCIM/.thumbnails/IMG_0001.JPG"));
    put(QStringLiteral("DCIM/101CANON/VOICE.WAV"));
    put(QStringLiteral("DCIM/101CANON/EMPTY.MOV"), QByteArray());
    put(QStringLiteral("MISC/outside.jpg"));
    ASSERT_TRUE(QFile::link(card.filePath(QStringLiteral("MISC/outside.jpg")), card.filePath(QStringLiteral("DCIM/link.jpg"))));

    // Not listed: the "._" companion, the XMP sidecar, notes.txt, the copy under the hidden
    // .thumbnails folder, MISC, and the link that leads out to MISC. DCIM files come before
    // PRIVATE ones.
    const QList<CardFile> files = scanCard(card.path()).files;
    EXPECT_EQ(listed(card.path()),
              (QStringList{QStringLiteral("DCIM/100CANON/IMG_0001.JPG"), QStringLiteral("DCIM/100CANON/IMG_0002.CR3"),
                           QStringLiteral("DCIM/101CANON/EMPTY.MOV"), QStringLiteral("DCIM/101CANON/VOICE.WAV"),
                           QStringLiteral("PRIVATE/M4ROOT/CLIP/C0001.MP4")}));
    ASSERT_EQ(files.size(), 5);
    EXPECT_EQ(files[0].kind, MediaKind::photo);
    // 4 is the length of put's default contents, "data".
    EXPECT_EQ(files[0].size, 4);
    // modified is in seconds, as a double, so the file's time in milliseconds is divided by 1000
    // and compared to within a millisecond.
    EXPECT_NEAR(files[0].modified, QFileInfo(files[0].url).lastModified().toMSecsSinceEpoch() / 1000.0, 0.001);
    EXPECT_EQ(files[1].kind, MediaKind::photo);
    EXPECT_EQ(files[2].kind, MediaKind::video);
    EXPECT_EQ(files[2].size, 0);
    EXPECT_EQ(files[3].kind, MediaKind::audio);

    // An empty file has no quick hash; the others have the index's.
    const QHash<QString, QString> hashes = cardQuickHashes(files);
    // Five files, one of them empty, so four hashes. The expected value is quickHash given the
    // file's size of 4.
    EXPECT_EQ(hashes.size(), 4);
    EXPECT_FALSE(hashes.contains(files[2].url));
    EXPECT_EQ(hashes.value(files[0].url), quickHash(files[0].url, 4));
}

TEST_F(CardTest, PlainDriveIsWalkedFromItsRoot)
{
    put(QStringLiteral("Photos/a.heic"));
    put(QStringLiteral(".Trash-1000/files/b.jpg"));
    // b.jpg is under the hidden ".Trash-1000" folder, so only a.heic is listed. A root that does
    // not exist gives an empty listing, not a failure.
    EXPECT_EQ(listed(card.path()), QStringList{QStringLiteral("Photos/a.heic")});
    EXPECT_TRUE(scanCard(card.filePath(QStringLiteral("missing"))).files.isEmpty());
}

// Paths are held as text, so a name that is not UTF-8 cannot be imported; a hidden name is not
// listed. Both stay on the card through an import and are counted, so that nobody is told the card
// was emptied. Companions, files of no media kind and hidden folders are not counted.
TEST_F(CardTest, NamesThatCannotBeListedAreCountedAsLeftOnTheCard)
{
    put(QStringLiteral("DCIM/100/IMG_1.JPG"));
    put(QStringLiteral("DCIM/100/._IMG_1.JPG"));
    put(QStringLiteral("DCIM/100/..JPG"));
    put(QStringLiteral("DCIM/.thumbnails/IMG_1.JPG"));
    const QByteArray dcim = QFile::encodeName(card.filePath(QStringLiteral("DCIM")));
    // A folder whose name holds the lone byte 0xE9, which is not valid UTF-8, so nothing under it
    // can be held as text.
    ASSERT_EQ(::mkdir((dcim + "/dir\xe9").constData(), 0700), 0);
    for (const QByteArray& name : {QByteArray("/100/caf\xe9.jpg"), QByteArray("/100/ok-\xff\xfe.jpg"),
                                   QByteArray("/dir\xe9/in.jpg"), QByteArray("/100/notes\xe9.txt")}) {
        const int file = ::open((dcim + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(file, 0) << name.toPercentEncoding().constData();
        ::close(file);
    }

    const CardListing listing = scanCard(card.path());
    EXPECT_EQ(listed(card.path()), QStringList{QStringLiteral("DCIM/100/IMG_1.JPG")});
    // The three .jpg names built from bytes that are not UTF-8 count as unreadable. The .txt name
    // of that kind has no media kind and is not counted. "..JPG" is the one hidden name; the
    // companion and the .thumbnails copy count for nothing.
    EXPECT_EQ(listing.leftOut, (CardLeftOut{.unreadableNames = 3, .hiddenNames = 1}));
}

TEST_F(CardTest, DeletingRemovesTheVerifiedFileAndItsCompanion)
{
    QTemporaryDir destination;
    // Copies the file into destination and returns the identity verifyCopy gives it. An empty
    // identity keeps the test running after a failed expectation.
    const auto verified = [&](const QString& path) {
        const QString copy = destination.filePath(QFileInfo(path).fileName());
        writeBytes(copy, readBytes(path));
        const std::optional<FileIdentity> identity = verifyCopy(copy, CardFile{path, QFileInfo(path).size(), 0, MediaKind::photo});
        EXPECT_TRUE(identity.has_value()) << path.toStdString();
        return identity.value_or(FileIdentity{});
    };
    const QString photo = put(QStringLiteral("DCIM/100/IMG_1.JPG"));
    const QString companion = put(QStringLiteral("DCIM/100/._IMG_1.JPG"));
    const QString alone = put(QStringLiteral("DCIM/100/IMG_2.JPG"));
    // IMG_1 takes its "._" companion with it. IMG_2 has no companion and still returns true.
    EXPECT_TRUE(deleteWithCompanion(photo, verified(photo)));
    EXPECT_FALSE(QFile::exists(photo));
    EXPECT_FALSE(QFile::exists(companion));
    EXPECT_TRUE(deleteWithCompanion(alone, verified(alone)));

    // Removed by someone else first: false, and the companion stays.
    const QString gone = put(QStringLiteral("DCIM/100/IMG_3.JPG"));
    const FileIdentity goneIdentity = verified(gone);
    ASSERT_TRUE(QFile::remove(gone));
    const QString orphan = put(QStringLiteral("DCIM/100/._IMG_3.JPG"));
    EXPECT_FALSE(deleteWithCompanion(gone, goneIdentity));
    EXPECT_TRUE(QFile::exists(orphan));

    // A file renamed into place between the check and the delete was never copied: it stays, and
    // so does a link put there.
    const QString swapped = put(QStringLiteral("DCIM/100/IMG_4.JPG"), "checked");
    const FileIdentity checked = verified(swapped);
    const QString other = put(QStringLiteral("DCIM/100/OTHER.JPG"), "never copied");
    // The rename puts a different file, with another inode, at the checked path, so the identity
    // taken earlier no longer matches it.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(swapped).constData()), 0);
    EXPECT_FALSE(deleteWithCompanion(swapped, checked));
    EXPECT_EQ(readBytes(swapped), QByteArray("never copied"));

    const QString linked = put(QStringLiteral("DCIM/100/IMG_5.JPG"));
    const FileIdentity linkedIdentity = verified(linked);
    const QString kept = put(QStringLiteral("MISC/IMG_5.JPG"));
    // Moved away rather than removed, so that the link cannot reuse its inode number.
    ASSERT_TRUE(QFile::rename(linked, card.filePath(QStringLiteral("MISC/moved.JPG"))));
    ASSERT_TRUE(QFile::link(kept, linked));
    // The path now holds a link, not the verified file, so neither the link nor its target is
    // removed.
    EXPECT_FALSE(deleteWithCompanion(linked, linkedIdentity));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFile::exists(kept));
}

TEST_F(CardTest, CopyMustMatchInFull)
{
    QByteArray contents(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < contents.size(); ++i)
        contents[i] = char((i * 7919) >> 3);
    const QString original = put(QStringLiteral("DCIM/100/MVI_1.MP4"), contents);
    const CardFile cardFile{original, contents.size(), 0, MediaKind::video};

    QByteArray differsLate = contents;
    // Flips the lowest bit at offset 200000, well past the first 64 KiB, so a check that compared
    // only the start would wrongly pass.
    differsLate[200000] = char(differsLate[200000] ^ 1);
    struct Case {
        const char* name;
        std::optional<QByteArray> copy;
        bool verified;
    };
    for (const Case& c : {Case{"identical", contents, true},
                          Case{"differs after 64 KiB", differsLate, false},
                          Case{"one byte short", contents.left(contents.size() - 1), false},
                          Case{"one byte long", contents + 'x', false},
                          Case{"missing", std::nullopt, false}}) {
        QTemporaryDir destination;
        const QString copy = destination.filePath(QStringLiteral("MVI_1.MP4"));
        if (c.copy)
            writeBytes(copy, *c.copy);
        EXPECT_EQ(verifyCopy(copy, cardFile).has_value(), c.verified) << c.name;
    }

    // The card file changed since it was listed.
    QTemporaryDir destination;
    const QString copy = destination.filePath(QStringLiteral("MVI_1.MP4"));
    writeBytes(copy, contents);
    // The copy matches the card bytes, but the listed size is one byte more than the real file, so
    // verification fails.
    EXPECT_FALSE(verifyCopy(copy, CardFile{original, contents.size() + 1, 0, MediaKind::video}).has_value());
}

} // namespace
