/*
 * Tests how the library hands an item's copies to the desktop: copying paths, revealing a file,
 * showing a photo library original, building a clipboard object, copying and sharing a selection,
 * and starting a rename. Each test builds items and copies through the CopiesFixture helpers,
 * calls one library method, and then compares the calls recorded by the fake desktop or share
 * picker with exact strings. The expected strings show that a copy in source ON resolves under
 * `root`, one in DRIVE resolves under /DRIVE, and an item whose only copy is in PH gives no file
 * path.
 */
#include "ItemLibraryFixture.h"

#include "Pellmar/library/core/ShareAnchor.h"
#include "Pellmar/media/PhotosFolderLibrary.h"

#include <QCoroTask>
#include <QImage>
#include <QScopeGuard>

namespace {

class HandingOverTest : public CopiesFixture {
protected:
    // Writes a real 8×6 JPEG at the item's preview URL so that a later read of that preview
    // succeeds. The item must have a preview extension because the optional URL is dereferenced. A
    // failing ASSERT here leaves only this helper, not the calling test.
    void writePreview(const Item& item)
    {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(*library->previewURL(item), "JPEG"));
    }
};

TEST_F(HandingOverTest, CopyPathGivesTheReachableFileElseWhereTheFileWouldBe)
{
    // HERE has copies in DRIVE and ON, and its ON copy under root wins. AWAY has no copy here, so
    // it gives its DRIVE location. PHOTOS, with only a PH copy, records no call.
    QCoro::waitFor(library->copyPaths(addItemWithCopies({.id = "HERE"}, {"DRIVE", "ON"})));
    QCoro::waitFor(library->copyPaths(addItemWithCopies({.id = "AWAY"}, {"PH", "DRIVE", "CARD"})));
    QCoro::waitFor(library->copyPaths(addItemWithCopies({.id = "PHOTOS"}, {"PH"})));
    EXPECT_EQ(desktop.calls, (QStringList{"copy text " + root + "/HERE.file", "copy text /DRIVE/AWAY.file"}));
}

TEST_F(HandingOverTest, RevealShowsOnlyAFileThatIsHere)
{
    QCoro::waitFor(library->revealInFinder(addItemWithCopies({.id = "HERE"}, {"PH", "ON"})));
    addItem({.id = "CLOUD"});
    // local = false marks this ON copy as not on this computer, so it is not revealed even though
    // its source is the one that gives HERE's path.
    addFile({.sourceID = "ON", .relPath = "CLOUD.file", .itemID = "CLOUD", .local = false});
    QCoro::waitFor(library->revealInFinder(*index.itemByID("CLOUD")));
    QCoro::waitFor(library->revealInFinder(addItemWithCopies({.id = "AWAY"}, {"DRIVE"})));
    // Of the three calls, only HERE's file is revealed. The not-local CLOUD copy and the
    // DRIVE-only AWAY are skipped without any desktop call.
    EXPECT_EQ(desktop.calls, QStringList{"reveal " + root + "/HERE.file"});
}

// The photo library keeps its originals in its own folder: the first photo library copy's original
// is selected in the file manager; one that is not on this computer opens the library instead.
TEST_F(HandingOverTest, ShowInPhotosSelectsTheFirstPhotoLibraryCopysOriginal)
{
    const auto photos = std::make_shared<PhotosFolderLibrary>(dir.filePath(QStringLiteral("Photos.library")));
    setSharedPhotoLibrary(photos);
    // Resets the shared photo library on every exit from the test, including a failed ASSERT, so
    // that later tests do not see this one.
    const auto forget = qScopeGuard([] { setSharedPhotoLibrary(nullptr); });
    EXPECT_TRUE(library->canShowInPhotos());
    const QString picture = dir.filePath(QStringLiteral("IMG_1.HEIC"));
    // An empty file is enough as the asset's source; it only needs to exist.
    QFile(picture).open(QIODevice::WriteOnly);
    QString asset;
    photos->performChanges([&](PhotoLibraryChanges& changes) {
        asset = changes.createAsset(PhotoResourceType::photo, picture, QStringLiteral("IMG_1.HEIC"));
    }).waitForFinished();
    // The asset's original file inside the library folder is the path that the reveal is expected
    // to name.
    const std::optional<OriginalFile> original = photos->originalFile(asset);
    ASSERT_TRUE(original);

    addItem({.id = "I", .filename = "IMG_1.HEIC"});
    addFile({.sourceID = "DRIVE", .relPath = "a.heic", .itemID = "I"});
    addFile({.sourceID = "PH", .relPath = "x", .itemID = "I", .assetID = asset});
    addSource("PH2", SourceKind::photos, 5);
    // The item's copies are a plain DRIVE file, a PH copy of the real asset, and a copy in a
    // second photos source whose asset id is not in this library. The reveal must pick the PH
    // copy.
    addFile({.sourceID = "PH2", .relPath = "y", .itemID = "I", .assetID = "SECOND/L0/001"});
    QCoro::waitFor(library->showInPhotos(*index.itemByID("I")));
    EXPECT_EQ(desktop.calls, QStringList{"reveal " + original->path});
    EXPECT_FALSE(library->lastError());

    desktop.calls.clear();
    addItem({.id = "GONE", .filename = "IMG_2.HEIC"});
    addFile({.sourceID = "PH", .relPath = "z", .itemID = "GONE", .assetID = "NOT/L0/001"});
    // GONE's asset id is unknown to the library, so the default library is opened and the error
    // names the item's filename.
    QCoro::waitFor(library->showInPhotos(*index.itemByID("GONE")));
    EXPECT_EQ(library->lastError(), QStringLiteral("Photo Library opened, but could not show IMG_2.HEIC."));
    EXPECT_EQ(desktop.calls, QStringList{"open " + defaultPhotosLibraryPath()});
}

TEST_F(HandingOverTest, ShowInPhotosWithoutAPhotoLibraryCopyDoesNothing)
{
    QCoro::waitFor(library->showInPhotos(addItemWithCopies({.id = "FILE"}, {"ON"})));
    EXPECT_FALSE(library->lastError());
    EXPECT_TRUE(desktop.calls.isEmpty());
}

TEST_F(HandingOverTest, PasteboardObjectIsTheFileElseThePhotoLibraryPicture)
{
    using Kind = PasteboardObject::Kind;
    // HERE gives its file. AWAY's DRIVE copy gives nothing even though it has a preview. PHOTOS
    // gives its preview as an image. BARE is a PH copy with no preview, so it gives nothing.
    const Item here = addItemWithCopies({.id = "HERE"}, {"ON"});
    const Item away = addItemWithCopies({.id = "AWAY", .previewExt = "jpg"}, {"DRIVE"});
    const Item photos = addItemWithCopies({.id = "PHOTOS", .previewExt = "jpg"}, {"PH"});
    const Item bare = addItemWithCopies({.id = "BARE"}, {"PH"});
    EXPECT_EQ(library->pasteboardObject(here), (PasteboardObject{Kind::file, root + "/HERE.file"}));
    EXPECT_FALSE(library->pasteboardObject(away));
    EXPECT_EQ(library->pasteboardObject(photos), (PasteboardObject{Kind::image, *library->previewURL(photos)}));
    EXPECT_FALSE(library->pasteboardObject(bare));
}

TEST_F(HandingOverTest, CopyingWritesTheSelectionsObjectsOrLeavesTheClipboardAlone)
{
    const Item here = addItemWithCopies({.id = "HERE"}, {"ON"});
    const Item away = addItemWithCopies({.id = "AWAY"}, {"DRIVE"});
    const Item photos = addItemWithCopies({.id = "PHOTOS", .previewExt = "jpg"}, {"PH"});
    const Item unreadable = addItemWithCopies({.id = "BROKEN", .previewExt = "jpg"}, {"PH"});
    writePreview(photos);
    // The selection calls below use ids, which must belong to items that the library holds.
    library->setItems({photos, away, here, unreadable});

    library->select(away);
    // Neither AWAY alone nor AWAY with BROKEN yields an object: BROKEN names a jpg preview that
    // was never written, so it cannot be read. Both copies leave the desktop untouched.
    library->copySelection();
    library->setSelectedIDs({"AWAY", "BROKEN"});
    library->copySelection();
    settle();
    EXPECT_TRUE(desktop.calls.isEmpty());

    library->setSelectedIDs({"HERE", "AWAY", "PHOTOS"});
    library->copySelection();
    settle();
    // AWAY is dropped, and HERE's file and the one readable preview image are written together in
    // a single call.
    EXPECT_EQ(desktop.calls, QStringList{"copy files " + root + "/HERE.file images 1"});
}

TEST_F(HandingOverTest, SharingHandsOverBestFilesAtTheAnchorOrThePointer)
{
    const Item here = addItemWithCopies({.id = "HERE"}, {"ON"});
    const Item away = addItemWithCopies({.id = "AWAY"}, {"DRIVE"});
    library->setItems({here, away});
    library->setSelectedIDs({"AWAY"});
    // A selection that has no file here shows no picker at all.
    library->shareSelection(QStringLiteral("group"));
    EXPECT_TRUE(sharePicker.shown.isEmpty());

    library->setSelectedIDs({"AWAY", "HERE"});
    library->shareSelection(QStringLiteral("group"));
    // The anchor is created after the second share, so that share falls back to the pointer. This
    // share uses the anchor rectangle's top-left corner, 40,50.
    ShareAnchor shown(*library, QStringLiteral("group"), [] { return std::optional(QRect(40, 50, 10, 10)); });
    library->shareSelection(QStringLiteral("group"));
    // An anchor whose rectangle is empty sends the share to the pointer, just as having no anchor
    // does.
    ShareAnchor hidden(*library, QStringLiteral("menu"), [] { return std::optional<QRect>(); });
    library->shareSelection(QStringLiteral("menu"));
    EXPECT_EQ(sharePicker.shown, (QStringList{root + "/HERE.file at pointer", root + "/HERE.file at 40,50",
                                              root + "/HERE.file at pointer"}));
}

TEST_F(HandingOverTest, BeginRenameStartsFromTheCopysFileName)
{
    const Item subject = item("I");
    const Location copy{.sourceID = "ON", .relativePath = "trip/day 1/IMG_7.jpg"};
    // The new name starts from the last part of the copy's relative path, not from the item's
    // filename, and the rename remembers that copy's location.
    library->beginRename(subject, copy);
    EXPECT_EQ(library->newName(), QStringLiteral("IMG_7.jpg"));
    ASSERT_TRUE(library->renaming());
    EXPECT_EQ(library->renaming()->location, copy);
}

} // namespace
