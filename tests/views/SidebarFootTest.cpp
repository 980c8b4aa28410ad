/*
 * Tests the sidebar's foot. Pure rules decide the workspace menus, tint colours, a device's used
 * space and selection, how many workspace buttons fit, and which of them stay visible. Widget
 * tests use the switcher and device rows built on those rules over an offline library: they set
 * library state, call settle so queued updates run, then inspect buttons, menus and labels.
 * Helpers build workspaces and devices with fixed fields, and actionTexts turns a menu into texts
 * with "-" for separators so that menu layouts compare as lists.
 */
#include "Pellmar/views/kit/WorkspaceColor.h"
#include "Pellmar/views/sidebar/DeviceRow.h"
#include "Pellmar/views/sidebar/DeviceRowRules.h"
#include "Pellmar/views/sidebar/SwitcherRules.h"
#include "Pellmar/views/sidebar/WorkspaceSwitcher.h"
#include "tests/library/OfflineLibrary.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Every workspace gets the camera symbol; only the id, the name and the tint vary, and the tint is
// blue unless one is given.
Workspace workspace(const QString& id, const QString& name, const QString& tint = QStringLiteral("blue"))
{
    Workspace w;
    w.id = id;
    w.name = name;
    w.symbol = QStringLiteral("camera");
    w.tint = tint;
    return w;
}

// Every device shares the DISK url and name, so a test that needs a second device changes its url.
Device device(qint64 capacity, qint64 available)
{
    Device d;
    d.url = QStringLiteral("/media/me/DISK");
    d.name = QStringLiteral("DISK");
    d.capacity = capacity;
    d.available = available;
    return d;
}

QStringList actionTexts(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

} // namespace

TEST(SwitcherRules, EverythingCannotBeDeletedAndOnlyAnotherWorkspaceSwitches)
{
    // Everything's menu has two entries with Duplicate second; an ordinary workspace adds a third,
    // Delete…, the entry that Everything never gets.
    QList<WorkspaceMenuEntry> entries = workspaceMenu(workspace("everything", "Everything"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].command, WorkspaceCommand::duplicate);

    entries = workspaceMenu(workspace("W1", "Work"));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[2], (WorkspaceMenuEntry{"Delete…", WorkspaceCommand::remove, true}));

    // A click switches only when the clicked workspace differs from the current one.
    EXPECT_FALSE(clickSwitches("W1", "W1"));
    EXPECT_TRUE(clickSwitches("W1", "everything"));

    // Buttons keep the list's order, and only the one whose id matches the current id is marked
    // current.
    const auto buttons = workspaceButtons({workspace("everything", "Everything"), workspace("W1", "Work")}, "W1");
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_FALSE(buttons[0].current);
    EXPECT_TRUE(buttons[1].current);
}

TEST(SwitcherRules, UnknownTintsTakeTheAccentColour)
{
    QPalette palette;
    // Highlight is set to a distinct value so that the fallback can be told apart from the fixed
    // tint colours.
    palette.setColor(QPalette::Highlight, QColor(0x123456));
    EXPECT_EQ(workspaceColor("green", palette), QColor(0x28cd41));
    EXPECT_EQ(workspaceColor("gray", palette), QColor(0x8e8e93));
    // An empty, unknown or differently cased tint falls back to the palette's Highlight.
    for (const char* tint : {"", "teal", "Blue"})
        EXPECT_EQ(workspaceColor(tint, palette), QColor(0x123456)) << tint;
}

TEST(DeviceRowRules, UsedSpaceAndSelection)
{
    // Used space is capacity less available, floored at zero: 64 GB less 16 GB gives 48 GB, and
    // equal sizes give Zero KB.
    const struct {
        qint64 capacity, available;
        const char* used;
    } cases[] = {
        {64'000'000'000, 64'000'000'000, "Zero KB"},
        {64'000'000'000, 16'000'000'000, "48 GB"},
        {1'000, 5'000, "Zero KB"},   // more free than the size: never below zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceRowLook(device(c.capacity, c.available), std::nullopt).usedText, QLatin1String(c.used));

    // A row is selected only when the selected id is this device's url; another url, or none,
    // leaves it unselected.
    const Device disk = device(0, 0);
    EXPECT_TRUE(deviceRowLook(disk, QStringLiteral("/media/me/DISK")).selected);
    EXPECT_FALSE(deviceRowLook(disk, QStringLiteral("/media/me/CARD")).selected);
    EXPECT_FALSE(deviceRowLook(disk, std::nullopt).selected);
}

namespace {

class SidebarFootTest : public ::testing::Test {
protected:
    // Processing pending events lets the switcher and the rows apply library changes made just
    // before.
    void settle() { QCoreApplication::processEvents(); }

    OfflineLibrary offline;
    Library& library = *offline.library;
};

} // namespace

TEST_F(SidebarFootTest, SwitcherButtonsFollowTheWorkspacesAndTheirMenusAct)
{
    // The name carries markup and an ampersand, and the tint is unknown: the accessible name keeps
    // the text as written while the tooltip escapes it, so the name never renders as rich text.
    const Workspace work = workspace("W1", "<b>Work</b> & Play", "nonsense");
    library.setWorkspaces({workspace("everything", "Everything"), work});
    library.setWorkspaceID(QStringLiteral("everything"));
    WorkspaceSwitcher switcher(library);
    settle();
    QAbstractButton* button = switcher.button("W1");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->accessibleName(), "<b>Work</b> & Play");
    EXPECT_TRUE(button->toolTip().contains("&lt;b&gt;Work&lt;/b&gt;")) << button->toolTip().toStdString();

    QMenu* menu = switcher.popupMenu("everything", QPoint());
    ASSERT_TRUE(menu);
    EXPECT_EQ(actionTexts(*menu), QStringList({"Edit…", "Duplicate"}));
    menu->close();
    menu = switcher.popupMenu("W1", QPoint());
    EXPECT_EQ(actionTexts(*menu), QStringList({"Edit…", "Duplicate", "-", "Delete…"}));
    menu->actions().last()->trigger();
    EXPECT_EQ(library.deletingWorkspace(), work);
    EXPECT_EQ(library.workspaces().size(), 2);   // deleting waits for the confirmation
    menu->close();

    // A new list keeps the buttons of the workspaces still in it.
    library.setWorkspaces({workspace("everything", "Everything"), work, workspace("W2", "Trips")});
    settle();
    // Pointer equality shows that the existing W1 button is reused and not rebuilt.
    EXPECT_EQ(switcher.button("W1"), button);
    EXPECT_TRUE(switcher.button("W2"));
}

TEST(SwitcherRules, ButtonsThatDoNotFitGoToTheOverflowMenu)
{
    const SwitcherMetrics metrics;   // 26 wide, 6 apart, 12 in from each end
    // When every workspace fits there is no more button: count + 1 circles and count gaps.
    // Otherwise n + 2 circles and n + 1 gaps; for 40 in 600, sixteen take 24 + 18 × 26 + 17 × 6 =
    // 594 and seventeen take 626.
    const struct {
        int count, width, shown;
    } cases[] = {
        {0, 260, 0},
        {3, 260, 3},
        {6, 248, 6},    // six and plus: 24 + 7 × 26 + 6 × 6 = 242
        {7, 248, 5},    // seven and plus: 274; six, more and plus: 274 too, so five
        {12, 260, 5},
        {12, 600, 12},
        {40, 600, 16},
        {5, 40, 0},     // not even one beside more and plus
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownWorkspaceButtons(c.count, c.width, metrics), c.shown) << c.count << " in " << c.width;
}

// Twelve workspaces in a sidebar's width: no two buttons overlap, every workspace is a button or in
// the overflow menu, and a button answers only inside the circle it draws.
TEST_F(SidebarFootTest, ManyWorkspacesNeverOverlap)
{
    QList<Workspace> twelve;
    QStringList ids;
    for (int i = 1; i <= 12; ++i) {
        twelve.append(workspace(QStringLiteral("W%1").arg(i), QStringLiteral("Space %1").arg(i)));
        ids.append(twelve.last().id);
    }
    library.setWorkspaces(twelve);
    library.setWorkspaceID(QStringLiteral("W1"));
    WorkspaceSwitcher switcher(library);
    switcher.resize(260, 50);
    switcher.show();
    settle();

    // Visible buttons are collected in list order, so the shown ids followed by the overflow must
    // give back the full list, with nothing dropped, doubled or reordered.
    QList<QWidget*> shown;
    QStringList listed;
    for (const QString& id : ids) {
        if (switcher.button(id)->isVisible()) {
            shown.append(switcher.button(id));
            listed.append(id);
        }
    }
    shown << &switcher.moreButton() << &switcher.newButton();
    // Every shown widget, more and plus included, must lie inside the switcher, and the pairwise
    // loop checks that it overlaps no other.
    for (QWidget* widget : shown) {
        EXPECT_TRUE(switcher.rect().contains(widget->geometry())) << widget->objectName().toStdString();
        for (QWidget* other : shown)
            EXPECT_TRUE(widget == other || !widget->geometry().intersects(other->geometry()))
                << widget->objectName().toStdString() << " over " << other->objectName().toStdString();
    }
    EXPECT_EQ(listed + switcher.overflow(), ids);
    ASSERT_FALSE(switcher.overflow().isEmpty());

    // Each workspace of the overflow menu keeps its menu, and switching to one gives it a button
    // in the place of the last shown, so that the current workspace always shows.
    QMenu* menu = switcher.popupOverflowMenu(QPoint());
    // There is one action per overflowed workspace, each opening a submenu named after it that
    // starts with Switch before the usual entries.
    ASSERT_EQ(menu->actions().size(), switcher.overflow().size());
    QMenu* last = menu->actions().last()->menu();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->title(), "Space 12");
    EXPECT_EQ(actionTexts(*last), QStringList({"Switch to This Workspace", "-", "Edit…", "Duplicate", "-", "Delete…"}));
    // Delete… in the submenu only records the workspace for deletion, so W12 is still there for
    // the Switch action that follows.
    last->actions().last()->trigger();
    EXPECT_EQ(library.deletingWorkspace(), twelve.last());
    last->actions().first()->trigger();
    EXPECT_EQ(library.workspaceID(), "W12");
    menu->close();
    settle();
    // W12 takes the place of the last shown button, which moves to the overflow, so the number
    // shown stays the same and W1 keeps the first place.
    EXPECT_TRUE(switcher.button("W12")->isVisible());
    EXPECT_FALSE(switcher.overflow().contains("W12"));
    EXPECT_EQ(switcher.overflow().size(), 12 - listed.size());
    EXPECT_TRUE(switcher.button("W1")->isVisible());
    for (QWidget* widget : {static_cast<QWidget*>(switcher.button("W12")), static_cast<QWidget*>(&switcher.moreButton())})
        EXPECT_TRUE(switcher.rect().contains(widget->geometry()));
    // W12's button ends left of the more button, keeping the order of the row.
    EXPECT_LT(switcher.button("W12")->geometry().right(), switcher.moreButton().geometry().left());

    // The corner of a button's square lies outside its circle: no menu there.
    QAbstractButton* first = switcher.button("W1");
    // The spy counts context-menu requests: a press at (1, 1), in the square's corner, is ignored
    // and one at the centre is accepted, which makes exactly one.
    QSignalSpy menus(first, &QWidget::customContextMenuRequested);
    QContextMenuEvent corner(QContextMenuEvent::Mouse, QPoint(1, 1), first->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(first, &corner);
    QContextMenuEvent middle(QContextMenuEvent::Mouse, first->rect().center(), first->mapToGlobal(first->rect().center()));
    QCoreApplication::sendEvent(first, &middle);
    EXPECT_EQ(menus.size(), 1);

    // Wide enough for all: no overflow.
    switcher.resize(600, 50);
    settle();
    EXPECT_TRUE(switcher.overflow().isEmpty());
    EXPECT_FALSE(switcher.moreButton().isVisible());
}

TEST(SwitcherRules, TheCurrentWorkspaceKeepsItsButton)
{
    // visible lists each workspace's button. A current index among the first shown changes
    // nothing; one past them replaces the last shown; -1 or no room at all leaves the plain
    // prefix.
    const struct {
        int count, shown, current;
        QList<bool> visible;
    } cases[] = {
        {3, 3, 2, {true, true, true}},
        {5, 2, 0, {true, true, false, false, false}},
        {5, 2, 1, {true, true, false, false, false}},
        {5, 2, 4, {true, false, false, false, true}},   // in the place of the last shown
        {5, 2, -1, {true, true, false, false, false}},
        {5, 0, 3, {false, false, false, false, false}}, // no button fits: the overflow marks it
    };
    for (const auto& c : cases)
        EXPECT_EQ(workspaceButtonsShown(c.count, c.shown, c.current), c.visible) << c.count << " " << c.shown << " " << c.current;

    const Workspace trips = workspace("W1", "Trips");
    // The overflow menu for the current workspace is its usual menu; for any other workspace it
    // starts with Switch to.
    EXPECT_EQ(overflowWorkspaceMenu(trips, true), workspaceMenu(trips));
    EXPECT_EQ(overflowWorkspaceMenu(trips, false).first().command, WorkspaceCommand::switchTo);
}

TEST_F(SidebarFootTest, PlusOpensTheEditorOnAnUnsavedWorkspace)
{
    library.setWorkspaces({workspace("everything", "Everything")});
    library.setWorkspaceID(QStringLiteral("everything"));
    WorkspaceSwitcher switcher(library);
    // Plus opens the editor on a new workspace with an empty name without adding it to the
    // library's list.
    switcher.newButton().click();
    ASSERT_TRUE(library.editingWorkspace());
    EXPECT_EQ(library.editingWorkspace()->name, "");
    EXPECT_EQ(library.workspaces().size(), 1);
}

TEST_F(SidebarFootTest, HoverSwapsTheUsedSizeAndEject)
{
    // 2 GB less 0.5 GB free leaves 1.5 GB used, shown while the pointer is outside the row.
    const Device disk = device(2'000'000'000, 500'000'000);
    DeviceRow row(library, disk);
    row.resize(240, DeviceRow::rowHeight);
    row.show();
    EXPECT_EQ(row.usedLabel().text(), "1.5 GB");
    EXPECT_TRUE(row.usedLabel().isVisible());
    EXPECT_FALSE(row.ejectButton().isVisible());

    // Enter and leave events are sent directly, so the swap of label and eject button is tested
    // without moving a real pointer.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&row, &enter);
    EXPECT_FALSE(row.usedLabel().isVisible());
    EXPECT_TRUE(row.ejectButton().isVisible());
    QList<Device> ejected;
    // The eject button emits ejectRequested with the row's own device.
    QObject::connect(&row, &DeviceRow::ejectRequested, [&](const Device& d) { ejected << d; });
    row.ejectButton().click();
    EXPECT_EQ(ejected, QList<Device>{disk});

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&row, &leave);
    EXPECT_TRUE(row.usedLabel().isVisible());
    EXPECT_FALSE(row.ejectButton().isVisible());
}

TEST_F(SidebarFootTest, DeviceRowClickSelectsTheDeviceAndHighlightsOnlyItsRow)
{
    const Device disk = device(0, 0);
    Device card = device(0, 0);
    card.url = QStringLiteral("/media/me/CARD");
    library.setDevices({disk, card});
    // Both rows watch the same library: a click on one selects its device, and the other row
    // follows the library's selection, so only one is highlighted.
    DeviceRow diskRow(library, disk);
    DeviceRow cardRow(library, card);
    diskRow.show();
    QTest::mouseClick(&diskRow, Qt::LeftButton);
    settle();
    EXPECT_EQ(library.selectedDevice(), disk.id());
    EXPECT_TRUE(diskRow.isSelected());
    EXPECT_FALSE(cardRow.isSelected());

    // The card row's menu offers indexing and eject; Index This Drive emits indexRequested with
    // that row's device, not the selected disk.
    QMenu* menu = cardRow.popupMenu(QPoint());
    EXPECT_EQ(actionTexts(*menu), QStringList({"Index This Drive", "-", "Eject"}));
    QList<Device> indexed;
    QObject::connect(&cardRow, &DeviceRow::indexRequested, [&](const Device& d) { indexed << d; });
    menu->actions().first()->trigger();
    EXPECT_EQ(indexed, QList<Device>{card});
    menu->close();
}
