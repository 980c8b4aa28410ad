/*
 * Builds the right-click menus for one item and for the current selection, and the "Open in"
 * submenu of apps. Each fill function reads facts from the Library, turns them into a list of
 * MenuEntry values through the menu rules, and adds a separator for every divider and an action
 * for every other entry. Each action holds a QPointer to the Library and by-value copies of what
 * it needs, so a click after the Library is gone does nothing. The popup functions create a menu
 * that deletes itself when closed, fill it, and show it at a global point without blocking.
 */
#include "Pellmar/views/details/ItemMenus.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Desktop.h"
#include "Pellmar/views/details/MenuRules.h"
#include "Pellmar/views/kit/MenuText.h"

#include <QFileInfo>
#include <QIcon>
#include <QMenu>
#include <QPointer>

namespace inspector {

namespace {

// An empty name gives a null icon, a name starting with '/' is loaded as an absolute file path,
// and any other name is looked up in the current icon theme.
QIcon appIcon(const QString& icon)
{
    if (icon.isEmpty())
        return {};
    if (icon.startsWith(u'/'))
        return QIcon(icon);
    return QIcon::fromTheme(icon);
}

QMenu* newMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The menu has no other owner, so this frees it once it closes; every action connection uses
    // the menu as its context, so those connections end with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    return menu;
}

} // namespace

// The main app comes first, followed by an empty entry that fillOpenInMenu turns into a separator,
// then the other apps in their order. Example: main "viewer.desktop" with no lookup result and
// others ["b"] gives [viewer, separator, b].
QList<OpenInEntry> openInEntries(const AppChoices& choices, const AppLookup& lookup)
{
    const auto entry = [&](const QString& id) {
        OpenInEntry made{id, id, {}};
        // Without lookup info the title is the ID minus its suffix: "viewer.desktop" becomes
        // "viewer" (8 is the length of ".desktop").
        if (made.title.endsWith(QLatin1String(".desktop")))
            made.title.chop(8);
        // A looked-up name replaces the trimmed ID only when it is not empty; the icon is taken
        // even if empty, which appIcon turns into no icon.
        if (const std::optional<AppEntryInfo> info = lookup(id)) {
            if (!info->name.isEmpty())
                made.title = info->name;
            made.icon = info->icon;
        }
        return made;
    };
    QList<OpenInEntry> entries;
    if (choices.main)
        entries << entry(*choices.main) << OpenInEntry{};
    for (const QString& id : choices.others)
        entries << entry(id);
    return entries;
}

void fillOpenInMenu(QMenu& menu, Library& library, const Item& item)
{
    const auto lookup = [](const QString& id) -> std::optional<AppEntryInfo> {
        const std::optional<DesktopEntry> entry = desktopEntry(id);
        return entry ? std::optional(AppEntryInfo{entry->name, entry->icon}) : std::nullopt;
    };
    // Becomes null if the Library is destroyed before an action fires, which the lambdas check.
    QPointer<Library> owner(&library);
    for (const OpenInEntry& entry : openInEntries(library.openWithApps(item), lookup)) {
        // An empty app ID is the separator openInEntries puts after the main app.
        if (entry.appID.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(appIcon(entry.icon), menuText(entry.title));
        QObject::connect(action, &QAction::triggered, &menu, [owner, item, app = entry.appID] {
            if (owner)
                Tasks::start(owner->openOriginal(item, app));
        });
    }
}

void fillItemMenu(QMenu& menu, Library& library, const Item& item, const QString& anchor)
{
    // Facts are read once while the menu is built, so the enabled states reflect that moment.
    const ItemFacts facts = ItemFacts::of(library, item, library.locationsOf(item));
    // What the entries act on, as the menu shows it.
    const Library::FileFacts files = library.fileFactsOf(item);
    QPointer<Library> owner(&library);
    for (const MenuEntry& entry : itemMenuEntries(facts)) {
        if (entry.isDivider()) {
            menu.addSeparator();
            continue;
        }
        // "Open in" becomes a submenu; a disabled one stays empty, so no app lookup is done for
        // it.
        if (entry.action == Action::openIn) {
            QMenu* apps = menu.addMenu(entry.title);
            apps->setEnabled(entry.enabled);
            if (entry.enabled)
                fillOpenInMenu(*apps, library, item);
            continue;
        }
        QAction* action = menu.addAction(entry.title);
        action->setEnabled(entry.enabled);
        // files and anchor are captured by copy, so the click acts on the file facts the menu was
        // built with, not on fresh ones.
        QObject::connect(action, &QAction::triggered, &menu, [owner, item, files, anchor, what = entry.action] {
            if (!owner)
                return;
            Library& l = *owner;
            switch (what) {
            case Action::open: l.open(item); break;
            case Action::showInPhotos: Tasks::start(l.showInPhotos(item)); break;
            case Action::reveal: Tasks::start(l.revealInFinder(item)); break;
            case Action::copy: l.copyItem(item); break;
            case Action::copyPath: Tasks::start(l.copyPaths(item)); break;
            case Action::share:
                // Share, download, remove download, rename and trash silently do nothing when the
                // file they need is absent from the captured facts.
                if (const std::optional<SharedFile> file = files.sharedFile())
                    l.share({*file}, anchor);
                break;
            case Action::favorite: l.flipFavorite(item); break;
            case Action::download:
                if (files.cloud)
                    l.download(files.cloud->location);
                break;
            case Action::removeDownload:
                if (files.cloud)
                    l.removeDownload(files.cloud->location);
                break;
            case Action::rename:
                if (files.reachable)
                    l.beginRename(item, *files.reachable);
                break;
            case Action::trash:
                if (files.reachable)
                    l.requestTrash(item, *files.reachable);
                break;
            // Group actions and any other value fall through here and do nothing.
            default: break;
            }
        });
    }
}

void fillGroupMenu(QMenu& menu, Library& library, const QString& anchor)
{
    // Copied when the menu is built; only the favorite action uses this copy, the others ask the
    // Library at click time.
    const QList<Item> group = library.selectedItems();
    QPointer<Library> owner(&library);
    const GroupFacts facts = GroupFacts::of(library, group);
    for (const MenuEntry& entry : groupMenuEntries(facts)) {
        if (entry.isDivider()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(entry.title);
        // on is true unless every item was already a favorite, so one entry either marks all items
        // or clears all of them.
        QObject::connect(action, &QAction::triggered, &menu, [owner, group, anchor, on = !facts.allFavorite, what = entry.action] {
            if (!owner)
                return;
            Library& l = *owner;
            switch (what) {
            case Action::copyGroup: l.copySelectedItems(); break;
            case Action::shareGroup: l.shareSelection(anchor); break;
            case Action::favoriteGroup: l.setFavorites(on, group); break;
            case Action::downloadGroup:
            case Action::removeDownloadGroup:
                // The selection as it is now, not as the menu showed it.
                for (const Item& item : l.selectedItems()) {
                    // Both group actions share this loop: downloading skips copies already
                    // downloaded, removing skips copies not downloaded, and items without a cloud
                    // copy are skipped.
                    const std::optional<Library::CloudCopy> cloud = l.fileFactsOf(item).cloud;
                    if (cloud && !cloud->downloaded && what == Action::downloadGroup)
                        l.download(cloud->location);
                    if (cloud && cloud->downloaded && what == Action::removeDownloadGroup)
                        l.removeDownload(cloud->location);
                }
                break;
            case Action::trashGroup: l.requestGroupTrash(); break;
            default: break;
            }
        });
    }
}

void popupItemMenu(Library& library, const Item& item, const QString& anchor, const QPoint& at, QWidget* parent)
{
    QMenu* menu = newMenu(parent);
    fillItemMenu(*menu, library, item, anchor);
    menu->popup(at);
}

void popupGroupMenu(Library& library, const QString& anchor, const QPoint& at, QWidget* parent)
{
    QMenu* menu = newMenu(parent);
    fillGroupMenu(*menu, library, anchor);
    menu->popup(at);
}

} // namespace inspector
