/*
 * Tests the folder walks of a source: scanSource for file records, scanSubtree for folders only,
 * listSubfolders and packageSize. Each test builds a tree in a temporary folder and checks what
 * the walk records and what it leaves out by the scanning rules. It also checks the gaps the walk
 * reports, folders left unlisted or a root that vanished, so that unseen files are not taken for
 * deleted. ListingFaultInjection and FolderDeviceInjection, held in scope, make chosen folders
 * fail, vanish, move or lie on another device as the walk reaches them. Trees deeper than PATH_MAX
 * are built relative to open descriptors by nestFolders.
 */
#include "Pellmar/media/Walkers.h"

#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/index/Log.h"
#include "tests/media/TestTree.h"
#include "tests/support/LogCapture.h"

#include <QDir>
#include <QTemporaryDir>

#include <plist/plist.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only id and root are set; the kind stays at its default, which SubtreeListsFoldersOnly changes
// to photos.
Source folderSource(const QString& root)
{
    Source source;
    source.id = QStringLiteral("S");
    source.rootPath = root;
    return source;
}

// File paths come back sorted, so comparisons don't depend on the order the walk read them in.
QStringList pathsOf(const QList<FileRecord>& records)
{
    QStringList paths;
    for (const FileRecord& record : records)
        paths.append(record.relativePath);
    paths.sort();
    return paths;
}

// Folder paths keep the walk's order; tests sort them where that order is not fixed by a single
// chain.
QStringList pathsOf(const QList<FolderRecord>& records)
{
    QStringList paths;
    for (const FolderRecord& record : records)
        paths.append(record.relativePath);
    return paths;
}

// The first record with the path, or null; the pointer is valid only while result lives.
const FileRecord* recordAt(const ScanResult& result, const QString& relativePath)
{
    for (const FileRecord& record : result.files) {
        if (record.relativePath == relativePath)
            return &record;
    }
    return nullptr;
}

// Seconds since the epoch with millisecond precision, to compare with a record's modified time
// within 1e-3.
double modificationTime(const QString& path)
{
    return double(QFileInfo(path).lastModified().toMSecsSinceEpoch()) / 1000.0;
}

// The property list of an iCloud placeholder, holding the file's size and a name, in binary or XML
// form, so that the walk is tried on both.
QByteArray placeholder(qint64 size, bool binary)
{
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "NSURLFileSizeKey", plist_new_uint(uint64_t(size)));
    plist_dict_set_item(dict, "NSURLNameKey", plist_new_string("photo.jpg"));
    char* data = nullptr;
    uint32_t length = 0;
    if (binary)
        plist_to_bin(dict, &data, &length);
    else
        plist_to_xml(dict, &data, &length);
    QByteArray bytes(data, qsizetype(length));
    free(data);
    plist_free(dict);
    return bytes;
}

// ScanOptions with only depth, folder collection and progress set; the rest keep their defaults.
ScanOptions walk(bool deep, bool collectFolders = false, ScanProgress progress = {})
{
    ScanOptions options;
    options.deep = deep;
    options.collectFolders = collectFolders;
    options.progress = std::move(progress);
    return options;
}

// Nests folders of long names below a folder, each made relative to the one before (a path longer
// than PATH_MAX cannot be made by its name), with one photo in each. Returns the photos' relative paths.
QStringList nestFolders(const QString& root, const QString& first, int levels)
{
    QStringList photos;
    // Each step is made relative to the folder opened before, so no path handed to the system is
    // longer than one name.
    int folder = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString relative;
    // An openat that fails, as after a failed mkdirat, leaves folder at -1 and ends the loop early
    // with fewer photos.
    for (int level = 0; level < levels && folder >= 0; ++level) {
        // The first level takes the given name, the rest 200 'd's and the level number; with 22
        // levels the last photo's relative path is about 4260 bytes.
        const QString name = level == 0 ? first : QString(200, QLatin1Char('d')) + QString::number(level);
        relative = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        ::mkdirat(folder, QFile::encodeName(name).constData(), 0755);
        // The child is opened before the parent is closed, so one descriptor is held between
        // steps.
        const int child = ::openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = child;
        ::close(::openat(folder, "p.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        photos.append(relative + QStringLiteral("/p.jpg"));
    }
    ::close(folder);
    return photos;
}

class WalkersTest : public ::testing::Test {
protected:
    // The destructor body runs before dir is destroyed, clearing the tree with removeTreeAt before
    // dir's own removal runs.
    ~WalkersTest() override { removeTreeAt(AT_FDCWD, QFile::encodeName(dir.path()).constData()); }

    QTemporaryDir dir;
    TestTree tree{dir.path()};
    Source source = folderSource(dir.path());
};

TEST_F(WalkersTest, DeepWalkAppliesTheScanningRules)
{
    tree.files({QStringLiteral("a.jpg"), QStringLiteral("Trip/b.mov"), QStringLiteral("Trip/notes.txt"),
                QStringLiteral("Trip/Day 1/c.cr3"), QStringLiteral(".hidden/d.jpg"), QStringLiteral("Trip/.DS_Store"),
                QStringLiteral("Caches/e.jpg"), QStringLiteral("CACHE/f.jpg"), QStringLiteral("node_modules/g.png"),
                QStringLiteral("Family.photoslibrary/originals/h.heic"), QStringLiteral("Cat.LRLIBRARY/i.jpg"),
                QStringLiteral("code/readme.md"), QStringLiteral("code/tool/.git/HEAD"), QStringLiteral("code/tool/j.png"),
                QStringLiteral("Trip/Icon\r")});
    tree.folder(QStringLiteral("empty"));
    // A link to the parent would walk forever if followed; neither link is recorded.
    ASSERT_EQ(::symlink("..", QFile::encodeName(tree.path(QStringLiteral("Trip/loop"))).constData()), 0);
    ASSERT_EQ(::symlink("b.mov", QFile::encodeName(tree.path(QStringLiteral("Trip/link.mov"))).constData()), 0);

    const ScanResult result = scanSource(source, QString(), walk(true, true));

    // Kept: non-media files such as notes.txt and readme.md, and CACHE, which differs from the
    // refused Caches. Left out: hidden names, node_modules, the .photoslibrary and .LRLIBRARY
    // folders, Icon\r, links, and all of code/tool, which holds a .git folder. The sort is
    // case-sensitive, so capitals come first.
    EXPECT_EQ(pathsOf(result.files),
              (QStringList{QStringLiteral("CACHE/f.jpg"), QStringLiteral("Trip/Day 1/c.cr3"), QStringLiteral("Trip/b.mov"),
                           QStringLiteral("Trip/notes.txt"), QStringLiteral("a.jpg"), QStringLiteral("code/readme.md")}));
    QStringList folders = pathsOf(result.folders);
    folders.sort();
    // Folders are reported whether or not they hold files, as empty is; code/tool and the root are
    // not among them.
    EXPECT_EQ(folders, (QStringList{QStringLiteral("CACHE"), QStringLiteral("Trip"), QStringLiteral("Trip/Day 1"),
                                    QStringLiteral("code"), QStringLiteral("empty")}));
    EXPECT_TRUE(result.gaps.unlistedFolders.isEmpty());
    EXPECT_FALSE(result.gaps.rootVanished);

    const FileRecord* movie = recordAt(result, QStringLiteral("Trip/b.mov"));
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->size, 1);
    EXPECT_NEAR(movie->modified, modificationTime(tree.path(QStringLiteral("Trip/b.mov"))), 1e-3);
    EXPECT_TRUE(movie->local);
    // The whole record is compared, so every field the walk sets must match the values written
    // here; tree.files makes one-byte files.
    EXPECT_EQ(*movie, (FileRecord{movie->relativePath, 1, movie->modified, {}, true, false, 0, false}));
}

TEST_F(WalkersTest, WalkOfOneFolderNeverReportsTheFolderItself)
{
    tree.files({QStringLiteral("Trip/a.jpg"), QStringLiteral("Trip/Day/b.jpg"), QStringLiteral("Other/c.jpg")});
    // The trailing slash is accepted, and Trip itself is not among the folders.
    const ScanResult deep = scanSource(source, QStringLiteral("Trip/"), walk(true, true));
    EXPECT_EQ(pathsOf(deep.files), (QStringList{QStringLiteral("Trip/Day/b.jpg"), QStringLiteral("Trip/a.jpg")}));
    EXPECT_EQ(pathsOf(deep.folders), QStringList{QStringLiteral("Trip/Day")});

    // A one-level walk takes Trip's own files, not those of Day, and reports no folders.
    const ScanResult shallow = scanSource(source, QStringLiteral("Trip"), walk(false));
    EXPECT_EQ(pathsOf(shallow.files), QStringList{QStringLiteral("Trip/a.jpg")});
    EXPECT_TRUE(shallow.folders.isEmpty());

    // A folder above the source gives nothing.
    EXPECT_TRUE(scanSource(source, QStringLiteral("../"), {}).files.isEmpty());
}

TEST_F(WalkersTest, PackageIsOneFileOfItsSummedSize)
{
    tree.file(QStringLiteral("Docs/Report.pages/Index.zip"), QByteArray(100, 'x'));
    // Report.pages counts 100 + 20 + 3 = 123 bytes, the hidden file in it included; the
    // .photoslibrary folder is left out whole.
    tree.file(QStringLiteral("Docs/Report.pages/Data/.hidden"), QByteArray(20, 'x'));
    tree.file(QStringLiteral("Docs/Report.pages/Data/p.jpg"), QByteArray(3, 'x'));
    tree.file(QStringLiteral("Docs/Old.photoslibrary/database/x.db"));
    tree.file(QStringLiteral("Movie.app/Contents/Info.plist"), QByteArray(7, 'x'));

    for (const bool deep : {true, false}) {
        // The deep walk starts at the root, where Movie.app also lies; the one-level walk starts
        // at Docs.
        const ScanResult result = scanSource(source, deep ? QString() : QStringLiteral("Docs"), walk(deep));
        const QString report = QStringLiteral("Docs/Report.pages");
        EXPECT_EQ(pathsOf(result.files), deep ? (QStringList{report, QStringLiteral("Movie.app")}) : QStringList{report});
        const FileRecord* package = recordAt(result, report);
        ASSERT_TRUE(package);
        EXPECT_EQ(package->size, 123);
        EXPECT_TRUE(package->local);
        EXPECT_NEAR(package->modified, modificationTime(tree.path(report)), 1e-3);
    }
    EXPECT_EQ(packageSize(tree.path(QStringLiteral("Docs/Report.pages"))), 123);
    // A package that is not there sums to 0.
    EXPECT_EQ(packageSize(tree.path(QStringLiteral("missing.app"))), 0);
}

TEST_F(WalkersTest, CloudPlaceholdersStandForTheFilesTheyName)
{
    tree.file(QStringLiteral("Photos/.photo.jpg.icloud"), placeholder(123456, true));
    tree.file(QStringLiteral("Photos/.clip.mov.icloud"), placeholder(987, false));
    tree.file(QStringLiteral("Photos/.broken.jpg.icloud"), QByteArrayLiteral("not a property list"));
    tree.file(QStringLiteral("Photos/clip.mov"), QByteArray(5, 'x'));
    // '..icloud' has nothing between its leading dot and the suffix and is not taken for a
    // placeholder; the '._' one is left out too.
    tree.file(QStringLiteral("Photos/..icloud"), placeholder(1, true));    // eight characters
    tree.file(QStringLiteral("Photos/._photo.jpg.icloud"), placeholder(1, true));

    const ScanResult result = scanSource(source, QString(), {});

    // Placeholders keep their own modification date; only path, size and local flag are compared.
    QList<std::tuple<QString, qint64, bool>> records;
    for (const FileRecord& record : result.files)
        records.append({record.relativePath, record.size, record.local});
    std::sort(records.begin(), records.end());
    // The name comes from the placeholder's own file name, not the plist: .clip.mov.icloud holds
    // the name photo.jpg yet stands for clip.mov at 987 bytes, beside the local clip.mov of 5. The
    // broken plist still stands for broken.jpg, at size 0.
    EXPECT_EQ(records, (QList<std::tuple<QString, qint64, bool>>{{QStringLiteral("Photos/broken.jpg"), 0, false},
                                                                 {QStringLiteral("Photos/clip.mov"), 5, true},
                                                                 {QStringLiteral("Photos/clip.mov"), 987, false},
                                                                 {QStringLiteral("Photos/photo.jpg"), 123456, false}}));
}

TEST_F(WalkersTest, HomeSourceWalksOnlyItsMediaFolders)
{
    // A source rooted at homePath walks only its Pictures and Videos folders: not loose files,
    // Music, lowercase pictures or a .key package.
    const TestTree home(homePath());
    home.files({QStringLiteral("loose.jpg"), QStringLiteral("Pictures/a.jpg"), QStringLiteral("Videos/b.mp4"),
                QStringLiteral("Music/c.mp3"), QStringLiteral("pictures/d.jpg"), QStringLiteral("Keynote.key/e.jpg")});
    const Source homeSource = folderSource(homePath());

    const ScanResult deep = scanSource(homeSource, QString(), walk(true, true));
    EXPECT_EQ(pathsOf(deep.files), (QStringList{QStringLiteral("Pictures/a.jpg"), QStringLiteral("Videos/b.mp4")}));
    QStringList folders = pathsOf(deep.folders);
    folders.sort();
    EXPECT_EQ(folders, (QStringList{QStringLiteral("Pictures"), QStringLiteral("Videos")}));
    // At the root a one-level walk gives nothing; within Pictures it walks as usual.
    EXPECT_TRUE(scanSource(homeSource, QString(), walk(false)).files.isEmpty());
    EXPECT_EQ(pathsOf(scanSource(homeSource, QStringLiteral("Pictures"), walk(false)).files),
              QStringList{QStringLiteral("Pictures/a.jpg")});

    // Empties the home folder afterwards, since it is not the fixture's temporary one.
    for (const QString& name : QDir(homePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        QFileInfo(home.path(name)).isDir() ? QDir(home.path(name)).removeRecursively() : QFile::remove(home.path(name));
}

TEST_F(WalkersTest, ProgressEveryFiveHundredFilesAndAtTheEnd)
{
    // 1234 files spread over 7 folders.
    for (int i = 0; i < 1234; ++i)
        tree.file(QStringLiteral("f%1/%2.jpg").arg(i % 7).arg(i));
    QList<qint64> calls;
    const ScanResult result = scanSource(source, QString(), walk(true, false, [&](qint64 count) { calls.append(count); }));
    EXPECT_EQ(result.files.size(), 1234);
    // Progress comes at every 500 files and once more with the total: 500, 1000, 1234.
    EXPECT_EQ(calls, (QList<qint64>{500, 1000, 1234}));

    tree.folder(QStringLiteral("empty"));
    calls.clear();
    // An empty folder still gets one call, with 0.
    scanSource(source, QStringLiteral("empty"), walk(false, false, [&](qint64 count) { calls.append(count); }));
    EXPECT_EQ(calls, QList<qint64>{0});

    // A folder that is not there: a deep walk has nothing to report, a one-level walk reports 0.
    calls.clear();
    scanSource(source, QStringLiteral("missing"), walk(true, false, [&](qint64 count) { calls.append(count); }));
    EXPECT_TRUE(calls.isEmpty());
    scanSource(source, QStringLiteral("missing"), walk(false, false, [&](qint64 count) { calls.append(count); }));
    EXPECT_EQ(calls, QList<qint64>{0});
}

// Paths are held as text: a name that is not UTF-8 cannot be named again, so it is passed over,
// and each one (a folder's too) is logged with its bytes.
TEST_F(WalkersTest, NamesThatAreNotUtf8ArePassedOverWithALogLine)
{
    // A UTF-8 name with é is walked as any other.
    tree.file(QStringLiteral("ok.jpg"));
    tree.file(QStringLiteral("caf\u00e9.jpg"));
    const QByteArray root = QFile::encodeName(dir.path());
    ASSERT_EQ(::mkdir((root + "/dir\xe9").constData(), 0700), 0);
    // Latin-1 bytes: two file names, and one file below a folder whose own name is not UTF-8.
    for (const QByteArray& name : {QByteArray("/caf\xe9.jpg"), QByteArray("/ok-\xff\xfe.jpg"), QByteArray("/dir\xe9/in.jpg")})
        ::close(::creat((root + name).constData(), 0644));
    LogCapture log(logIndex());
    const ScanResult walked = scanSource(source, QString(), {});
    EXPECT_EQ(pathsOf(walked.files), (QStringList{QStringLiteral("caf\u00e9.jpg"), QStringLiteral("ok.jpg")}));
    const QStringList lines = log.take();
    // One line each for the two files and the folder; in.jpg below the folder is not logged on its
    // own.
    ASSERT_EQ(lines.size(), 3) << lines.join(u'\n').toStdString();
    for (const char* bytes : {"caf%E9.jpg", "ok-%FF%FE.jpg", "dir%E9"})
        EXPECT_TRUE(lines.join(u'\n').contains(QLatin1String(bytes))) << bytes;
    // What they would have added is counted, by the walk that indexes and by the one that lists folders.
    EXPECT_EQ(walked.unreadableNamesSeen(), 3);
    // The count of 3 is the two files and in.jpg below the folder; the folder adds none of its
    // own.
    EXPECT_EQ(scanSubtree(source, QString()).unreadableNamesSeen(), 3);
}

// Below a folder whose name is not UTF-8, the files are counted by the rules of a walk: hidden
// names, refused folders and project folders add nothing, a package adds one.
TEST_F(WalkersTest, FilesBelowAFolderNamedInAnotherEncodingAreCountedByTheWalkRules)
{
    const QByteArray root = QFile::encodeName(dir.path());
    for (const QByteArray& folder : {QByteArray("/d\xe9"), QByteArray("/d\xe9/sub"), QByteArray("/d\xe9/.hidden"),
                                     QByteArray("/d\xe9/node_modules"), QByteArray("/d\xe9/project"),
                                     QByteArray("/d\xe9/Film\xe9.app"), QByteArray("/.h\xe9")})
        ASSERT_EQ(::mkdir((root + folder).constData(), 0700), 0) << folder.constData();
    // The hidden .b.jpg, the .hidden and node_modules folders, project with its package.json, and
    // the hidden root folder and root file add nothing. The .app folder adds one as a package.
    // sub/\xff.jpg counts although its own name is not UTF-8 either.
    for (const char* file :
         {"/d\xe9/a.jpg", "/d\xe9/notes.txt", "/d\xe9/.b.jpg", "/d\xe9/sub/c.jpg", "/d\xe9/sub/\xff.jpg", "/d\xe9/.hidden/d.jpg",
          "/d\xe9/node_modules/e.jpg", "/d\xe9/project/package.json", "/d\xe9/project/f.jpg", "/d\xe9/Film\xe9.app/g",
          "/.h\xe9/h.jpg", "/.\xe9.jpg"})
        ::close(::creat((root + file).constData(), 0644));
    // A link below the folder is not counted.
    ASSERT_EQ(::symlink("a.jpg", (root + "/d\xe9/link\xe9.jpg").constData()), 0);

    // a.jpg, notes.txt, sub/c.jpg, sub/\xff.jpg and the package.
    EXPECT_EQ(scanSource(source, QString(), {}).unreadableNames, 5);
    // The folder-only walk counts the same five.
    EXPECT_EQ(scanSubtree(source, QString()).unreadableNames, 5);

    // A walk asked to stop gives no count to keep.
    ScanOptions stopping;
    // unreadableNamesSeen is the optional form of the count: nullopt when the walk stopped.
    stopping.stopRequested = [] { return true; };
    EXPECT_EQ(scanSource(source, QString(), stopping).unreadableNamesSeen(), std::nullopt);
}

TEST_F(WalkersTest, SubtreeListsFoldersOnly)
{
    tree.files({QStringLiteral("A/x.jpg"), QStringLiteral("A/B/y.jpg"), QStringLiteral("A/.git2/z"), QStringLiteral("A/C.app/q"),
                QStringLiteral("A/tmp/t")});
    // Unlike scanSource, scanSubtree reports the folder it starts at; .git2 is hidden, C.app is a
    // package and tmp is refused by the rules.
    EXPECT_EQ(pathsOf(scanSubtree(source, QStringLiteral("A")).folders), (QStringList{QStringLiteral("A"), QStringLiteral("A/B")}));
    // Starting at a file gives no folders.
    EXPECT_EQ(pathsOf(scanSubtree(source, QStringLiteral("A/x.jpg")).folders), QStringList{});
    QStringList all = pathsOf(scanSubtree(source, QString()).folders);
    all.sort();
    EXPECT_EQ(all, (QStringList{QStringLiteral("A"), QStringLiteral("A/B")}));
    EXPECT_TRUE(scanSubtree(source, QString()).files.isEmpty());

    Source photos = source;
    photos.kind = SourceKind::photos;
    // A photos source has no folders to walk: no folders, no gaps, no vanished root.
    const ScanResult none = scanSubtree(photos, QString());
    EXPECT_TRUE(none.folders.isEmpty() && none.gaps.unlistedFolders.isEmpty() && !none.gaps.rootVanished);
    EXPECT_EQ(listSubfolders(QString(), photos), QStringList{});
}

TEST_F(WalkersTest, ListSubfoldersGivesTheAdmittedNames)
{
    tree.files({QStringLiteral("A/x.jpg"), QStringLiteral("B/p/package.json"), QStringLiteral(".C/y"), QStringLiteral("D.app/z"),
                QStringLiteral("Caches/w"), QStringLiteral("E/f"), QStringLiteral("file.jpg")});
    // Admitted: A, B and E; the hidden .C, the package D.app, the refused Caches and the file are
    // not.
    std::optional<QStringList> names = listSubfolders(QString(), source);
    ASSERT_TRUE(names);
    names->sort();
    EXPECT_EQ(*names, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("E")}));
    // B's only child holds package.json, so it is a project folder and not listed; a missing
    // folder gives an empty list.
    EXPECT_EQ(listSubfolders(QStringLiteral("B"), source), QStringList{});
    EXPECT_EQ(listSubfolders(QStringLiteral("gone"), source), QStringList{});

    const ListingFaultInjection failing([](const QString&) { return EIO; });
    // A failing listing gives nullopt, so a failure is told apart from a folder with no
    // subfolders.
    EXPECT_FALSE(listSubfolders(QStringLiteral("A"), source));
}

TEST_F(WalkersTest, FoldersThatFailMidWalkAreReportedNotDropped)
{
    tree.files({QStringLiteral("ok/a.jpg"), QStringLiteral("failing/b.jpg"), QStringLiteral("failing/deeper/c.jpg"),
                QStringLiteral("vanishing/d.jpg"), QStringLiteral("e.jpg")});
    const QString failing = tree.path(QStringLiteral("failing"));
    const QString vanishing = tree.path(QStringLiteral("vanishing"));
    // Called with a folder's absolute path before it is listed: an errno fails that folder, and
    // removing the folder makes it vanish first.
    const ListingFaultInjection faults([&](const QString& folder) {
        if (folder == failing)
            return EIO;
        if (folder == vanishing)
            QDir(vanishing).removeRecursively();
        return 0;
    });

    const ScanResult result = scanSource(source, QString(), walk(true, true));

    // Neither folder's files appear, nor those of failing/deeper, which is never reached; only the
    // two folders are reported, by relative path.
    EXPECT_EQ(pathsOf(result.files), (QStringList{QStringLiteral("e.jpg"), QStringLiteral("ok/a.jpg")}));
    QStringList unreadable = result.gaps.unlistedFolders;
    unreadable.sort();
    EXPECT_EQ(unreadable, (QStringList{QStringLiteral("failing"), QStringLiteral("vanishing")}));
    EXPECT_FALSE(result.gaps.rootVanished);
}

TEST_F(WalkersTest, StoppedWalkEndsAtTheNextFolderAndCountsItsTargetAsUnseen)
{
    tree.files({QStringLiteral("a.jpg"), QStringLiteral("one/b.jpg"), QStringLiteral("one/deep/c.jpg"),
                QStringLiteral("two/d.jpg")});
    int folderChecks = 0;
    ScanOptions options = walk(true, true);
    // Asked before each folder is listed: the first two calls pass, and the third stops the walk.
    options.stopRequested = [&] { return ++folderChecks > 2; };   // the root and one folder are listed

    const ScanResult result = scanSource(source, QString(), options);

    EXPECT_TRUE(result.stopped);
    // The gap is the root's empty path, which covers the whole source, since the walk did not
    // finish.
    EXPECT_EQ(result.gaps.unlistedFolders, QStringList{QString()});
    // a.jpg and the one file of whichever folder was listed second.
    EXPECT_EQ(result.files.size(), 2);
    EXPECT_EQ(folderChecks, 3);   // asked once more, then never again

    // Stopped before it starts: nothing is listed, and a folder's walk covers only that folder.
    const ScanResult sub = scanSource(source, QStringLiteral("one"), ScanOptions{.stopRequested = [] { return true; }});
    EXPECT_TRUE(sub.files.isEmpty());
    EXPECT_EQ(sub.gaps.unlistedFolders, QStringList{QStringLiteral("one")});
    EXPECT_EQ(scanSubtree(source, QString(), ScanOptions{.stopRequested = [] { return true; }}).gaps.unlistedFolders, QStringList{QString()});
}

TEST_F(WalkersTest, RootThatGoesAwayMidWalkIsReportedMissing)
{
    tree.files({QStringLiteral("one/a.jpg"), QStringLiteral("two/b.jpg")});
    const QString moved = dir.path() + QStringLiteral("-unplugged");
    bool unplugged = false;
    const ListingFaultInjection unplug([&](const QString& folder) {
        // The root is moved away when the first folder below it is about to be listed.
        if (!unplugged && folder != dir.path()) {
            unplugged = QDir().rename(dir.path(), moved);
        }
        return 0;
    });

    const ScanResult result = scanSource(source, QString(), {});

    EXPECT_TRUE(unplugged);
    EXPECT_TRUE(result.gaps.rootVanished);
    // Moved back so the fixture can remove it.
    QDir().rename(moved, dir.path());

    // A root that does not exist and a root that is a file both count as vanished.
    EXPECT_TRUE(scanSource(folderSource(dir.path() + QStringLiteral("/nothing")), QString(), {}).gaps.rootVanished);
    EXPECT_TRUE(scanSubtree(folderSource(tree.path(QStringLiteral("one/a.jpg"))), QString()).gaps.rootVanished);
}

TEST_F(WalkersTest, TreesDeeperThanPathMaxAreWalkedInFull)
{
    // Two chains of 22 folders, each path past 4,096 bytes and deeper than the descriptors a walk
    // keeps open, so that the walk returns to folders it had to close.
    QStringList photos = nestFolders(dir.path(), QStringLiteral("A"), 22) + nestFolders(dir.path(), QStringLiteral("B"), 22);
    ASSERT_EQ(photos.size(), 44);
    // The last photo's full path really does exceed 4096 bytes.
    ASSERT_GT(QFile::encodeName(dir.path() + QLatin1Char('/') + photos.last()).size(), 4096);
    photos.sort();

    const ScanResult result = scanSource(source, QString(), walk(true, true));
    EXPECT_EQ(pathsOf(result.files), photos);
    // 22 folders in each chain.
    EXPECT_EQ(result.folders.size(), 44);
    EXPECT_TRUE(result.gaps.unlistedFolders.isEmpty());

    // The next-to-deepest folder, reached by its relative path.
    const QString deepest = *std::max_element(photos.begin(), photos.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    // Dropping the last two sections, p.jpg and its folder, leaves the next-to-deepest folder.
    const QString deepFolder = deepest.section(QLatin1Char('/'), 0, -3);
    EXPECT_EQ(pathsOf(scanSource(source, deepFolder, walk(false)).files), QStringList{deepFolder + QStringLiteral("/p.jpg")});
    // scanSubtree lists the folder itself and its one child, the deepest folder.
    EXPECT_EQ(pathsOf(scanSubtree(source, deepFolder).folders), (QStringList{deepFolder, deepest.section(QLatin1Char('/'), 0, -2)}));
    EXPECT_EQ(listSubfolders(deepFolder, source), QStringList{deepest.section(QLatin1Char('/'), -2, -2)});
}

TEST_F(WalkersTest, FoldersDeeperThanTheLimitAreLeftOut)
{
    // Three levels past the limit are built; with the limit L, only the photos of levels 1 to L
    // are expected.
    QStringList photos = nestFolders(dir.path(), QStringLiteral("A"), deepestWalkedFolderLevel + 3);
    photos = photos.mid(0, deepestWalkedFolderLevel);
    photos.sort();
    const ScanResult result = scanSource(source, QString(), walk(true, true));
    EXPECT_EQ(pathsOf(result.files), photos);
    EXPECT_EQ(result.folders.size(), deepestWalkedFolderLevel);
    // Left out by the rules, not a folder that could not be read.
    EXPECT_TRUE(result.gaps.unlistedFolders.isEmpty());
}

TEST_F(WalkersTest, FolderMovedOutOfItsParentDuringADeepWalkLeavesTheParentAsAGap)
{
    const QStringList photos = nestFolders(dir.path(), QStringLiteral("A"), 22);
    tree.file(QStringLiteral("A/later/q.jpg"));
    // The first two sections of the second photo: A's child folder, which the walk must return to
    // after descending the chain.
    const QString second = photos[1].section(QLatin1Char('/'), 0, 1);
    bool moved = false;
    const ListingFaultInjection faults([&](const QString& folder) {
        // Fires once, at a folder more than 20 levels below the root, deep inside the chain under
        // the folder it moves.
        if (!moved && folder.count(QLatin1Char('/')) > dir.path().count(QLatin1Char('/')) + 20)
            moved = QDir().rename(tree.path(second), tree.path(QStringLiteral("moved")));
        return 0;
    });

    const ScanResult result = scanSource(source, QString(), walk(true));

    ASSERT_TRUE(moved);
    // Whatever the walk did not see again is below a gap, so its rows are kept.
    const auto coveredByGap = [&](const QString& path) {
        for (const QString& gap : result.gaps.unlistedFolders) {
            if (gap.isEmpty() || path.startsWith(gap + QLatin1Char('/')))
                return true;
        }
        return false;
    };
    // A lost its child while it was being walked, so A is the gap.
    EXPECT_TRUE(result.gaps.unlistedFolders.contains(QStringLiteral("A")));
    for (const QString& photo : {photos.first(), QStringLiteral("A/later/q.jpg")})
        EXPECT_TRUE(recordAt(result, photo) || coveredByGap(photo)) << photo.toStdString();
}


// A drive mounted on a folder of the source is reported while it is there. Once it is away, the
// empty folder it leaves on its parent's device is a gap in every kind of walk, so its files are not
// taken for deleted; the same folder holding files again is walked as any folder.
TEST_F(WalkersTest, TheEmptyFolderOfADriveThatIsAwayIsAGap)
{
    tree.files({QStringLiteral("top.jpg"), QStringLiteral("Drive/a.jpg"), QStringLiteral("Drive/sub/b.jpg")});
    const QString drive = tree.path(QStringLiteral("Drive"));
    {
        // The drive's folders all lie on its own device.
        const FolderDeviceInjection mounted([&](const QString& folder) {
            // Device 4242 for the drive's folders and 0 elsewhere makes Drive the place where the
            // device changes.
            return folder == drive || folder.startsWith(drive + u'/') ? 4242 : 0;
        });
        // The mount point is reported by its absolute path, from a whole walk, from a folder-only
        // walk and from a walk of Drive itself.
        EXPECT_EQ(scanSource(source, QString(), walk(true)).mountPoints, QStringList{drive});
        EXPECT_EQ(scanSubtree(source, QString()).mountPoints, QStringList{drive});
        EXPECT_EQ(scanSource(source, QStringLiteral("Drive"), walk(true)).mountPoints, QStringList{drive});
        // A walk that starts below the mount point stays on the drive's device throughout and
        // reports none.
        EXPECT_TRUE(scanSource(source, QStringLiteral("Drive/sub"), walk(true)).mountPoints.isEmpty());
    }

    // The drive is taken away, leaving an empty Drive folder on the parent's device.
    QDir(drive).removeRecursively();
    tree.folder(QStringLiteral("Drive"));
    // Without knowing the drive, its folder is only an empty folder.
    EXPECT_FALSE(scanSource(source, QString(), walk(true)).gaps.covers(QStringLiteral("Drive/a.jpg")));

    ScanOptions known = walk(true, true);
    // The drive's absolute path, given as a known mount point, makes the empty folder a gap.
    known.knownMountPoints = {drive};
    const struct {
        const char* walked;
        ScanResult result;
        QString file;
    } walks[] = {
        {"the whole source", scanSource(source, QString(), known), QStringLiteral("Drive/a.jpg")},
        {"its folders only", scanSubtree(source, QString(), known), QStringLiteral("Drive/sub")},
        {"the drive's folder", scanSource(source, QStringLiteral("Drive"), known), QStringLiteral("Drive/a.jpg")},
        {"a folder that was on the drive", scanSource(source, QStringLiteral("Drive/sub"), known),
         QStringLiteral("Drive/sub/b.jpg")},
    };
    for (const auto& w : walks) {
        // Each kind of walk covers the drive's files and leaves top.jpg uncovered.
        EXPECT_TRUE(w.result.gaps.covers(w.file)) << w.walked;
        EXPECT_FALSE(w.result.gaps.covers(QStringLiteral("top.jpg"))) << w.walked;
        EXPECT_FALSE(w.result.gaps.rootVanished) << w.walked;
        // The empty folder is on its parent's device, so no mount point is reported.
        EXPECT_TRUE(w.result.mountPoints.isEmpty()) << w.walked;
    }
    // Only top.jpg is recorded; the drive's files are covered, not dropped.
    EXPECT_EQ(pathsOf(walks[0].result.files), QStringList{QStringLiteral("top.jpg")});

    tree.file(QStringLiteral("Drive/c.jpg"));
    const ScanResult refilled = scanSource(source, QString(), known);
    // Holding a file again, Drive is no longer a gap and its file is recorded.
    EXPECT_TRUE(refilled.gaps.unlistedFolders.isEmpty());
    EXPECT_EQ(pathsOf(refilled.files), QStringList({QStringLiteral("Drive/c.jpg"), QStringLiteral("top.jpg")}));
}

} // namespace
