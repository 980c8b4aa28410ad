// quorvin-shots OUTDIR [STATE...]: writes OUTDIR/STATE.png of the main window in each fixture state
// or of the Settings window (all of them without a list), one line per file on standard output.

#include "tools/shots/CardShots.h"
#include "tools/shots/Fixture.h"
#include "tools/shots/DetailsShots.h"
#include "tools/shots/SettingsShots.h"

#include "Pellmar/app/MainWindow.h"
#include "Pellmar/index/IndexRows.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/views/details/ProxyPlayer.h"
#include "Pellmar/views/device/CardGrid.h"
#include "Pellmar/views/frame/DialogPresenter.h"
#include "Pellmar/views/frame/FullscreenView.h"
#include "Pellmar/views/frame/RootView.h"
#include "Pellmar/views/grid/GridView.h"
#include "Pellmar/views/grid/ItemGridModel.h"
#include "Pellmar/views/grid/Thumbnail.h"
#include "Pellmar/views/grid/TilePictures.h"
#include "Pellmar/views/sidebar/SidebarView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <functional>
#include <map>

namespace {

// Every main-window shot is taken at this size; only failFilesAndRestart makes the window taller.
constexpr QSize windowSize(1280, 800);
// Upper bound in milliseconds on each wait in this file; a wait that runs out is reported on
// standard error and the shot is still taken.
constexpr int settleMs = 5000;

// Builds the copy of item index that a dialog acts on. items().value gives a default Item past the
// end, and the location id is index + 1, so index 0 gets id 1.
ItemCopy copyOf(const Library& library, int index, const QString& relativePath, const QString& sourceName)
{
    ItemCopy copy;
    copy.item = library.items().value(index);
    copy.location.id = index + 1;
    copy.location.sourceID = QStringLiteral("HOME");
    copy.location.sourceName = sourceName;
    copy.location.relativePath = relativePath;
    return copy;
}

// Each state from a Library filled with the fixture items (except "empty" and "upgrading").
const std::map<QString, std::function<void(Library&)>>& states()
{
    // Built once, on the first call, and kept for the run; main calls states() several times to
    // list and check names.
    static const std::map<QString, std::function<void(Library&)>> all = [] {
    // A nullptr entry only reserves a name. shoot handles grid-500, upgrading, the keyboard and
    // menu states and the restart state by name before it reaches the table. For "empty" it
    // applies nothing and fills no items, so the window shows a bare library.
    std::map<QString, std::function<void(Library&)>> all{
        {"empty", nullptr},
        {"upgrading", nullptr},
        {"items", [](Library&) {}},
        {"selected", [](Library& l) { l.select(l.items()[1]); }},
        {"grid-500", nullptr},
        {"fullscreen", [](Library& l) {
             l.select(l.items()[0]);
             l.setFullscreen(true);
         }},
        {"fullscreen-no-preview", [](Library& l) {
             // The audio item has no preview or poster extension, so the viewer has no picture to
             // show for it.
             Item audio;
             audio.id = QStringLiteral("AUDIO");
             audio.kind = MediaKind::audio;
             audio.filename = QStringLiteral("Interview.m4a");
             l.setItems(QList<Item>(l.items()) << audio);
             l.select(audio);
             l.setFullscreen(true);
         }},
        {"rename", [](Library& l) {
             // The name field is given the current filename before the rename dialog opens on the
             // copy of item 0.
             l.setNewName(l.items()[0].filename);
             l.setRenaming(copyOf(l, 0, "2026/Winter/IMG_0412.jpg", "Pictures"));
         }},
        {"trash-copy", [](Library& l) { l.setTrashing(copyOf(l, 1, "IMG_0413.heic", "Pictures")); }},
        {"trash-long-name", [](Library& l) {
             // Both the path and the filename carry the long name, because copyOf takes the
             // filename from the fixture item.
             ItemCopy copy = copyOf(l, 1, "Summer_holiday_on_the_coast_2024_06_18_102030_edited_final_version.heic", "Pictures");
             copy.item.filename = QStringLiteral("Summer_holiday_on_the_coast_2024_06_18_102030_edited_final_version.heic");
             l.setTrashing(copy);
         }},
        {"trash-group", [](Library& l) {
             // Three items are selected, while the group to trash holds copies of only the first
             // two.
             l.setSelectedIDs({l.items()[0].id, l.items()[1].id, l.items()[2].id});
             l.setTrashingGroup(QList<ItemCopy>{copyOf(l, 0, "a/IMG_0412.jpg", "Pictures"),
                                                copyOf(l, 1, "a/IMG_0413.heic", "Pictures")});
         }},
        {"stop-indexing", [](Library& l) { l.setStoppingSource(l.sources()[1]); }},
        {"delete-workspace", [](Library& l) { l.setDeletingWorkspace(l.workspaces()[1]); }},
        {"workspace-sheet", [](Library& l) { l.setEditingWorkspace(l.workspaces()[1]); }},
        {"strip-relink", [](Library& l) { l.setRelinkNote(QStringLiteral("Backup Disk is connected again at /media/me/Backup Disk")); }},
        {"strip-unwatched", [](Library& l) { l.setUnwatchedSources({l.sources()[0].id}); }},
        {"strip-import", [](Library& l) {
             ImportJob job;
             job.device = card().name;
             job.destination = QStringLiteral("Trip to Lisbon");
             job.done = 38;
             job.total = 212;
             job.failed = 2;
             job.bytesDone = 1'900'000'000;
             job.bytesTotal = 9'800'000'000;
             // The job is 38 of 212 files and 1.9 of 9.8 GB done, and it started 40 before now on
             // the library clock, in that clock's units.
             job.started = l.clock().now() - 40;
             job.current = QStringLiteral("/media/me/EOS_DIGITAL/DCIM/100CANON/IMG_4021.CR3");
             // The card is listed among the devices so that the device the job names is present.
             l.setDevices({card()});
             l.setImportJob(job);
         }},
        {"strip-import-result", [](Library& l) {
             ImportResult result;
             result.count = 212;
             result.deleted = 212;
             result.folder = QDir::homePath() + QStringLiteral("/Pictures/Trip to Lisbon");
             result.device = card();
             l.setDevices({card()});
             l.setImportResult(result);
         }},
        {"strip-import-result-left-on-card", [](Library& l) {
             ImportResult result;
             result.count = 210;
             result.deleted = 210;
             result.folder = QDir::homePath() + QStringLiteral("/Pictures/Trip to Lisbon");
             result.device = card();
             // Two names that could not be read stay on the card, while the other 210 files were
             // imported and deleted.
             result.leftOnCard = {.unreadableNames = 2};
             l.setDevices({card()});
             l.setImportResult(result);
         }},
        {"strip-scan", [](Library& l) {
             l.setScanning(QStringLiteral("Backup Disk"));
             l.setScanFound(48'213);
         }},
        {"strip-indexing", [](Library& l) {
             l.setProcessing(true);
             // The source DISK stands at 8'314 of 11'834, and two files are named as in progress.
             l.setStatus({.found = 3'400, .identified = 120, .ready = 8'310, .failed = 4, .empty = 0});
             l.setSourceProgress({{QStringLiteral("DISK"), {8'314, 11'834}}});
             l.setRate(42);
             l.setInFlight({QStringLiteral("IMG_2211.JPG"), QStringLiteral("IMG_2212.JPG")});
         }},
        {"strip-waiting", [](Library& l) { l.setStatus({.found = 312}); }},
        {"strip-previews", [](Library& l) {
             // Preview making is marked as running at 420 of 1'310. strip-previews-paused gives
             // the same done and total positionally, which the designated order here shows to be
             // the first two fields, and it leaves running unset.
             l.setFullProcessing(true);
             l.setFullStatus({.done = 420, .total = 1'310, .failed = 3});
             l.setFullRate(1.5);
             l.setFullInFlight({QStringLiteral("IMG_0412.jpg")});
         }},
        {"strip-previews-paused", [](Library& l) { l.setFullStatus({420, 1'310}); }},
        {"sidebar", [](Library& l) {
             QList<Source> sources = l.sources();
             // Each prepend goes in front, so This Computer ends up first and Photo Library
             // second, ahead of the fixture sources. The trees are added in the same order so that
             // they match.
             sources.prepend(Source{.id = "LIB", .name = "Photo Library", .rootPath = QDir::homePath() + "/Photo Library",
                                    .kind = SourceKind::photos});
             sources.prepend(Source{.id = "ME", .name = "This Computer", .rootPath = homePath()});
             l.setSources(sources);
             QList<FolderNode> trees = l.trees();
             trees.prepend(FolderNode{.id = "LIB", .sourceID = "LIB", .name = "Photo Library", .count = 2'480,
                                      .children = {FolderNode{.id = "LIB/#favorites", .sourceID = "LIB", .name = "Favorites",
                                                              .count = 120, .smart = SmartFilter::favorites}}});
             trees.prepend(FolderNode{.id = "ME", .sourceID = "ME", .name = "This Computer", .count = 312});
             l.setTrees(trees);
             l.setPinned({QStringLiteral("HOME|2026/Winter"), QStringLiteral("DISK|DCIM")});
             l.setSourceFilter(QStringLiteral("HOME"));
             l.setPathFilter(QStringLiteral("2026/Winter"));
             l.setFavoriteCount(1'234);
             l.setNotBackedUpCount(3);
             l.setDevices({card()});
             l.setSourceProgress({{QStringLiteral("DISK"), {8'314, 11'834}}});
             // The verification is a check of the Pictures source with 1'208 files checked.
             l.setVerification(SourceVerification{QStringLiteral("Pictures"), {.checked = 1'208}});
             l.setFailures({{QStringLiteral("2026/Winter/IMG_0999.HEIC"), QStringLiteral("The file is not a picture."),
                             QStringLiteral("HOME")}});
             l.setLastError(QStringLiteral("Could not move IMG_0412.jpg to the Trash."));
         }},
        {"sidebar-failures", [](Library& l) {
             // 60 files of a camera's deep folders could not be read; the list holds the latest 50.
             QList<Index::FileFailure> failures;
             const QStringList reasons{QStringLiteral("no decodable image"), QStringLiteral("unreadable image"),
                                       QStringLiteral("could not be read: the reader crashed")};
             // Runs i from 60 down to 11, which gives 50 entries. i % 3 picks both the day folder
             // and the reason: i = 60 gives Day_1/IMG_4060 with "no decodable image", and i = 59
             // gives Day_3/IMG_4059 with the reader crash.
             for (int i = 60; i > 10; --i)
                 failures.append({QStringLiteral("Backups/2019/Family/Reunion_in_the_mountains/Day_%1/Camera_B/"
                                                 "Originals/IMG_%2.HEIC").arg(i % 3 + 1).arg(4000 + i),
                                  reasons[i % reasons.size()], QStringLiteral("HOME")});
             // The status counts 60 failures while the list holds 50.
             l.setStatus({.failed = 60});
             l.setFailures(failures);
         }},
        {"sidebar-failures-restart", nullptr},
        {"workspaces-many", [](Library& l) {
             QList<Workspace> many = l.workspaces();
             const QStringList symbols{"camera", "heart", "star", "airplane", "house", "briefcase"};
             // Adds ten workspaces. symbols[i % 6] starts at "heart" for i = 1 and wraps back to
             // "camera" at i = 6.
             for (int i = 1; i <= 10; ++i)
                 many.append(Workspace{.id = QStringLiteral("W%1").arg(i), .name = QStringLiteral("Trip %1").arg(i),
                                       .symbol = symbols[i % symbols.size()], .tint = QStringLiteral("orange")});
             l.setWorkspaces(many);
         }},
        {"workspaces-overflow-current", [](Library& l) {
             // The current workspace is one the overflow menu would list: it takes the last button.
             QList<Workspace> many = l.workspaces();
             for (int i = 1; i <= 11; ++i)
                 many.append(Workspace{.id = QStringLiteral("W%1").arg(i), .name = QStringLiteral("Trip %1").arg(i),
                                       .symbol = QStringLiteral("airplane"), .tint = QStringLiteral("green")});
             l.setWorkspaces(many);
             // W9 is among the eleven added workspaces, and the state's comment places it in the
             // overflow menu.
             l.setWorkspace(QStringLiteral("W9"));
         }},
        {"previews-recorded", [](Library& l) {
             // The grid and the inspector showed the items before their pictures were recorded;
             // the workers' note of the records brings the pictures in without a search.
             const QList<Item> recorded = l.items();
             // Writes the items into the index database on the index's own thread and waits for
             // that to finish. The by-value loop gives each written copy its id as quickHash and
             // leaves recorded unchanged.
             l.index().run([recorded](Index& index) {
                 for (Item item : recorded) {
                     item.quickHash = item.id;
                     insertItem(index.database(), item);
                 }
             }).waitForFinished();
             // Copies of the items without preview or poster extensions; these are shown first, as
             // grey tiles.
             QList<Item> grey = recorded;
             QStringList ids;
             for (Item& item : grey) {
                 item.previewExtension.clear();
                 item.posterExtension.clear();
                 ids.append(item.id);
             }
             l.setItems(grey);
             l.select(grey[1]);
             // Notifies the recorded-pictures inbox of the ids, then waits until the library's
             // items equal the recorded ones again.
             l.workers().recordedPictures().inbox()->note(ids);
             if (!QTest::qWaitFor([&] { return l.items() == recorded; }, settleMs))
                 QTextStream(stderr) << "quorvin-shots: the recorded pictures did not reach the grid" << Qt::endl;
         }},
        {"sidebar-keyboard", nullptr},
        {"workspace-keyboard", nullptr},
        {"sidebar-after-menu", nullptr},
        {"sidebar-long-texts", [](Library& l) {
             // Long names in the list of files that could not be read, opened, and in the last error.
             l.setFailures({{QStringLiteral("2026/Family_reunion_in_the_mountains/VID_portrait_360x640.mp4"),
                             QStringLiteral("The file ends before its video track does."), QStringLiteral("HOME")},
                            {QStringLiteral("2026/Family_reunion_in_the_mountains/IMG_20260102_101530_HDR_edited.HEIC"),
                             QStringLiteral("The file is not a picture."), QStringLiteral("HOME")}});
             l.setLastError(QStringLiteral("Could not move /media/me/Backup Disk/Photographs_and_videos_of_the_family_"
                                           "archive/IMG_20260102_101530_HDR_edited.HEIC to the Trash."));
         }},
        {"search-filters", [](Library& l) {
             // Combines a kind filter, a source filter, the only-here setting and a text query in
             // one shot.
             l.setKindFilter(MediaKind::photo);
             l.setSourceFilter(QStringLiteral("HOME"));
             l.storeOnlyHere(true);
             l.setQuery(QStringLiteral("winter"));
         }},
    };
    // std::map::merge moves only names not already present, so on a clash this file's entry wins
    // and the other stays in the temporary map.
    all.merge(detailsStates());
    all.merge(cardStates());
    return all;
    }();
    return all;
}

// Whether the grid shows every item and each tile on screen that has a picture shows it.
bool tilesOnScreenFilled(const GridView& grid, const Library& library)
{
    const ItemGridModel& rows = grid.rows();
    // Each row is matched to items().at(row) below, so a row count that differs means the grid has
    // not yet taken the latest items.
    if (rows.rowCount() != library.items().size())
        return false;
    for (int row = 0; row < rows.rowCount(); ++row) {
        const grid::Cell& cell = rows.cell(row);
        // A tile whose item has a picture the grid has not taken yet (its refresh is to come).
        if (cell.content == grid::TileContent::picture && cell.picturePath != library.previewURL(library.items().at(row)))
            return false;
        // Only tiles on screen need decoded pictures; tiles scrolled out of view do not hold up
        // the wait.
        if (cell.picturePath && grid.tileOnScreen(cell.id) && !grid.pictures().hasPicture(cell.id, *cell.picturePath))
            return false;
    }
    return true;
}

// Whether each picture shown beside the grid (the item's preview, the mosaic's cells) has arrived.
bool panePicturesShown(const RootView& root)
{
    for (const Thumbnail* picture : root.findChildren<Thumbnail*>()) {
        // Only visible thumbnails whose file exists are waited on, so a path with no file, as in
        // details-copies, does not hold the wait to its limit.
        if (picture->isVisible() && picture->path() && QFileInfo::exists(*picture->path()) && !picture->hasPicture())
            return false;
    }
    return true;
}

// Whether each photo tile of the card grid on screen has been given its preview, or none, and
// each preview is decoded.
bool cardTilesOnScreenFilled(const CardGrid& grid)
{
    const ItemGridModel& rows = grid.rows();
    for (int row = 0; row < rows.rowCount(); ++row) {
        const grid::Cell& cell = rows.cell(row);
        // Rows whose tile lies outside the viewport are skipped.
        if (!grid.visualRect(rows.index(row)).intersects(grid.viewport()->rect()))
            continue;
        const std::optional<QList<CardFile>>& files = grid.files();
        // Photo row r maps to files->at(r). The wait goes on until previews knows that file,
        // whether it holds a preview for it or none, as for the raw files.
        if (cell.placeholderSymbol == QStringLiteral("photo") && files && row < files->size()
            && !grid.previews().isKnown(files->at(row)))
            return false;
        if (cell.picturePath && !grid.pictures().hasPicture(cell.id, *cell.picturePath))
            return false;
    }
    return true;
}

// Waits until the pictures the state shows have been decoded, or for a few seconds at most.
void settle(const RootView& root, const Library& library)
{
    const auto ready = [&] {
        // When the fullscreen viewer is up, only it matters: either it has nothing to show, or its
        // picture or its player's poster has arrived.
        if (root.viewer().isVisible()) {
            const ProxyPlayer* player = root.viewer().player();
            return root.viewer().shownMedia().kind == FullscreenView::Media::Kind::none
                   || root.viewer().picture().hasPicture() || (player && player->poster().hasPicture());
        }
        // The main grid needs both its tiles and the side pane's pictures; a card grid is checked
        // the same way with its own rule.
        if (root.content() == &root.grid())
            return tilesOnScreenFilled(root.grid(), library) && panePicturesShown(root);
        if (const auto* cards = qobject_cast<const CardGrid*>(root.content()))
            return cardTilesOnScreenFilled(*cards) && panePicturesShown(root);
        return panePicturesShown(root);
    };
    // The wait is checked until ready or until settleMs runs out; a timeout is only noted.
    if (!QTest::qWaitFor(ready, settleMs))
        QTextStream(stderr) << "quorvin-shots: pictures still loading after " << settleMs << " ms" << Qt::endl;
    QTest::qWait(50);   // the last paint
}

// The window, with the dialog it presents drawn over it as a sheet below its toolbar.
QImage picture(MainWindow& window)
{
    // The window's grab leaves out the dialog's own window, so the dialog is grabbed separately
    // and painted in.
    QImage image = window.grab().toImage();
    if (QDialog* dialog = window.root().dialogs().dialog()) {
        const QImage sheet = dialog->grab().toImage();
        QPainter painter(&image);
        // Dims the whole window with black at alpha 40 of 255, as a backdrop for the sheet.
        painter.fillRect(image.rect(), QColor(0, 0, 0, 40));
        // Centres the sheet across the window: a 1280-wide window and a 600-wide sheet give x =
        // 340. y is 48 below the top of the root view, mapped into window coordinates.
        const QPoint at((image.width() - sheet.width()) / 2, window.root().mapTo(&window, QPoint(0, 0)).y() + 48);
        painter.setPen(QColor(0, 0, 0, 80));
        // With a one-pixel pen, drawRect covers x to x + width, so this outline sits one pixel
        // outside the sheet on every side.
        painter.drawRect(QRect(at, sheet.size()).adjusted(-1, -1, 0, 0));
        painter.drawImage(at, sheet);
    }
    return image;
}

// Opens the sidebar's list of files that could not be read, and scrolls the list to its line.
void openFailures(const RootView& root, const Library& library, QTextStream& err)
{
    // Settles first so that the sidebar has laid out its entries before the failures entry is
    // looked up and its position read.
    settle(root, library);
    auto* sidebar = root.findChild<SidebarView*>();
    QWidget* failures = sidebar->entryWidget(QStringLiteral("failures"));
    if (!failures) {
        err << "quorvin-shots: no line of the files that could not be read" << Qt::endl;
        return;
    }
    QTest::mouseClick(failures, Qt::LeftButton);
    // Scrolls so that the entry sits 120 pixels below the top; the scroll bar clamps a negative
    // value to its minimum.
    sidebar->scrollArea().verticalScrollBar()->setValue(failures->y() - 120);
}

// A start over an index in which an earlier run could not read 210 files of a camera's folders:
// the start reads them as it reads the rest of the index. The window is tall enough to show the
// line that counts them all and the last line of their list together.
void failFilesAndRestart(MainWindow& window, Library& library, QTextStream& err)
{
    constexpr int failedFiles = 210;
    // A 2'000-pixel height shows the count line and the end of the 50-line list in one picture.
    window.resize(windowSize.width(), 2'000);
    const QString home = QDir::homePath() + QStringLiteral("/Pictures");
    library.index()
        .run([home](Index& index) {
            index.saveSource(Source{.id = QStringLiteral("HOME"), .name = QStringLiteral("Pictures"), .rootPath = home});
            QList<FileRecord> files;
            // 210 records, with i % 3 + 1 choosing the day folder: i = 1 gives
            // Day_2/IMG_4001.HEIC.
            for (int i = 1; i <= failedFiles; ++i)
                files.append({.relativePath = QStringLiteral("Camera/Day_%1/IMG_%2.HEIC").arg(i % 3 + 1).arg(4000 + i),
                              .size = 1'000'000 + i, .modified = 1.7e9, .local = true});
            index.syncFiles(files, QStringLiteral("HOME"), {});
            const QStringList reasons{QStringLiteral("no decodable image"), QStringLiteral("unreadable image")};
            // Every file still pending for HOME, up to 210, is marked failed, and the parity of
            // its file id chooses the reason.
            for (const Job& job : index.pendingFiles(failedFiles, {QStringLiteral("HOME")}))
                index.setFileState(job.fileID, reasons[job.fileID % reasons.size()], FileState::failed);
        })
        .waitForFinished();
    Tasks::start(library.reload());
    // The reload counts as done when the list holds 50 failures and no one-shot task is left
    // running.
    if (!QTest::qWaitFor([&] { return library.failures().size() == 50 && Tasks::oneShotRunning() == 0; }, settleMs))
        err << "quorvin-shots: the start has not listed the files that could not be read" << Qt::endl;
}

bool shoot(const QString& state, const QString& folder, QTextStream& out, QTextStream& err)
{
    // Each shot builds a fresh Fixture, so no state carries over into the next.
    Fixture fixture;
    MainWindow* window = fixture.application->openWindow();
    window->resize(windowSize);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) {
        err << "quorvin-shots: the window of " << state << " did not become active" << Qt::endl;
        return false;
    }
    // The search of the empty index that the window starts ends before the fixture's items are
    // set, so that it does not take them away.
    const Library& library = *fixture.library;
    // Done means searchGeneration above zero with no one-shot task left; a timeout is noted and
    // the state is staged anyway.
    if (!QTest::qWaitFor([&] { return library.searchGeneration > 0 && Tasks::oneShotRunning() == 0; }, settleMs))
        err << "quorvin-shots: the first search of " << state << " has not ended" << Qt::endl;
    if (state == QStringLiteral("grid-500")) {
        fixture.fillPlaces();
        // Staged on 500 items. Item 5 is selected, then items 6 and 13 are clicked with the same
        // arguments, so the shot shows what those clicks make of the selection.
        fixture.fillManyItems(500);
        Library& many = *fixture.library;
        many.select(many.items()[5]);
        many.click(many.items()[6], 1, std::nullopt, true, false);
        many.click(many.items()[13], 1, std::nullopt, true, false);
    } else if (state == QStringLiteral("upgrading")) {
        // A start on an index of an older version: nothing is read yet while the upgrade runs.
        fixture.library->setIndexUpgrade(IndexUpgrade{5, 17});
    } else if (state == QStringLiteral("sidebar-keyboard")) {
        // Tab has given the sidebar the keyboard: its selected row wears the focus ring.
        fixture.fillPlaces();
        fixture.fillItems();
        // Gives the sidebar focus with the Tab reason, as a Tab key press would.
        window->root().findChild<QWidget*>(QStringLiteral("sidebar"))->setFocus(Qt::TabFocusReason);
    } else if (state == QStringLiteral("sidebar-after-menu")) {
        // A folder's row was right-clicked and its menu closed with the pointer over the grid: the
        // row keeps no hover fill.
        fixture.fillPlaces();
        fixture.fillItems();
        settle(window->root(), *fixture.library);
        // The drive's row is looked up by its object name; without it the state is only noted and
        // still shot.
        QWidget* row = window->root().findChild<QWidget*>(QStringLiteral("tree:DISK/"));
        if (row) {
            const QPoint middle = row->rect().center();
            QTest::mouseMove(row, middle);
            // The context-menu event is delivered synchronously. Any popup it opened is then
            // closed, and the pointer moves over the grid so the row is left behind.
            QContextMenuEvent click(QContextMenuEvent::Mouse, middle, row->mapToGlobal(middle));
            QCoreApplication::sendEvent(row, &click);
            if (QWidget* menu = QApplication::activePopupWidget())
                menu->close();
            QTest::mouseMove(&window->root().grid(), window->root().grid().rect().center());
        } else {
            err << "quorvin-shots: no row of the drive" << Qt::endl;
        }
    } else if (state == QStringLiteral("workspace-keyboard")) {
        // Tab has given the current workspace's button the keyboard: a ring apart from its circle.
        fixture.fillPlaces();
        fixture.fillItems();
        const auto* switcher = window->root().findChild<QWidget*>(QStringLiteral("workspaceSwitcher"));
        QWidget* current = nullptr;
        // Polls for the button because it may appear only after the switcher lays out; the
        // assignment inside the lambda keeps the widget that was found.
        if (QTest::qWaitFor([&] { return (current = switcher->findChild<QWidget*>(QStringLiteral("everything"))); }, settleMs))
            current->setFocus(Qt::TabFocusReason);
        else
            err << "quorvin-shots: no button of the current workspace" << Qt::endl;
    } else if (state == QStringLiteral("sidebar-failures-restart")) {
        // Fills the index failures before fillItems. fillPlaces is not called here, because
        // failFilesAndRestart saves the HOME source itself.
        failFilesAndRestart(*window, *fixture.library, err);
        fixture.fillItems();
        openFailures(window->root(), *fixture.library, err);
    } else if (const auto& apply = states().at(state)) {
        // Every remaining state starts from the fixture places and items; then the table's
        // function changes them.
        fixture.fillPlaces();
        fixture.fillItems();
        apply(*fixture.library);
        // These two states also need the failures list opened and scrolled into view before
        // settling.
        if (state == QStringLiteral("sidebar-long-texts") || state == QStringLiteral("sidebar-failures"))
            openFailures(window->root(), *fixture.library, err);
    }
    settle(window->root(), *fixture.library);

    const QString path = QDir(folder).filePath(state + QStringLiteral(".png"));
    // The shot includes any dialog, painted over the window by picture().
    if (!picture(*window).save(path)) {
        err << "quorvin-shots: cannot write " << path << Qt::endl;
        return false;
    }
    out << path << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display unless a platform is already chosen in the environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A fixed locale and style keep numbers and widgets the same from one machine to the next.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Card previews are made into a cache of the run's own, not the user's.
    QTemporaryDir cache;
    // Must be set before QApplication is created. The temporary folder is deleted when main
    // returns.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QStringList arguments = QApplication::arguments().mid(1);
    // With no arguments, prints usage and every state name and exits with 2.
    if (arguments.isEmpty()) {
        err << "usage: quorvin-shots OUTDIR [STATE...]\nstates:";
        for (const auto& [name, apply] : states())
            err << ' ' << name;
        err << ' ' << settingsStates().join(u' ') << Qt::endl;
        return 2;
    }
    const QString folder = arguments.takeFirst();
    if (!QDir().mkpath(folder)) {
        err << "quorvin-shots: cannot create " << folder << Qt::endl;
        return 1;
    }
    // A bare OUTDIR means every main-window state and then every Settings state.
    if (arguments.isEmpty()) {
        for (const auto& [name, apply] : states())
            arguments.append(name);
        arguments += settingsStates();
    }
    // Checks every name before any shot is taken, so an unknown name exits with 2 having written
    // nothing; otherwise states().at would throw in shoot.
    for (const QString& state : std::as_const(arguments)) {
        if (!states().contains(state) && !settingsStates().contains(state)) {
            err << "quorvin-shots: no state " << state << Qt::endl;
            return 2;
        }
    }
    bool written = true;
    // The shot is called first and the earlier result is combined after it, so a failure never
    // skips the states after it.
    for (const QString& state : std::as_const(arguments))
        written = (settingsStates().contains(state) ? shootSettings(state, folder, out, err)
                                                    : shoot(state, folder, out, err)) && written;
    // Exits with 1 if any picture failed to be made or written.
    return written ? 0 : 1;
}
