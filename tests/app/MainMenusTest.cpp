/*
 * Checks the main window's menus: which edit commands are on for the widget that has the keyboard,
 * where those commands act, the workspace menu built from the library's list, and the open-folder
 * and check-for-updates actions. The pure helpers, EditCommands::states and
 * MainMenus::workspaceEntries, are checked with tables. The fixture opens a real MainWindow
 * through an Application over an OfflineLibrary and a FakeUpdater, whose state each test sets
 * directly. Tests then trigger actions found by object name or send key events, and wait on the
 * event loop with qWaitFor because the menus update after the library changes. The last tests move
 * the keyboard while widgets and windows are being destroyed.
 */
#include "Pellmar/app/Application.h"
#include "Pellmar/app/EditCommands.h"
#include "Pellmar/app/MainMenus.h"
#include "Pellmar/app/MainWindow.h"
#include "Pellmar/views/details/LocationPanel.h"
#include "Pellmar/views/frame/AlertDialog.h"
#include "Pellmar/views/frame/DialogPresenter.h"
#include "Pellmar/views/frame/FileDialogFolderChooser.h"
#include "Pellmar/views/frame/RootView.h"
#include "Pellmar/views/grid/GridView.h"
#include "tests/app/FakeUpdater.h"
#include "tests/library/OfflineLibrary.h"

#include "Pellmar/library/frame/Tasks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The id is "W" plus the number and the position is the number, so workspace(3, ...) has id "W3".
Workspace workspace(int number, const QString& name)
{
    Workspace workspace;
    workspace.id = QStringLiteral("W%1").arg(number);
    workspace.name = name;
    workspace.position = number;
    return workspace;
}

// Numbering starts at 1, so the ids run W1 to Wcount and the names run "Space 1" onward.
QList<Workspace> workspaces(int count)
{
    QList<Workspace> list;
    for (int i = 1; i <= count; ++i)
        list.append(workspace(i, QStringLiteral("Space %1").arg(i)));
    return list;
}

// The id also names the file, so item("A") is A.jpg.
Item item(const QString& id)
{
    Item item;
    item.id = id;
    item.filename = id + QStringLiteral(".jpg");
    return item;
}

// A shown, active main window over a Library whose state each test sets by hand.
class MainMenusTest : public ::testing::Test {
protected:
    // Waits for the window to become active, since the tests read focusWidget and send shortcuts
    // that only the active window receives.
    void SetUp() override
    {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Looks the action up by object name anywhere under the window, and prints the name if it is
    // missing.
    QAction& action(const char* name) const
    {
        auto* found = window->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // The workspace menu's actions are read again on every call, because the menu rebuilds them
    // when the list changes.
    QList<QAction*> workspaceItems() const
    {
        return window->findChild<QMenu*>(QStringLiteral("workspaceMenu"))->actions();
    }

    // Declaration order matters: the library reference needs offline built, and the application
    // needs the library and updater before openWindow runs.
    OfflineLibrary offline;
    Library& library = *offline.library;
    FakeUpdater updater;
    Application application{library, updater};
    MainWindow* window = application.openWindow();
};

} // namespace

TEST(EditCommandStates, FollowTheTextFieldOrTheGridElseAreAllOff)
{
    using States = EditCommands::States;
    // A grid target has no text field, only the three grid flags.
    const auto grid = [](bool selection, bool paste, bool items) {
        GridCommands commands;
        commands.hasSelection = selection;
        commands.canPaste = paste;
        commands.hasItems = items;
        return EditCommands::Target{nullptr, commands};
    };
    QLineEdit field;
    QLineEdit readOnly;
    readOnly.setReadOnly(true);
    // As the cases read them, the five flags follow the menu order cut, copy, paste, delete,
    // select all. An empty target turns all five off. A read-only field allows only copy and
    // select all. The grid never allows cut; copy and delete follow hasSelection, paste follows
    // canPaste, and select all follows hasItems.
    const struct {
        EditCommands::Target target;
        States expected;
    } cases[] = {
        {{}, States{false, false, false, false, false}},
        {{&field, std::nullopt}, States{true, true, true, true, true}},
        {{&readOnly, std::nullopt}, States{false, true, false, false, true}},
        {grid(false, false, false), States{false, false, false, false, false}},
        {grid(false, false, true), States{false, false, false, false, true}},
        {grid(true, false, true), States{false, true, false, true, true}},
        {grid(true, true, true), States{false, true, true, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditCommands::states(c.target), c.expected);
}

TEST(WorkspaceMenuEntries, TheFirstNineOnCtrlDigitsWithAmpersandsShown)
{
    // No workspaces give no entries.
    EXPECT_TRUE(MainMenus::workspaceEntries({}).isEmpty());

    // The ampersand is doubled so the menu shows it literally instead of taking it as a mnemonic.
    const QList<MainMenus::WorkspaceEntry> one = MainMenus::workspaceEntries({workspace(1, "Trips & Travel")});
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0], (MainMenus::WorkspaceEntry{"Trips && Travel", QKeySequence(Qt::CTRL | Qt::Key_1), "W1"}));

    // Of twelve workspaces only the first nine get an entry, so the last entry is W9 on Ctrl+9.
    const QList<MainMenus::WorkspaceEntry> twelve = MainMenus::workspaceEntries(workspaces(12));
    ASSERT_EQ(twelve.size(), 9);
    EXPECT_EQ(twelve.last().id, "W9");
    EXPECT_EQ(twelve.last().shortcut, QKeySequence(QStringLiteral("Ctrl+9")));
}

TEST_F(MainMenusTest, WorkspaceMenuFollowsTheListAsItChanges)
{
    // The menu rebuilds after the library reports the change, hence the wait for nine entries.
    library.setWorkspaces(workspaces(12));
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspaceItems().size() == 9; }, 5000));
    EXPECT_EQ(workspaceItems()[8]->shortcut(), QKeySequence(QStringLiteral("Ctrl+9")));
    // Index 2 is the third entry, W3, which becomes the current workspace.
    workspaceItems()[2]->trigger();
    EXPECT_EQ(library.workspaceID(), "W3");

    // After renaming W1 and swapping the first two, the list reads W2 "Space 2", then W1 "Family".
    // Entries and shortcuts follow the list order, not the position field, which still says 1 for
    // W1, so Family gets Ctrl+2.
    QList<Workspace> renamed = library.workspaces();
    renamed[0].name = QStringLiteral("Family");
    renamed.swapItemsAt(0, 1);
    library.setWorkspaces(renamed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspaceItems()[1]->text() == "Family"; }, 5000));
    EXPECT_EQ(workspaceItems()[1]->shortcut(), QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_EQ(workspaceItems()[0]->text(), "Space 2");
}

TEST_F(MainMenusTest, WithTheGridFocusedAndNothingSelectedCopyCutAndDeleteAreOff)
{
    library.setItems({item("A"), item("B")});
    // processEvents lets the menu states follow the focus change before they are read.
    window->root().setFocusField(RootView::Field::grid);
    QCoreApplication::processEvents();

    EXPECT_FALSE(action("cut").isEnabled());
    EXPECT_FALSE(action("copy").isEnabled());
    EXPECT_FALSE(action("delete").isEnabled());
    EXPECT_TRUE(action("selectAll").isEnabled());

    // Selecting A turns copy and delete on, while cut stays off for the grid even with a
    // selection.
    library.setSelectedIDs({QStringLiteral("A")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return action("copy").isEnabled(); }, 5000));
    EXPECT_TRUE(action("delete").isEnabled());
    EXPECT_FALSE(action("cut").isEnabled());
}

TEST_F(MainMenusTest, InTheSearchFieldTheEditCommandsEditItsText)
{
    QLineEdit& search = window->root().searchField();
    window->root().setFocusField(RootView::Field::search);
    // The text is typed and then deselected; in a writable field all five commands stay on even
    // with nothing selected.
    QTest::keyClicks(&search, QStringLiteral("beach"));
    search.deselect();
    for (const char* name : {"cut", "copy", "paste", "delete", "selectAll"})
        EXPECT_TRUE(action(name).isEnabled()) << name;

    // The shortcut reaches the field, not the menu, and so does the menu item.
    QTest::keyClick(&search, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(search.selectedText(), "beach");
    search.deselect();
    action("selectAll").trigger();
    EXPECT_EQ(search.selectedText(), "beach");
    // Select All left the whole text selected, so Delete empties the field.
    action("delete").trigger();
    EXPECT_EQ(search.text(), "");
}

// Every edit command, by its shortcut and from the menu, with the keyboard on each kind of widget.
// A button, the menu bar and the sidebar pass the commands to the grid; none of them hands a
// command back as a key press, which came back to the menu's own shortcut until the stack ran out.
TEST_F(MainMenusTest, EditCommandsActOnceWhereverTheKeyboardIs)
{
    // For every place except the search field, the commands go to the grid. The selection then
    // ends as both items after Select All, the field keeps "beach", and the clipboard's text stays
    // empty. In the search field the sequence is: Ctrl+C copies "beach", Ctrl+X empties the field,
    // Ctrl+V restores it, Ctrl+A selects it. The menu's Copy, Cut, Paste and Select All repeat
    // this, and Delete leaves "".
    QLineEdit& search = window->root().searchField();
    const QSet<QString> all{QStringLiteral("A"), QStringLiteral("B")};
    const struct {
        const char* place;
        QWidget* widget;
        QString text;          // the search field's text after the commands
        std::optional<QSet<QString>> selected;  // the grid's selection after them
        QString clipboard;
    } places[] = {
        {"button", window->findChild<QWidget*>(QStringLiteral("kindMenu")), "beach", all, ""},
        {"menu bar", window->menuBar(), "beach", all, ""},
        {"grid", &window->root().grid(), "beach", all, ""},
        {"sidebar", window->findChild<QWidget*>(QStringLiteral("sidebar")), "beach", all, ""},
        // Last: its edits start a search that replaces the items.
        {"search field", &search, "", std::nullopt, "beach"},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.place);
        ASSERT_NE(p.widget, nullptr);
        // Each round resets items, selection, clipboard and search text, so no round sees an
        // earlier one's results.
        library.setItems({item("A"), item("B")});
        library.setSelectedIDs({QStringLiteral("A")});
        QGuiApplication::clipboard()->clear();
        search.setText(QStringLiteral("beach"));
        p.widget->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == p.widget; }, 5000));
        // The field's text is selected in every round, so a command that wrongly reached the field
        // would change its text, which p.text checks.
        search.selectAll();

        // Only the search field yields a field target; every other place yields grid commands.
        const EditCommands::Target target = EditCommands::target(window, QApplication::focusWidget());
        EXPECT_EQ(target.field == &search, p.widget == &search);
        EXPECT_EQ(target.grid.has_value(), p.widget != &search);

        for (const Qt::Key key : {Qt::Key_C, Qt::Key_X, Qt::Key_V, Qt::Key_A})
            QTest::keyClick(p.widget, key, Qt::ControlModifier);
        for (const char* name : {"copy", "cut", "paste", "selectAll", "delete"})
            action(name).trigger();

        EXPECT_EQ(search.text(), p.text);
        // The search field's round leaves the selection unchecked.
        if (p.selected)
            EXPECT_EQ(library.selectedIDs(), *p.selected);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), p.clipboard);
    }
}

// Alt+E opens the Edit menu from the keyboard: the menu bar takes the keyboard while the menu
// shows, and the commands are still those of the search field that had it, not the grid's.
TEST_F(MainMenusTest, TheEditMenuOpenedFromTheKeyboardActsOnTheSearchField)
{
    library.setItems({item("A"), item("B")});   // nothing selected: the grid offers no Copy
    QLineEdit& search = window->root().searchField();
    window->root().setFocusField(RootView::Field::search);
    QGuiApplication::clipboard()->setText(QStringLiteral("beach"));

    // Alt+E goes to the field; the menu pops up later, hence the wait for a popup.
    QTest::keyClick(&search, Qt::Key_E, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->actions().contains(&action("cut")));
    // The menu bar holds the keyboard while the menu shows, yet all five commands stay enabled as
    // the field's, though the grid with nothing selected would turn copy off.
    EXPECT_EQ(QApplication::focusWidget(), window->menuBar());
    for (const char* name : {"cut", "copy", "paste", "delete", "selectAll"})
        EXPECT_TRUE(action(name).isEnabled()) << name;

    // Down twice from Cut is Paste, which Return takes into the field.
    EXPECT_EQ(menu->activeAction(), &action("cut"));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->activeAction(), &action("paste"));
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(search.text(), "beach");
    // Focus returns to the field only after the menu closes, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return search.hasFocus(); }, 5000));
}

// The Edit menu opened from the keyboard twice in a row, a command chosen in between: each time
// its states and its commands are those of the search field that has the keyboard.
TEST_F(MainMenusTest, TheEditMenuOpenedAgainFromTheKeyboardStillActsOnTheSearchField)
{
    library.setItems({item("A"), item("B")});   // nothing selected: the grid offers no Copy
    QLineEdit& search = window->root().searchField();
    window->root().setFocusField(RootView::Field::search);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search.hasFocus(); }, 5000));
    search.setText(QStringLiteral("beach"));
    search.deselect();

    // The key goes to the window's QWindow, not a widget, so the menu bar handles Alt+E as it does
    // for a real key press.
    const auto openEditMenu = [&]() -> QMenu* {
        QTest::keyClick(window->windowHandle(), Qt::Key_E, Qt::AltModifier);
        if (!QTest::qWaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 5000))
            return nullptr;
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    // Select All is the fifth item: four times down from Cut.
    const auto chooseSelectAll = [&](QMenu* menu) {
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(menu->windowHandle(), Qt::Key_Down);
        EXPECT_EQ(menu->activeAction(), &action("selectAll"));
        QTest::keyClick(menu->windowHandle(), Qt::Key_Return);
    };
    // The second round opens the menu after a command was already chosen from it once.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Clearing the selection first lets the check on selectedText show that Select All reached
        // the field.
        search.deselect();
        QMenu* menu = openEditMenu();
        ASSERT_NE(menu, nullptr);
        for (const char* name : {"cut", "copy", "paste", "delete", "selectAll"})
            EXPECT_TRUE(action(name).isEnabled()) << name;
        chooseSelectAll(menu);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr && search.hasFocus(); }, 5000));
        EXPECT_EQ(search.selectedText(), "beach");
        // The grid's selection stays empty, so Select All went to the field and not to the grid.
        EXPECT_TRUE(library.selectedIDs().isEmpty());
    }
}

TEST_F(MainMenusTest, CtrlShiftOAsksForAFolderAndIndexesIt)
{
    // The index schema is migrated first, waiting for the job, so the chosen folder can be saved
    // as a source.
    waitFor(library.index().run([](Index& index) { index.migrate(); }));
    const QString folder = offline.dir.filePath(QStringLiteral("Trip"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The fake chooser answers with this folder and counts its requests.
    offline.folderChooser->answer = folder;

    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(offline.folderChooser->requests, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.sources().size() == 1; }, 5000));
    EXPECT_EQ(library.sources().first().rootPath, folder);
    // Waits for the one-shot jobs that the added folder starts, so none still runs when the test
    // ends.
    EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::oneShotRunning() == 0; }, 5000));
}

TEST_F(MainMenusTest, CheckForUpdatesFollowsTheUpdater)
{
    // The action's enabled state follows setCanCheck both ways, starting off, and triggering it
    // calls check once.
    QAction& check = action("checkForUpdates");
    EXPECT_FALSE(check.isEnabled());
    updater.setCanCheck(true);
    EXPECT_TRUE(check.isEnabled());
    check.trigger();
    EXPECT_EQ(updater.checks, 1);
    updater.setCanCheck(false);
    EXPECT_FALSE(check.isEnabled());
}

// The keyboard moves as the widget that has it is destroyed, and the menus hear of it while the
// widget, its window or the main window itself is half destroyed.
TEST_F(MainMenusTest, AFolderChosenInTheRealChooserIsHandedOver)
{
    // The real file dialog is used here, found as a child of the main window.
    const QString folder = offline.dir.filePath(QStringLiteral("Trip"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString chosen;
    FileDialogFolderChooser().chooseFolder([&](const QString& path) { chosen = path; });
    // QPointer becomes null when the dialog is deleted, which shows that Return closed it.
    QPointer<QFileDialog> dialog = window->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 5000));
    // Typed as a person types it: the completer offers the folder, and Return takes it while the
    // field keeps the keyboard to the end.
    QTest::keyClicks(field, folder);
    ASSERT_NE(field->completer(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->completer()->popup()->isVisible(); }, 5000));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
    // Comparing as QDir lets the chosen and expected paths match even if their spelling differs
    // slightly.
    EXPECT_EQ(QDir(chosen), QDir(folder));
}

TEST_F(MainMenusTest, APanelIsRebuiltUnderItsFocusedButton)
{
    // An online source, filtered to, with one photo only here, makes the panel show a "Show"
    // button.
    library.setSources({Source{.id = "HOME", .name = "Home", .rootPath = offline.dir.path()}});
    library.setOnline({QStringLiteral("HOME")});
    library.setSourceFilter(QStringLiteral("HOME"));
    library.setSummary(LocationSummary{.photos = 2, .size = 4'000'000, .onlyHere = 1});
    auto* panel = window->findChild<LocationPanel*>();
    ASSERT_NE(panel, nullptr);
    // "Show" sits beside the count of items only here, in a cell the rebuild deletes with it.
    const auto show = [&]() -> QPushButton* {
        for (QPushButton* button : panel->findChildren<QPushButton*>()) {
            if (button->text() == "Show" && button->isVisible())
                return button;
        }
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return show() != nullptr; }, 5000));
    // The button gets the keyboard, and refresh then deletes its cell; a new visible Show must
    // appear.
    show()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == show(); }, 5000));
    panel->refresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return show() != nullptr; }, 5000));
}

TEST_F(MainMenusTest, TheWindowIsClosedOverAnAlert)
{
    // Setting a copy to trash makes the window show an alert.
    ItemCopy copy;
    copy.item = item("A");
    copy.location.sourceName = QStringLiteral("Home");
    copy.location.relativePath = QStringLiteral("A.jpg");
    library.setTrashing(copy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->root().dialogs().dialog() != nullptr; }, 5000));
    auto* alert = qobject_cast<AlertDialog*>(window->root().dialogs().dialog());
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
    // The keyboard sits in the alert's Cancel button while the window is deleted under it.
    alert->cancelButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == alert->cancelButton(); }, 5000));
    QPointer<MainWindow> closing = window;
    // Deleting the window must finish with the alert open; QPointer turns null once it is gone.
    delete window;
    EXPECT_TRUE(closing.isNull());
}
