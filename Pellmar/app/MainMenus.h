#pragma once

#include "Pellmar/app/EditCommands.h"
#include "Pellmar/index/Model.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class Application;
class CoalescedRefresh;
class Library;
class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;
class QWidget;

// The menu bar of a main window: File, Edit, Workspace and Help. Each action carries an object
// name ("newWindow", "copy", "workspace1", …) by which tests and tools find it.
class MainMenus : public QObject {
    Q_OBJECT
public:
    // An item of the Workspace menu.
    struct WorkspaceEntry {
        QString title;
        QKeySequence shortcut;
        QString id;

        bool operator==(const WorkspaceEntry&) const = default;
    };
    // The first nine workspaces in list order, on Ctrl+1 to Ctrl+9.
    static QList<WorkspaceEntry> workspaceEntries(const QList<Workspace>& workspaces);

    MainMenus(QMainWindow& window, Application& application, Library& library);

private:
    void addFileMenu(QMenu* menu);
    void addEditMenu(QMenu* menu);
    void addHelpMenu(QMenu* menu);
    void rebuildWorkspaceMenu();
    void focusMoved(QWidget* old, QWidget* now);
    // The widget the edit commands are for: the focused one, or while the menu bar or a menu has
    // the keyboard (Alt opened a menu), the widget of the window that had it before.
    QWidget* keyboardOwner() const;
    void updateEditStates();
    void showEditStates(const EditCommands::States& states);

    QMainWindow& window_;
    QPointer<QMenuBar> menuBar_;
    QPointer<QWidget> lastInWindow_;   // the last widget of the window, not the menu bar, to have the keyboard
    Application& application_;
    Library& library_;
    QMenu* workspaceMenu_ = nullptr;
    CoalescedRefresh* editStates_ = nullptr;
    QAction* cut_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* paste_ = nullptr;
    QAction* delete_ = nullptr;
    QAction* selectAll_ = nullptr;
};
