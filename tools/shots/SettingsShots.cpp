/*
 * Shoots the Settings window, one picture per page. settingsStates names a state for each entry of
 * pages plus one for a long workspace name. shootSettings builds a fresh Fixture, fills its
 * sidebar and sizes, and opens the window on the page the state names. It waits for the window to
 * show and, on the index page, for the sizes to be measured, then saves the grab as STATE.png in
 * the folder.
 */
#include "tools/shots/SettingsShots.h"

#include "tools/shots/Fixture.h"

#include "Pellmar/views/settings/IndexSettings.h"
#include "Pellmar/views/settings/SettingsWindow.h"

#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

namespace {

// The position in this list is used as the tab index, so it must follow the window's tab order:
// "index" is tab 3.
const QStringList pages{"general", "sidebar", "previews", "index"};
// The Sidebar page with a workspace named at length.
const QString longNameState = QStringLiteral("settings-sidebar-long-name");

FolderNode folder(const QString& path, const QString& name)
{
    FolderNode node;
    // The id is the source and the path joined by "|", so the root's empty path gives "HOME|",
    // which is the second pin below.
    node.id = QStringLiteral("HOME|") + path;
    node.sourceID = QStringLiteral("HOME");
    node.path = path;
    node.name = name;
    return node;
}

// Pins of the sidebar, a hidden group, and an index file and a few previews to measure.
void fillSettings(Fixture& fixture)
{
    Library& library = *fixture.library;
    FolderNode root = folder(QString(), QStringLiteral("Pictures"));
    root.children = {folder(QStringLiteral("2026"), QStringLiteral("2026")),
                     folder(QStringLiteral("2026/Winter"), QStringLiteral("Winter"))};
    library.setTrees({root});
    // "HOME|Old Scans" has no node in the tree, so the page lists a pin whose folder is not known.
    library.setPinned({QStringLiteral("HOME|2026/Winter"), QStringLiteral("HOME|"), QStringLiteral("HOME|Old Scans")});
    library.setSmartHidden(SmartFilter::screenshots, true);
    QDir().mkpath(library.proxyDirectory());
    // The 3'400'000 filler bytes in the proxy folder are what lets the index page measure previews
    // above zero, which shootSettings waits for.
    QFile preview(QDir(library.proxyDirectory()).filePath(QStringLiteral("A.heic")));
    if (preview.open(QIODevice::WriteOnly))
        preview.write(QByteArray(3'400'000, 'x'));
}

} // namespace

QStringList settingsStates()
{
    QStringList states;
    for (const QString& page : pages)
        states.append(QStringLiteral("settings-") + page);
    states.append(longNameState);
    return states;
}

bool shootSettings(const QString& state, const QString& folder, QTextStream& out, QTextStream& err)
{
    Fixture fixture;
    fixture.fillPlaces();
    fillSettings(fixture);
    // The long-name state shows the Sidebar page; any other state drops the "settings-" prefix, so
    // "settings-previews" gives "previews".
    const bool longName = state == longNameState;
    if (longName) {
        QList<Workspace> workspaces = fixture.library->workspaces();
        // Index 1 assumes fillPlaces leaves at least two workspaces.
        workspaces[1].name = QStringLiteral("Photographs and videos of the whole family, 1998 to 2026, scanned and sorted");
        fixture.library->setWorkspaces(workspaces);
    }
    SettingsWindow* window = fixture.application->showSettings();
    const QString page = longName ? QStringLiteral("sidebar") : state.mid(QStringLiteral("settings-").size());
    window->tabBar().setCurrentIndex(int(pages.indexOf(page)));
    if (!QTest::qWaitForWindowExposed(window)) {
        err << "quorvin-shots: the Settings window of " << state << " did not show" << Qt::endl;
        return false;
    }
    // Only the index page is an IndexSettings. If the sizes stay at zero for 5000 ms, this is
    // noted and the page is shot anyway.
    if (auto* index = qobject_cast<IndexSettings*>(window->pages().currentWidget()))
        if (!QTest::qWaitFor([index] { return index->sizes().previews > 0; }, 5000))
            err << "quorvin-shots: the sizes of " << state << " were not measured" << Qt::endl;
    QTest::qWait(50);   // the last paint

    const QString path = QDir(folder).filePath(state + QStringLiteral(".png"));
    if (!window->grab().save(path)) {
        err << "quorvin-shots: cannot write " << path << Qt::endl;
        return false;
    }
    out << path << Qt::endl;
    return true;
}
