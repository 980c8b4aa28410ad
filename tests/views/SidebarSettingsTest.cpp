/*
 * Tests the sidebar settings page. Pure helpers name pins, reorder and remove them, and list the
 * photo groups, and the SidebarSettings widget runs against an OfflineLibrary. The fixture seeds
 * two workspaces and one source. The page writes each change (hidden sources, hidden groups, pin
 * order) into the library and rebuilds its rows when the library changes, so lookups first flush
 * pending events and deletions. Widgets are found by object names such as "up:<workspace id>",
 * "pin:<pin key>" or "source:<source id>".
 */
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/views/kit/ElidedLabel.h"
#include "Pellmar/views/settings/SidebarSettings.h"
#include "tests/library/OfflineLibrary.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

Source source(const QString& id, const QString& name)
{
    Source source;
    source.id = id;
    source.name = name;
    // Each source's root is a folder named after it under one home.
    source.rootPath = QStringLiteral("/home/me/") + name;
    return source;
}

FolderNode node(const QString& sourceID, const QString& path, const QString& name)
{
    FolderNode node;
    // Ids join the source and the path with '|', so "S|2024", the same form as the pin keys used
    // below.
    node.id = sourceID + u'|' + path;
    node.sourceID = sourceID;
    node.path = path;
    node.name = name;
    return node;
}

Workspace workspace(const QString& id, const QString& name)
{
    Workspace workspace;
    workspace.id = id;
    workspace.name = name;
    workspace.symbol = QStringLiteral("folder");
    workspace.tint = QStringLiteral("blue");
    return workspace;
}

TEST(SidebarSettingsRules, PinLabelNamesTheSourceOnlyWhenItDiffersFromTheFolder)
{
    const QList<Source> sources{source("S", "Pictures"), source("T", "")};
    const struct {
        std::optional<FolderNode> node;
        QString label;
    } cases[] = {
        {std::nullopt, QStringLiteral("S|Gone")},                     // no longer in any tree
        {node("S", "2024", "2024"), QStringLiteral("Pictures > 2024")},
        {node("S", "", "Pictures"), QStringLiteral("Pictures")},      // named like its source
        {node("T", "Trips", "Trips"), QStringLiteral("Trips")},       // a source without a name
        {node("X", "Misc", "Misc"), QStringLiteral("Misc")},          // a source that is gone
    };
    for (const auto& c : cases)
        EXPECT_EQ(pinLabel(QStringLiteral("S|Gone"), c.node, sources), c.label);
}

TEST(SidebarSettingsRules, PinsMoveUpAndAreRemovedByKey)
{
    const QStringList pins{"A", "B", "C", "B"};
    // Moving index 2 up swaps it with index 1: A B C B gives A C B B. Index 0 and the out-of-range
    // 4 leave the list as it is.
    EXPECT_EQ(pinsMovedUp(pins, 2), (QStringList{"A", "C", "B", "B"}));
    EXPECT_EQ(pinsMovedUp(pins, 0), pins);
    EXPECT_EQ(pinsMovedUp(pins, 4), pins);
    // Removing by key drops every copy of "B".
    EXPECT_EQ(pinsWithout(pins, "B"), (QStringList{"A", "C"}));
}

TEST(SidebarSettingsRules, EveryPhotosGroupIsListedInOrderAndOnUnlessHidden)
{
    // An unknown group id is ignored, and all seven groups are listed in fixed order.
    const QList<ShownRow> rows = smartGroupRows({QStringLiteral("raw"), QStringLiteral("nonsense")});
    QStringList titles;
    QStringList off;
    for (const ShownRow& row : rows) {
        titles.append(row.title);
        if (!row.shown)
            off.append(row.id);
    }
    EXPECT_EQ(titles, (QStringList{"Favorites", "Recents", "Images", "Videos", "RAW", "Screenshots", "Albums"}));
    EXPECT_EQ(off, QStringList{"raw"});
}

class SidebarSettingsTest : public ::testing::Test {
protected:
    SidebarSettingsTest()
    {
        library.setWorkspaces({workspace("everything", "Everything"), workspace("W2", "Work & Play")});
        library.setSources({source("S", "Pictures")});
    }

    template <typename T>
    T* find(SidebarSettings& page, const QString& name)
    {
        // The refresh, then the deletion of the rows it replaced.
        QCoreApplication::processEvents();
        // processEvents does not deliver deferred deletions, so without this call findChild could
        // return a row already replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.findChild<T*>(name);
    }

    OfflineLibrary offline;
    // offline is declared first, so it exists before this reference is bound to its library.
    Library& library = *offline.library;
    QList<Workspace> opened;
    // Records every workspace the page asks to edit and returns a bare dialog parented to the
    // page.
    WorkspaceSheetFactory sheets = [this](const Workspace& workspace, QWidget* parent) {
        opened.append(workspace);
        return new QDialog(parent);
    };
};

TEST_F(SidebarSettingsTest, FirstRowsCannotMoveUpAndNewWorkspaceOpensTheEditor)
{
    library.setPinned({QStringLiteral("S|A"), QStringLiteral("S|B")});
    SidebarSettings page(library, sheets);
    EXPECT_FALSE(find<QToolButton>(page, "up:everything")->isEnabled());
    EXPECT_TRUE(find<QToolButton>(page, "up:W2")->isEnabled());
    EXPECT_FALSE(find<QToolButton>(page, "pinUp:S|A")->isEnabled());
    EXPECT_TRUE(find<QToolButton>(page, "pinUp:S|B")->isEnabled());

    find<QPushButton>(page, "newWorkspace")->click();
    ASSERT_EQ(opened.size(), 1);
    // A new workspace gets an id distinct from both existing ones.
    EXPECT_FALSE(opened[0].id == "everything" || opened[0].id == "W2");
    ASSERT_EQ(page.editing(), opened[0]);
    // A second click while the editor is open opens nothing more.
    find<QPushButton>(page, "edit:W2")->click();
    EXPECT_EQ(opened.size(), 1);

    // The dialog is the page's child, and rejecting it ends the edit, which allows editing again.
    page.window()->findChild<QDialog*>()->reject();
    EXPECT_FALSE(page.editing());
    find<QPushButton>(page, "edit:W2")->click();
    EXPECT_EQ(opened.value(1), library.workspaces()[1]);
}

TEST_F(SidebarSettingsTest, WithoutAnEditorTheWorkspaceButtonsAreOff)
{
    // A null factory leaves the page no way to edit, so both workspace buttons are disabled.
    SidebarSettings page(library, nullptr);
    EXPECT_FALSE(find<QPushButton>(page, "newWorkspace")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(page, "edit:W2")->isEnabled());
}

TEST_F(SidebarSettingsTest, SwitchesHideSourcesAndGroupsAndStayListed)
{
    SidebarSettings page(library, sheets);
    QCheckBox* pictures = find<QCheckBox>(page, "source:S");
    ASSERT_TRUE(pictures->isChecked());
    pictures->click();
    EXPECT_EQ(library.hiddenSources(), QStringList{"S"});
    // The hidden list is also stored in the library's defaults.
    EXPECT_EQ(library.defaults().stringList(QStringLiteral("hiddenSources")), QStringList{"S"});
    // The only source, hidden, keeps its switch, off.
    EXPECT_EQ(find<QCheckBox>(page, "source:S"), pictures);
    EXPECT_FALSE(pictures->isChecked());

    find<QCheckBox>(page, "smart:raw")->click();
    EXPECT_EQ(library.hiddenSmart(), QStringList{"raw"});
    // A change made in the library, not on the page, still reaches the switch.
    library.setSmartHidden(SmartFilter::raw, false);
    EXPECT_TRUE(find<QCheckBox>(page, "smart:raw")->isChecked());
}

TEST_F(SidebarSettingsTest, PinsShowTheHintWhenEmptyAndChangeAtOnce)
{
    SidebarSettings page(library, sheets);
    EXPECT_TRUE(find<QLabel>(page, "pinHint"));

    // Trees and pins change after the page exists, and the page follows without being rebuilt.
    library.setTrees({node("S", "", "Pictures")});
    library.setPinned({QStringLiteral("S|"), QStringLiteral("S|Gone")});
    EXPECT_FALSE(find<QLabel>(page, "pinHint"));
    EXPECT_EQ(find<ElidedLabel>(page, "pin:S|")->fullText(), QStringLiteral("Pictures"));
    // An unresolvable pin is labelled with its raw key.
    EXPECT_EQ(find<ElidedLabel>(page, "pin:S|Gone")->fullText(), QStringLiteral("S|Gone"));

    find<QToolButton>(page, "pinUp:S|Gone")->click();
    EXPECT_EQ(library.pinned(), (QStringList{"S|Gone", "S|"}));
    find<QToolButton>(page, "unpin:S|Gone")->click();
    EXPECT_EQ(library.pinned(), QStringList{"S|"});
    // Waits up to five seconds for every one-shot task to finish, so none still runs as the
    // fixture is torn down.
    EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::oneShotRunning() == 0; }, 5000));
}

// A workspace named at length is shortened in its row, as pins are: the row's buttons stay on the
// page, and Tab goes on from them to the pins' buttons.
TEST_F(SidebarSettingsTest, ALongWorkspaceNameIsShortenedAndTabReachesEveryButton)
{
    const QString longName = QStringLiteral("Photographs and videos of the whole family, 1998 to 2026, scanned and sorted");
    library.setWorkspaces({workspace("everything", "Everything"), workspace("W2", longName)});
    library.setTrees({node("S", "", "Pictures")});
    library.setPinned({QStringLiteral("S|")});
    SidebarSettings page(library, sheets);
    // The page is shown and activated, since eliding and Tab focus need a real, active window.
    page.resize(460, 560);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* name = find<ElidedLabel>(page, "workspace:W2");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->fullText(), longName);
    EXPECT_NE(name->text(), longName);
    for (const QString& button : {QStringLiteral("edit:W2"), QStringLiteral("up:W2"), QStringLiteral("unpin:S|")}) {
        const QWidget* widget = find<QWidget>(page, button);
        ASSERT_TRUE(widget) << button.toStdString();
        // Each button's rectangle, mapped into the viewport, must lie wholly inside it.
        const QRect onPage(widget->mapTo(page.viewport(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(page.viewport()->rect().contains(onPage)) << button.toStdString();
    }

    find<QWidget>(page, "edit:W2")->setFocus(Qt::TabFocusReason);
    QStringList reached;
    // At most twelve presses of Tab, stopping once the unpin button is reached.
    for (int i = 0; i < 12 && !reached.contains("unpin:S|"); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString());
    }
    EXPECT_TRUE(reached.contains("unpin:S|")) << reached.join(u' ').toStdString();
}

// The flat buttons show where the keyboard is, as the others do: a ring along their edge.
TEST_F(SidebarSettingsTest, TheFlatButtonsWearARingWhileTheyHaveTheKeyboard)
{
    SidebarSettings page(library, sheets);
    page.resize(460, 560);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    for (const QString& name : {QStringLiteral("edit:W2"), QStringLiteral("newWorkspace")}) {
        auto* button = find<QPushButton>(page, name);
        ASSERT_TRUE(button) << name.toStdString();
        EXPECT_TRUE(button->isFlat()) << name.toStdString();
        const auto ringShown = [&] {
            const QImage picture = button->grab().toImage();
            // The ring is detected by the pixel at mid-width on the second row matching the
            // palette's Highlight color.
            return picture.pixelColor(picture.width() / 2, 1) == button->palette().color(QPalette::Highlight);
        };
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus()) << name.toStdString();
        EXPECT_TRUE(ringShown()) << name.toStdString();
        button->clearFocus();
        EXPECT_FALSE(ringShown()) << name.toStdString();
    }
}

} // namespace
