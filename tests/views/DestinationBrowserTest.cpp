/*
 * Tests the destination chooser in two layers: the row functions placeRows, caption, bottomBar and
 * currentLocation, fed a plain BrowserInput value, and the DestinationBrowser widget, driven
 * against a real temporary folder tree and an offline library. The fixture builds the tree,
 * registers it as the one online location, serves a fixed photo album tree and waits for the
 * browser to load before each test body. Widget tests steer the browser through setTarget, create
 * and emitted itemClicked signals. Where folder listing or creation lands later they poll with
 * QTest::qWaitFor. Every targetChanged emission is collected in chosen, so tests can check what is
 * reported back to the owner.
 */
#include "Pellmar/views/destination/BrowserRows.h"
#include "Pellmar/views/destination/DestinationBrowser.h"
#include "Pellmar/views/destination/FolderColumns.h"
#include "Pellmar/views/kit/ElidedLabel.h"
#include "tests/library/OfflineLibrary.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace destination;
using Kind = PlaceRow::Kind;

namespace {

// Builds a Source named after the last path segment of root, so "/home/u/Pictures" is named
// "Pictures"; the expected place rows below use these names as titles.
Source location(const QString& id, const QString& root, double added = 0)
{
    Source s;
    s.id = id;
    s.name = root.section(u'/', -1);
    s.rootPath = root;
    s.addedAt = added;
    return s;
}

// Caption formatter handed to BrowserInput: a folder target gives "Loc > " plus its last segment,
// so "/home/u/Pictures/2024" gives "Loc > 2024", and any other destination gives one fixed album
// text.
QString label(const ImportTarget& target)
{
    if (const auto* folder = std::get_if<ImportTarget::Folder>(&target.destination))
        return QStringLiteral("Loc > ") + folder->url.section(u'/', -1);
    return QStringLiteral("Photo Library > album");
}

// Appends "*" to highlighted titles, so a single string list checks both row order and highlight,
// as in "Pictures*".
QStringList titles(const QList<PlaceRow>& rows)
{
    QStringList list;
    for (const PlaceRow& row : rows)
        list.append(row.title + (row.highlighted ? QStringLiteral("*") : QString()));
    return list;
}

} // namespace

TEST(DestinationBrowserRowsTest, EmptyChooser)
{
    // With no target, no picked place, no recents and no locations, only the Locations header
    // remains; the bottom bar still names New Folder, with its flag false.
    const BrowserInput in{std::nullopt, std::nullopt, {}, {}, false, true, label};
    EXPECT_EQ(titles(placeRows(in)), QStringList{QStringLiteral("Locations")});
    EXPECT_EQ(caption(in), QStringLiteral("Choose where the files go"));
    EXPECT_EQ(bottomBar(in), (BottomBar{QStringLiteral("New Folder…"), false, QStringLiteral("Search this column")}));
    EXPECT_FALSE(currentLocation(in));
}

TEST(DestinationBrowserRowsTest, PlacesFollowTheTargetUntilOneIsPicked)
{
    // "/home/u/Pictures/2024" lies under both locations, which is what the first case needs to
    // show that the deeper root wins.
    const QList<Source> locations{location(QStringLiteral("home"), QStringLiteral("/home/u")),
                                  location(QStringLiteral("pics"), QStringLiteral("/home/u/Pictures"))};
    const ImportTarget deep = ImportTarget::folder(QStringLiteral("/home/u/Pictures/2024"));
    const ImportTarget outside = ImportTarget::folder(QStringLiteral("/srv/x"));
    const ImportTarget album = ImportTarget::album({QStringLiteral("a"), QStringLiteral("album")});
    // Recents and locations stay fixed across cases; only the target, the picked root and access
    // vary. Recent rows come first and are highlighted when they equal the target. Photo Library
    // is listed only when access is true, as the "outside" case shows. A picked root overrides the
    // location the target implies: "home" highlights u, and "photos" highlights Photo Library and
    // changes the caption even though the target is a folder.
    const struct {
        const char* what;
        std::optional<ImportTarget> target;
        std::optional<QString> root;
        bool access;
        QStringList rows;
        const char* caption;
    } cases[] = {
        {"deeper location wins", deep, std::nullopt, true,
         {"Recent", "2024*", "album", "Locations", "u", "Pictures*", "Photo Library"}, "Loc > 2024"},
        {"outside any location opens the first", outside, std::nullopt, false,
         {"Recent", "2024", "album", "Locations", "u*", "Pictures"}, "Loc > x"},
        {"album opens the photo library", album, std::nullopt, true,
         {"Recent", "2024", "album*", "Locations", "u", "Pictures", "Photo Library*"}, "Photo Library > album"},
        {"a picked place holds", deep, QStringLiteral("home"), true,
         {"Recent", "2024*", "album", "Locations", "u*", "Pictures", "Photo Library"}, "Loc > 2024"},
        {"photo library with a folder target", deep, QStringLiteral("photos"), true,
         {"Recent", "2024*", "album", "Locations", "u", "Pictures", "Photo Library*"}, "Photo Library"},
    };
    for (const auto& c : cases) {
        const BrowserInput in{c.target, c.root, {deep, album}, locations, c.access, false, label};
        EXPECT_EQ(titles(placeRows(in)), c.rows) << c.what;
        EXPECT_EQ(caption(in), QString::fromUtf8(c.caption)) << c.what;
    }
    // With an album target the search hint turns to albums; the sixth field decides whether a New
    // Album button exists, and it is enabled when present.
    const BrowserInput photos{album, std::nullopt, {}, locations, true, false, label};
    EXPECT_EQ(bottomBar(photos), (BottomBar{std::nullopt, false, QStringLiteral("Search albums")}));
    const BrowserInput photosNew{album, std::nullopt, {}, locations, true, true, label};
    EXPECT_EQ(bottomBar(photosNew), (BottomBar{QStringLiteral("New Album…"), true, QStringLiteral("Search albums")}));
}

namespace {

class DestinationBrowserTest : public ::testing::Test {
protected:
    // Creates Pictures/Trips/2024 and Pictures/Work in the temporary directory, then registers
    // Pictures as the only source "loc" and marks it online, so the first column lists Trips and
    // Work.
    DestinationBrowserTest()
    {
        QDir().mkpath(root + QStringLiteral("/Trips/2024"));
        QDir().mkpath(root + QStringLiteral("/Work"));
        library.setSources({location(QStringLiteral("loc"), root)});
        library.setOnline({QStringLiteral("loc")});
        // A top-level album Alps and a folder Old holding album Alpine; the third field, "Old >
        // Alpine", is the text search results show.
        const QList<PhotosNode> tree{{QStringLiteral("a1"), QStringLiteral("Alps"), QStringLiteral("Alps"), std::nullopt},
                                     {QStringLiteral("f1"), QStringLiteral("Old"), QStringLiteral("Old"),
                                      QList<PhotosNode>{{QStringLiteral("a2"), QStringLiteral("Alpine"),
                                                         QStringLiteral("Old > Alpine"), std::nullopt}}}};
        // The first PhotosAlbums callable always returns true and the second returns the tree
        // above; folders are listed through the library's pools.
        browser = new DestinationBrowser(library, true, PhotosAlbums{[] { return true; }, [tree] { return tree; }},
                                         poolFolderLister(library.pools()), &window);
        QObject::connect(browser, &DestinationBrowser::targetChanged, [this](const auto& target) { chosen.append(target); });
        window.resize(720, 420);
        browser->resize(720, 420);
        window.show();
        // An EXPECT rather than an ASSERT, so a five-second timeout is reported but the test body
        // still runs.
        EXPECT_TRUE(QTest::qWaitFor([this] { return browser->loaded(); }, 5000));
    }

    // Returns the first places item with exactly this text, or null; tests emit itemClicked with
    // it to act as a user click.
    QListWidgetItem* placeRow(const QString& title) const
    {
        const auto found = browser->places().findItems(title, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    QStringList rows(QListWidget& list) const
    {
        QStringList titles;
        for (int i = 0; i < list.count(); ++i)
            titles.append(list.item(i)->text());
        return titles;
    }

    OfflineLibrary offline;
    // Members initialize in declaration order, so offline must come first for this reference to be
    // valid.
    Library& library = *offline.library;
    QTemporaryDir dir;
    // Needs dir above to exist already; cleanPath keeps the paths the tests build comparable with
    // the browser's paths.
    QString root = QDir::cleanPath(dir.filePath(QStringLiteral("Pictures")));
    // Parent of the browser, so Qt ownership deletes the browser when the window is destroyed,
    // before dir, declared earlier, removes the folders.
    QWidget window;
    DestinationBrowser* browser = nullptr;
    QList<std::optional<ImportTarget>> chosen;
};

} // namespace

TEST_F(DestinationBrowserTest, NewFolderGoesIntoTheChosenFolderAndIsSelected)
{
    browser->setTarget(ImportTarget::folder(root + QStringLiteral("/Trips")));
    FolderColumns& columns = browser->columns();
    // Waits until the column view has selected Trips before creating inside it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return columns.coordinator().selectedPath().size() == 1; }, 5000));

    // The surrounding spaces and tab are trimmed, so the folder made is "Card 1", as the next line
    // expects.
    browser->create(QStringLiteral("  Card 1 \t"));
    const ImportTarget made = ImportTarget::folder(root + QStringLiteral("/Trips/Card 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser->target() == made; }, 5000));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Trips/Card 1")).isDir());
    EXPECT_EQ(chosen.last(), made);
    // The columns load again and select the new folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return columns.coordinator().selectedPath().size() == 2; }, 5000)) << columns.coordinator().selectedPath().join(u',').toStdString() << " / " << columns.coordinator().columns().value(1).children.value_or(QStringList{"none"}).join(u',').toStdString();
    EXPECT_EQ(columns.coordinator().selectedPath().last(), root + QStringLiteral("/Trips/Card 1"));

    // An existing name and a refused name leave the destination and name the failure.
    const ImportTarget trips = ImportTarget::folder(root + QStringLiteral("/Trips"));
    browser->setTarget(trips);
    browser->create(QStringLiteral("Card 1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.lastError().has_value(); }, 5000));
    EXPECT_EQ(*library.lastError(), QStringLiteral("Could not create Card 1. File exists."));
    browser->create(QStringLiteral(".dot"));
    // Waits on the prefix because lastError still holds the "File exists" message until the new
    // failure replaces it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.lastError()->startsWith(QStringLiteral("Could not create .dot")); }, 5000));
    EXPECT_EQ(*library.lastError(), QStringLiteral("Could not create .dot. A folder name cannot contain a slash or start with a dot."));
    // A name of only spaces trims to empty and leaves the target at Trips.
    browser->create(QStringLiteral("   "));
    EXPECT_EQ(browser->target(), trips);
}

// The import sheet's default folder is made while the chooser opens, after it listed the location.
TEST_F(DestinationBrowserTest, AFolderMadeAfterTheListingIsListedAndSelected)
{
    FolderColumns& columns = browser->columns();
    // Ensures the first column has already been listed, so Downloads below is made after the
    // listing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return columns.coordinator().columns().value(0).children.has_value(); }, 5000));
    const QString downloads = root + QStringLiteral("/Downloads");
    ASSERT_FALSE(columns.coordinator().columns().value(0).children->contains(downloads));

    ASSERT_TRUE(QDir().mkdir(downloads));
    browser->setTarget(ImportTarget::folder(downloads));
    // Selecting a folder the listing lacked lists the column again, which the next line checks.
    ASSERT_TRUE(QTest::qWaitFor([&] { return columns.coordinator().selectedPath() == QStringList{downloads}; }, 5000));
    EXPECT_TRUE(columns.coordinator().columns().value(0).children->contains(downloads));
    EXPECT_TRUE(chosen.isEmpty());   // the owner's own target is not reported back
}

TEST_F(DestinationBrowserTest, PhotoLibraryAlbumsSearchAndNewAlbum)
{
    browser->setTarget(ImportTarget::folder(root));
    // Search text entered before switching places, to check that the switch empties it.
    browser->searchField().setText(QStringLiteral("Tr"));
    Q_EMIT browser->places().itemClicked(placeRow(QStringLiteral("Photo Library")));
    EXPECT_EQ(chosen.last(), std::nullopt);   // a folder is no destination in the photo library
    EXPECT_TRUE(browser->searchField().text().isEmpty());   // a new place empties the search
    EXPECT_EQ(browser->captionLabel().fullText(), QStringLiteral("Photo Library"));
    // The groups list starts with Albums, followed by the tree's folders; the albums list shows
    // only top-level albums, so Alpine inside Old is absent.
    EXPECT_EQ(rows(browser->groups()), (QStringList{QStringLiteral("Albums"), QStringLiteral("Old")}));
    EXPECT_EQ(rows(browser->albums()), QStringList{QStringLiteral("Alps")});

    // Matching ignores case, and the leading space does not stop Alps from matching; results reach
    // into folders and show the album's full path.
    browser->searchField().setText(QStringLiteral(" alp"));
    EXPECT_EQ(rows(browser->albums()), (QStringList{QStringLiteral("Alps"), QStringLiteral("Old > Alpine")}));
    // The field's clear button shows while it holds text and empties it.
    auto* clear = browser->searchField().findChild<QAction*>(QStringLiteral("clearSearch"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    clear->trigger();
    EXPECT_TRUE(browser->searchField().text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    browser->searchField().setText(QStringLiteral(" alp"));
    // Row 1 of the filtered list is "Old > Alpine", whose id a2 becomes the target.
    Q_EMIT browser->albums().itemClicked(browser->albums().item(1));
    EXPECT_EQ(browser->target(), ImportTarget::album({QStringLiteral("a2"), QStringLiteral("Old > Alpine")}));

    // In the photo library, create makes a new album target rather than a folder, and the album
    // list gains a "(new)" row.
    browser->create(QStringLiteral("Card"));
    EXPECT_EQ(browser->target(), ImportTarget::newAlbum(QStringLiteral("Card")));
    EXPECT_EQ(rows(browser->albums()).last(), QStringLiteral("Card (new)"));

    // Back to the location: its root folder becomes the destination at once.
    Q_EMIT browser->places().itemClicked(placeRow(QStringLiteral("Pictures")));
    EXPECT_EQ(browser->target(), ImportTarget::folder(root));
}
