/*
 * Tests the sidebar view against an offline library. The fixture gives it one online source "H"
 * with a small folder tree, and puts a line edit and the sidebar in a shown window. Tests find
 * rows by key ("tree:", "fixed:", "pin:", "failure:", "device:", "section:"), then click them,
 * open their menus or change the library and let events run. They check selection and expansion,
 * row reuse across refreshes, eased animations, device ejection and how elidedPath shortens a
 * path.
 */
#include "Pellmar/views/kit/ElidedLabel.h"
#include "Pellmar/views/sidebar/DeviceRow.h"
#include "Pellmar/views/sidebar/SidebarRow.h"
#include "Pellmar/views/sidebar/SidebarView.h"
#include "tests/library/OfflineLibrary.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Builds a tree node whose id is "H/" plus the path and whose name is the path's last section, or
// "Home" for the empty root path. For example, "Pictures/2024" gives id "H/Pictures/2024" and name
// "2024".
FolderNode folder(const QString& path, QList<FolderNode> children = {})
{
    return FolderNode{.id = "H/" + path,
                      .sourceID = "H",
                      .path = path,
                      .name = path.isEmpty() ? QStringLiteral("Home") : path.section(u'/', -1),
                      .count = 2,
                      .children = std::move(children)};
}

class SidebarViewTest : public ::testing::Test {
protected:
    // The view already exists when this body runs, since members are built first. It sees these
    // setters as changes, and rows only appear after settle.
    SidebarViewTest()
    {
        library.setSources({Source{.id = "H", .name = "Home", .rootPath = "/srv/home-photos"}});
        library.setOnline({"H"});
        library.setWorkspaces({Workspace{.id = "everything", .name = "Everything", .symbol = "house"}});
        library.setWorkspaceID("everything");
        // The tree is Home > Pictures > 2024 plus Home > Music, giving row keys "tree:H/",
        // "tree:H/Pictures", "tree:H/Pictures/2024" and "tree:H/Music".
        library.setTrees({folder("", {folder("Pictures", {folder("Pictures/2024")}), folder("Music")})});
        QVBoxLayout* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(view);
        window.resize(260, 700);
        window.show();
        settle();
    }

    // Runs the events already pending once, so rows reflect the latest library state before a test
    // looks them up.
    void settle() { QCoreApplication::processEvents(); }

    // Gives null both for a missing key and for a widget that is not a SidebarRow; tests rely on
    // null to prove that a row is gone.
    SidebarRow* row(const QString& key) const { return qobject_cast<SidebarRow*>(view->entryWidget(key)); }

    // An ASSERT failure inside this void helper returns from the helper only, and the calling test
    // goes on.
    void click(const QString& key, bool onChevron = false)
    {
        SidebarRow* target = row(key);
        ASSERT_TRUE(target) << key.toStdString();
        // A chevron click aims at the centre of chevronRect; any other click aims at the row's
        // centre.
        const QPoint at = onChevron ? target->chevronRect().center() : QPoint(target->width() / 2, target->height() / 2);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        settle();
    }

    // Declaration order matters. The window and its children, the view and the field, are
    // destroyed before the library reference and the offline library they use.
    OfflineLibrary offline;
    Library& library = *offline.library;
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    SidebarView* view = new SidebarView(library, &window);
};

} // namespace

TEST_F(SidebarViewTest, ClicksSelectAndOpenWhileTheChevronOnlyOpens)
{
    // Focus starts in the field, so the last check proves that row clicks never take keyboard
    // focus.
    field->setFocus();
    settle();
    click("tree:H/");   // closed: selected and opened
    // Selection ids have the form "source|path", so the root is "H|", while expanded ids keep the
    // tree's "H/" form.
    EXPECT_EQ(library.selectedNodeID(), "H|");
    EXPECT_TRUE(library.expanded().contains("H/"));

    click("tree:H/Pictures", true);   // the chevron opens without selecting
    EXPECT_TRUE(library.expanded().contains("H/Pictures"));
    EXPECT_EQ(library.selectedNodeID(), "H|");
    // The 2024 row exists only because its parent was expanded by the chevron click.
    ASSERT_TRUE(row("tree:H/Pictures/2024"));

    click("tree:H/Pictures");   // open and not selected: only selected
    EXPECT_EQ(library.selectedNodeID(), "H|Pictures");
    EXPECT_TRUE(library.expanded().contains("H/Pictures"));
    click("tree:H/Pictures");   // selected and open: closed
    EXPECT_FALSE(library.expanded().contains("H/Pictures"));
    EXPECT_EQ(library.selectedNodeID(), "H|Pictures");
    // Collapsing Pictures removed its child's row.
    EXPECT_FALSE(row("tree:H/Pictures/2024"));

    click("tree:H/Music");   // nothing to open
    EXPECT_EQ(library.selectedNodeID(), "H|Music");

    click("fixed:Favorites");
    EXPECT_TRUE(library.favoritesOnly());
    // Choosing Favorites clears the folder selection.
    EXPECT_FALSE(library.selectedNodeID());
    EXPECT_TRUE(row("fixed:Favorites")->look().selected);
    click("fixed:All items");
    EXPECT_FALSE(library.favoritesOnly());
    EXPECT_TRUE(row("fixed:All items")->look().selected);

    // The keyboard stayed where it was.
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(SidebarViewTest, RefreshesKeepRowsAndAnOpenMenuWorking)
{
    library.setExpanded({"H/"});
    settle();
    SidebarRow* pictures = row("tree:H/Pictures");
    ASSERT_TRUE(pictures);
    // The menu is built for a key, not for a row widget. Its first action is the pin action.
    QMenu* menu = view->popupMenu("tree:H/Pictures", QPoint());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), "Pin to Sidebar");

    // The ticker brings new counts: the same row shows them.
    FolderNode root = library.trees().first();
    // children[0] is Pictures, by the fixture's order.
    root.children[0].count = 1234;
    library.setTrees({root});
    settle();
    // The same pointer proves that the refresh reused the widget instead of rebuilding it.
    EXPECT_EQ(row("tree:H/Pictures"), pictures);
    EXPECT_EQ(pictures->look().count, 1234);

    // Even with the row gone, the open menu still acts on its folder.
    library.setExpanded({});
    settle();
    EXPECT_FALSE(row("tree:H/Pictures"));
    menu->actions().first()->trigger();
    EXPECT_EQ(library.pinned(), QStringList({"H|Pictures"}));
    menu->close();
    settle();
    // A pinned folder gets its own row, keyed "pin:" plus its selection id.
    EXPECT_TRUE(row("pin:H|Pictures"));
}

// An unreadable file's line opens a menu whose Show in Files shows the file itself, selected.
TEST_F(SidebarViewTest, AnUnreadableFileIsShownInFilesFromItsLine)
{
    // Each failure gives a path relative to its source, a reason and the source id.
    library.setFailures({{"Pictures/2024/Day 2/IMG_0042.HEIC", "no decodable image", "H"}});
    settle();
    // Clicking the "failures" entry lists one row per failure.
    QTest::mouseClick(view->entryWidget("failures"), Qt::LeftButton);
    settle();
    const QString key = "failure:H|Pictures/2024/Day 2/IMG_0042.HEIC";
    ASSERT_TRUE(view->entryWidget(key));
    // The tooltip joins the source's root path with the relative path and gives the reason in its
    // own words. It goes through convertFromPlainText because tooltips are read as rich text.
    EXPECT_EQ(view->entryWidget(key)->toolTip(),
              Qt::convertFromPlainText("/srv/home-photos/Pictures/2024/Day 2/IMG_0042.HEIC\nits picture could not be decoded"));
    QMenu* menu = view->popupMenu(key, QPoint());
    ASSERT_TRUE(menu);
    menu->actions().first()->trigger();
    // The offline desktop records each call as text, here a reveal of the absolute path.
    EXPECT_EQ(offline.desktop->calls, QStringList{"reveal /srv/home-photos/Pictures/2024/Day 2/IMG_0042.HEIC"});
    menu->close();

    library.setOnline({});   // unplugged: nothing to show
    // No settle is needed: with the source offline, popupMenu returns null at once.
    EXPECT_FALSE(view->popupMenu(key, QPoint()));
}

TEST_F(SidebarViewTest, ShownRowsEaseTheirChangesAndAWorkspaceSwitchFadesTheOldList)
{
    library.setExpanded({"H/"});
    settle();
    SidebarRow* music = row("tree:H/Music");
    SidebarRow* pictures = row("tree:H/Pictures");
    ASSERT_TRUE(music && pictures);
    EXPECT_EQ(music->highlightLevel(), 0);
    EXPECT_EQ(pictures->chevronTurn(), 0);

    // Selecting one row and opening another: both start where they were and arrive.
    library.setFilter("H", "Music", std::nullopt);
    library.setExpanded({"H/", "H/Pictures"});
    // rebuild runs at once instead of waiting for events, so the levels can be read before the
    // animation advances.
    view->rebuild();
    EXPECT_LT(music->highlightLevel(), 1);
    EXPECT_LT(pictures->chevronTurn(), 1);
    // qWaitFor polls up to 5000 ms for both animations to reach 1.
    EXPECT_TRUE(QTest::qWaitFor([&] { return music->highlightLevel() == 1 && pictures->chevronTurn() == 1; }, 5000));

    // A row that appears shows its look at once; the row left eases out.
    library.setExpanded({"H/"});
    view->rebuild();
    ASSERT_FALSE(row("tree:H/Pictures/2024"));
    library.setFilter("H", "Pictures/2024", std::nullopt);
    library.setExpanded({"H/", "H/Pictures"});
    view->rebuild();
    ASSERT_TRUE(row("tree:H/Pictures/2024"));
    // A newly built row starts at its final highlight, 1, with no easing.
    EXPECT_EQ(row("tree:H/Pictures/2024")->highlightLevel(), 1);
    // Music, no longer selected, is still above 0 right after the rebuild and falls to 0 over
    // time.
    EXPECT_GT(music->highlightLevel(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return music->highlightLevel() == 0; }, 5000));

    // A switch covers the list with a picture of the old one that lets clicks through and goes.
    library.setWorkspaces({Workspace{.id = "everything", .name = "Everything", .symbol = "house"},
                           Workspace{.id = "W", .name = "Trips", .symbol = "airplane"}});
    library.setWorkspaceID("W");
    settle();
    // While the fade runs, fadingContent is non-null and ignores the mouse, so clicks reach the
    // new rows beneath it. It becomes null when the fade ends.
    ASSERT_TRUE(view->fadingContent());
    EXPECT_TRUE(view->fadingContent()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->fadingContent(); }, 5000));
}

TEST_F(SidebarViewTest, DevicesShowUnderTheirSectionAndEject)
{
    const Device card{.url = "/media/me/CARD", .name = "CARD", .capacity = 1'000, .available = 500};
    library.setDevices({card});
    settle();
    // A device row's key is "device:" plus the device's url.
    auto* row = qobject_cast<DeviceRow*>(view->entryWidget("device:/media/me/CARD"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(view->entryWidget("section:Devices"));
    row->ejectButton().click();
    // The eject finishes asynchronously, so the test polls the offline ejector's record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offline.ejector->ejected.isEmpty(); }, 5000));
    EXPECT_EQ(offline.ejector->ejected, QStringList{"/media/me/CARD"});
}

// A path too long for its line keeps its file name whole and shortens its folders; only a name too
// long on its own is shortened, in its middle.
TEST(ElidedPath, KeepsTheFileNameAndShortensTheFolders)
{
    const QFontMetrics metrics(QApplication::font());
    const QString folders = QStringLiteral("2026/Family_reunion_in_the_mountains/");
    const QString name = QStringLiteral("VID_portrait_360x640.mp4");
    const int nameWidth = metrics.horizontalAdvance(name);
    // Each case gives a path, an available width and the text the result must start and end with.
    const struct {
        QString path;
        int width;
        QString startsWith, endsWith;
    } cases[] = {
        {folders + name, 2000, folders + name, name},
        {folders + name, nameWidth + metrics.horizontalAdvance(QStringLiteral("2026/Fa…s/")), "2026", "/" + name},
        {folders + name, nameWidth / 2, "VID", ".mp4"},
        {name, nameWidth / 2, "VID", ".mp4"},
    };
    for (const auto& c : cases) {
        const QString shown = elidedPath(c.path, metrics, c.width);
        EXPECT_TRUE(shown.startsWith(c.startsWith) && shown.endsWith(c.endsWith)) << shown.toStdString();
        // Every result must also fit its width.
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
    }
}
