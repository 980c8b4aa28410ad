/*
 * Tests moving indexed file copies to a folder-backed Trash under the test directory, singly and
 * in groups. A single delete first records the pending copy in trashing() and only moves it once
 * confirmTrash is off; a move that succeeds drops the copy's rows. A refused move keeps the rows
 * and sets lastError to a short message. A group run counts its refusals, leaves out copies that
 * are not files, and clears the selection.
 */
#include "FolderSourceFixture.h"
#include "HeldIndex.h"

#include "Pellmar/platform/Defaults.h"

#include <QCoroTask>

namespace {

// GIO reads the data folder (where the Trash lives) once per process: each test runs in a process
// of its own, as ctest runs them.
class TrashTest : public FolderSourceFixture {
protected:
    // Counts every row of a table; the name is joined into the SQL, so pass only fixed table
    // names.
    qint64 rows(const QString& table) { return integer(QStringLiteral("SELECT count(*) FROM ") + table); }
    // The Trash keeps each moved file under files/ and its record under info/ as name.trashinfo.
    QString trash(const QString& folder) const { return dir.filePath(QStringLiteral("data/Trash/") + folder); }
};

TEST_F(TrashTest, DeleteAsksFirstThenTrashesTheFileAndDropsItsRows)
{
    const Location copy = addCopy(QStringLiteral("x/a.jpg"), {.id = "a"});
    const Item item{.id = QStringLiteral("a")};
    library.select(item);
    waitForTasks();

    // With confirmTrash at its default, this call only asks: it names the copy in trashing() and
    // leaves the file in place.
    library.trashSelection();
    ASSERT_TRUE(library.trashing());
    EXPECT_EQ(library.trashing()->location, copy);
    EXPECT_TRUE(onDisk(QStringLiteral("x/a.jpg")));

    // Without confirmation, the next trashSelection moves the file at once.
    offline.defaults.set(QStringLiteral("confirmTrash"), false);
    library.trashSelection();
    waitForTasks();
    EXPECT_FALSE(onDisk(QStringLiteral("x/a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(trash(QStringLiteral("files/a.jpg"))));
    EXPECT_TRUE(QFileInfo::exists(trash(QStringLiteral("info/a.jpg.trashinfo"))));
    // The item had this one copy, so both its file row and its item row go.
    EXPECT_EQ(rows(QStringLiteral("files")), 0);
    EXPECT_EQ(rows(QStringLiteral("items")), 0);
    EXPECT_EQ(library.lastError(), std::nullopt);
}

TEST_F(TrashTest, DeleteRightAfterASelectionAsksWhileTheSelectionsCopiesAreStillRead)
{
    const Location copy = addCopy(QStringLiteral("a.jpg"), {.id = "a"});
    // While held, the selection's copies stay unread, yet trashSelection must still find the copy
    // to ask about.
    HeldIndex held(library.readIndex());
    library.select(Item{.id = QStringLiteral("a")});
    // The selection's files are looked at before its copies have been read.
    QCoro::waitFor(library.loadFileFacts());

    library.trashSelection();
    ASSERT_TRUE(library.trashing());
    EXPECT_EQ(library.trashing()->location, copy);
    // Released before waitForTasks so the held read can finish.
    held.release();
    waitForTasks();
}

TEST_F(TrashTest, ACopyTheTrashRefusesIsNamedWithAShortCause)
{
    // 204 characters, which the message cuts to its first 29 and last 29 (25 n plus .jpg) around
    // an ellipsis.
    const QString longName = QString(200, u'n') + QStringLiteral(".jpg");
    const struct {
        QString name;
        QString says;
    } cases[] = {
        {QStringLiteral("a.jpg"), QStringLiteral("Could not move a.jpg to the Trash. It is no longer there.")},
        // A long name keeps its start and its end; the path is not said again.
        {longName, QStringLiteral("Could not move ") + QString(29, u'n') + QChar(0x2026) + QString(25, u'n')
                       + QStringLiteral(".jpg to the Trash. It is no longer there.")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name.toStdString());
        const Location copy = addCopy(entry.name, {.id = entry.name});
        // The row stays but the file is gone, so the Trash refuses it.
        QFile::remove(QDir(root).filePath(entry.name));
        // Cleared so that each case sees only its own message.
        library.setLastError(std::nullopt);
        library.trash(Item{.id = entry.name}, copy);
        waitForTasks();

        EXPECT_EQ(library.lastError(), entry.says);
        // A refused copy keeps its file row.
        EXPECT_EQ(text(QStringLiteral("SELECT count(*) FROM files WHERE rel_path = ?"), {entry.name}), "1");
    }
}

TEST_F(TrashTest, AGroupRunCountsRefusalsTrashesTheRestAndClearsTheSelection)
{
    for (const char* id : {"a", "b", "c"})
        addCopy(QString::fromLatin1(id) + QStringLiteral(".jpg"), {.id = QString::fromLatin1(id)});
    addItem({.id = QStringLiteral("p")});
    // A photo library source, whose item offers no file copy to trash.
    addSource(QStringLiteral("P"), SourceKind::photos, 2);
    addFile({.sourceID = QStringLiteral("P"), .relPath = QStringLiteral("p.heic"), .itemID = QStringLiteral("p"),
             .assetID = QStringLiteral("asset-p")});
    offline.defaults.set(QStringLiteral("confirmTrash"), false);
    library.setItems({Item{.id = QStringLiteral("a")}, Item{.id = QStringLiteral("b")}, Item{.id = QStringLiteral("c")},
                      Item{.id = QStringLiteral("p")}});
    library.setSelectedIDs({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("p")});

    // Only files are trashed: the photo library item has no copy to offer.
    const QList<ItemCopy> copies = library.trashableCopies();
    // Three copies: a, b and c; the photo library item p adds none.
    ASSERT_EQ(copies.size(), 3);
    // Two files vanish before the run, so the Trash refuses them.
    QFile::remove(QDir(root).filePath(QStringLiteral("b.jpg")));
    QFile::remove(QDir(root).filePath(QStringLiteral("c.jpg")));
    QCoro::waitFor(library.moveToTrash(copies));

    ASSERT_TRUE(library.lastError());
    // The count covers both refusals, but only the first one is named.
    EXPECT_EQ(library.lastError(), "2 files could not be moved to the Trash. b.jpg: It is no longer there.");
    EXPECT_TRUE(QFileInfo::exists(trash(QStringLiteral("files/a.jpg"))));
    // Only a's row is gone; b and c keep theirs.
    EXPECT_EQ(text(QStringLiteral("SELECT group_concat(rel_path) FROM files WHERE source_id = 'S'")), "b.jpg,c.jpg");
    EXPECT_TRUE(library.selectedIDs().isEmpty());
    EXPECT_EQ(library.selection(), std::nullopt);
}

TEST_F(TrashTest, NothingTrashableAsksNothing)
{
    addCopy(QStringLiteral("a.jpg"), {.id = "a"});
    addCopy(QStringLiteral("b.jpg"), {.id = "b"});
    // With no source online, no copy can be trashed, so no group waits for confirmation.
    library.setOnline({});
    library.setItems({Item{.id = QStringLiteral("a")}, Item{.id = QStringLiteral("b")}});
    library.setSelectedIDs({QStringLiteral("a"), QStringLiteral("b")});
    library.trashSelection();

    EXPECT_EQ(library.trashingGroup(), std::nullopt);
}

} // namespace
