/*
 * Builds the sidebar's flat list of entries from SidebarInputs, along with the small rules the row
 * widgets share: indent, height, count text, failure labels and context menus. flattenSidebar runs
 * a one-shot Flattener that appends entries in display order. The order is the three fixed rows,
 * the pinned folders, the trees split by their source's place rank into three sections, the
 * devices, and then the status blocks. Each entry gets a key built from what it shows, with a
 * counter keeping repeated keys distinct. treeMenu builds on folderMenu, and failureMenu repeats
 * folderMenu's reveal condition.
 */
#include "Pellmar/views/sidebar/SidebarRules.h"

#include "Pellmar/media/FailureTexts.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/PlaceWords.h"

#include <QDir>
#include <QLocale>

#include <algorithm>

namespace {

// The place rank of drives. Lower ranks go to the first tree section and higher ones to Folders; a
// source with no rank is taken as 4, so it lands in Folders.
constexpr int drivesRank = 3;

// Any value the switch does not name falls back to the folder icon.
QString smartIcon(SmartFilter filter)
{
    switch (filter) {
    case SmartFilter::favorites: return QStringLiteral("heart");
    case SmartFilter::recents: return QStringLiteral("clock");
    case SmartFilter::photos: return QStringLiteral("photo");
    case SmartFilter::videos: return QStringLiteral("video");
    case SmartFilter::raw: return QStringLiteral("camera.aperture");
    case SmartFilter::screenshots: return QStringLiteral("camera.viewfinder");
    case SmartFilter::albums: return QStringLiteral("rectangle.stack");
    }
    return QStringLiteral("folder");
}

bool isRoot(const FolderNode& node)
{
    return node.path.isEmpty() && !node.smart;
}

// A linear search. The pointer stays valid only while the list is not changed.
const Source* findSource(const QList<Source>& sources, const QString& id)
{
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id == id; });
    return found == sources.end() ? nullptr : &*found;
}

class Flattener {
public:
    explicit Flattener(const SidebarInputs& inputs) : in_(inputs)
    {
        // Room for what every open tree shows, so that the list and its keys grow without moving.
        const qsizetype expected = 16 + in_.pinned.size() + in_.devices.size() + in_.failures.size() + openNodes(in_.workspaceTrees);
        entries_.reserve(expected);
        keys_.reserve(expected);
        for (const Source& source : in_.sources)
            ranks_.insert(source.id, source.placeRank());
    }

    QList<SidebarEntry> run()
    {
        const bool noDevice = !in_.selectedDevice;
        // All items is selected only when no device, source filter, favourites filter or backup
        // filter is active. With favoritesOnly set and no device, Favorites is selected instead.
        fixedRow(RowTarget::allItems, QStringLiteral("All items"), QStringLiteral("house"), in_.allCount,
                 noDevice && !in_.sourceFilter && !in_.favoritesOnly && !in_.notBackedUp);
        fixedRow(RowTarget::favorites, QStringLiteral("Favorites"), QStringLiteral("star"), in_.favoriteCount,
                 noDevice && in_.favoritesOnly);
        fixedRow(RowTarget::notBackedUp, QStringLiteral("Not backed up"),
                 QStringLiteral("externaldrive.badge.exclamationmark"), in_.notBackedUpCount,
                 noDevice && in_.notBackedUp);
        for (const QString& key : in_.pinned) {
            // A pinned key with no lookup, or one the lookup cannot resolve, adds nothing.
            if (std::optional<FolderNode> node = in_.nodeForKey ? in_.nodeForKey(key) : std::nullopt)
                pinnedRow(*node);
        }

        QList<FolderNode> thisComputer, drives, folders;
        for (const FolderNode& tree : in_.workspaceTrees) {
            if (in_.hiddenSources.contains(tree.sourceID))
                continue;
            const int rank = ranks_.value(tree.sourceID, 4);
            (rank < drivesRank ? thisComputer : rank == drivesRank ? drives : folders).append(tree);
        }
        treeSection(QString::fromUtf16(thisComputerLabel), thisComputer, {}, false);
        // The hint of an empty library, not while the sources of an index being upgraded are still unread.
        const bool hint = in_.workspaceID == Index::everythingWorkspaceID && !in_.upgrading;
        treeSection(QStringLiteral("Drives"), drives, hint ? QStringLiteral("Plug in a drive or add a folder") : QString(), true);
        if (!in_.devices.isEmpty()) {
            header(QStringLiteral("Devices"), false);
            for (const Device& device : in_.devices) {
                SidebarEntry& entry = add(SidebarEntryKind::device, QStringLiteral("device:") + device.id());
                entry.device = device;
                entry.look.text = device.name;
            }
        }
        treeSection(QStringLiteral("Folders"), folders, {}, false);

        statusBlocks();
        return std::move(entries_);
    }

private:
    // The nodes of the trees whose parents are all open, the trees themselves included.
    qsizetype openNodes(const QList<FolderNode>& nodes) const
    {
        // Counts every node plus the subtrees of expanded nodes, the same nodes treeRows visits,
        // hidden smart children included.
        qsizetype count = nodes.size();
        for (const FolderNode& node : nodes) {
            if (in_.expanded.contains(node.id))
                count += openNodes(node.children);
        }
        return count;
    }

    SidebarEntry& add(SidebarEntryKind kind, QString key)
    {
        // The same node may be listed twice (a folder and its source both members of a workspace
        // stored elsewhere); its second entry gets a key of its own.
        if (int& seen = keys_[key]; seen++ > 0)
            key += u'#' + QString::number(seen);
        entries_.append(SidebarEntry{.kind = kind, .key = std::move(key)});
        return entries_.last();
    }

    void fixedRow(RowTarget target, const QString& name, const QString& icon, qint64 count, bool selected)
    {
        SidebarEntry& entry = add(SidebarEntryKind::row, QStringLiteral("fixed:") + name);
        entry.target = target;
        entry.look.icon = icon;
        entry.look.text = name;
        entry.look.count = count;
        entry.look.selected = selected;
    }

    bool isSelected(const FolderNode& node) const { return in_.selectedNodeID == node.key(); }

    void pinnedRow(const FolderNode& node)
    {
        const Source* source = findSource(in_.sources, node.sourceID);
        SidebarEntry& entry = add(SidebarEntryKind::row, QStringLiteral("pin:") + node.key());
        entry.target = RowTarget::pinned;
        entry.node = node;
        SidebarLook& look = entry.look;
        look.text = node.name;
        look.count = node.count;
        look.selected = isSelected(node);
        // Smart nodes get their filter's icon. Subfolders, and any node whose source is unknown,
        // get the folder. A source's root gets its place symbol.
        if (node.smart)
            look.icon = smartIcon(*node.smart);
        else if (!isRoot(node) || !source)
            look.icon = QStringLiteral("folder");
        else
            look.icon = Icons::placeSymbol(source->placeRank());
        // Subfolders whose source is not of rank 0 also show that source's name under their own.
        if (source && !isRoot(node) && source->placeRank() != 0)
            look.caption = source->name;
    }

    void header(const QString& title, bool canAdd)
    {
        SidebarEntry& entry = add(SidebarEntryKind::header, QStringLiteral("section:") + title);
        entry.look.text = title;
        entry.look.canAdd = canAdd;
    }

    // A section draws nothing while empty unless it has a note for that.
    void treeSection(const QString& title, const QList<FolderNode>& trees, const QString& emptyText, bool canAdd)
    {
        if (trees.isEmpty() && emptyText.isEmpty())
            return;
        header(title, canAdd);
        if (trees.isEmpty()) {
            add(SidebarEntryKind::emptyText, QStringLiteral("empty:") + title).look.text = emptyText;
            return;
        }
        // If any top-level tree in the section can open, every top-level row keeps the chevron's
        // room so icons line up. Deeper rows always keep it.
        const bool reserve = std::any_of(trees.begin(), trees.end(),
                                         [](const FolderNode& tree) { return !tree.children.isEmpty(); });
        for (const FolderNode& tree : trees)
            treeRows(tree, 0, reserve);
    }

    void treeRows(const FolderNode& node, int depth, bool reserve)
    {
        QList<const FolderNode*> visible;
        for (const FolderNode& child : node.children) {
            // Smart children hidden by the user are dropped before anything else, so a node whose
            // children are all hidden gets no chevron.
            if (!child.smart || !in_.hiddenSmart.contains(rawValue(*child.smart)))
                visible.append(&child);
        }
        const bool root = isRoot(node);
        const bool expanded = in_.expanded.contains(node.id);
        const Source* source = findSource(in_.sources, node.sourceID);
        const int rank = source ? source->placeRank() : 4;

        SidebarEntry& entry = add(SidebarEntryKind::row, QStringLiteral("tree:") + node.id);
        entry.target = RowTarget::tree;
        entry.node = node;
        SidebarLook& look = entry.look;
        look.depth = depth;
        look.text = node.name;
        look.count = node.count;
        look.selected = isSelected(node);
        look.reservesChevron = reserve;
        if (!visible.isEmpty())
            look.chevron = expanded;
        if (node.smart)
            look.icon = smartIcon(*node.smart);
        else if (root)
            look.icon = Icons::placeSymbol(rank);
        else
            look.icon = QStringLiteral("folder");
        // Only roots of sources ranked above 2 show the dot: true while the source is online.
        if (root && rank > 2)
            look.dot = in_.online.contains(node.sourceID);

        if (root) {
            const auto progress = in_.sourceProgress.constFind(node.sourceID);
            // The bar shows only while done is below total. A finished or unknown scan adds
            // nothing.
            if (progress != in_.sourceProgress.cend() && progress->done < progress->total) {
                SidebarEntry& bar = add(SidebarEntryKind::progress, QStringLiteral("progress:") + node.id);
                bar.look.done = progress->done;
                bar.look.total = progress->total;
            }
        }
        // A closed node's subtree is skipped entirely, which keeps openNodes' count a match.
        if (expanded) {
            for (const FolderNode* child : visible)
                treeRows(*child, depth + 1, true);
        }
    }

    void statusBlocks()
    {
        const QLocale locale;
        if (const auto& verification = in_.verification) {
            SidebarEntry& entry = add(SidebarEntryKind::verification, QStringLiteral("verification"));
            entry.look.text = QStringLiteral("Verified ") + verification->source;
            const Verification& counts = verification->result;
            entry.look.caption = locale.toString(counts.checked) + QStringLiteral(" checked, ") +
                                 locale.toString(counts.changed) + QStringLiteral(" changed, ") +
                                 locale.toString(counts.missing) + QStringLiteral(" missing, ") +
                                 locale.toString(counts.added) + QStringLiteral(" added");
        }
        if (!in_.failures.isEmpty()) {
            SidebarEntry& entry = add(SidebarEntryKind::failures, QStringLiteral("failures"));
            entry.look.text = failuresLabel(in_.failedFiles, in_.failures.size());
            entry.look.open = in_.failuresOpen;
            if (in_.failuresOpen) {
                for (const Index::FileFailure& failure : in_.failures) {
                    SidebarEntry& line = add(SidebarEntryKind::failure,
                                             QStringLiteral("failure:") + failure.sourceID + u'|' + failure.relativePath);
                    // The last path component: "a/b/c.jpg" gives "c.jpg".
                    line.look.text = failure.relativePath.section(u'/', -1);
                    // The stored error names the file's whole path before its reason.
                    line.look.caption = failureText(failure.error, failure.relativePath);
                    line.look.toolTip = failurePath(failure, in_.sources) + u'\n' + line.look.caption;
                    line.failure = failure;
                }
                // With 200 failed files and 40 listed, the line reads "and 160 more".
                if (const auto more = moreFailuresText(in_.failedFiles, in_.failures.size()))
                    add(SidebarEntryKind::moreFailures, QStringLiteral("moreFailures")).look.text = *more;
            }
        }
        if (in_.lastError)
            add(SidebarEntryKind::error, QStringLiteral("error")).look.text = *in_.lastError;
    }

    const SidebarInputs& in_;
    QHash<QString, int> ranks_;
    QHash<QString, int> keys_;
    QList<SidebarEntry> entries_;
};

} // namespace

QList<SidebarEntry> flattenSidebar(const SidebarInputs& inputs)
{
    return Flattener(inputs).run();
}

bool tapToggles(const SidebarLook& look)
{
    // A closed row opens on a tap. An open row opens or closes only if it was already selected,
    // and otherwise it is just selected. A row without a chevron never toggles.
    return look.chevron && (look.selected || !*look.chevron);
}

int sidebarRowIndent(int depth)
{
    // 10 px at depth 0, then 14 px per level: depth 2 gives 38.
    return depth * 14 + 10;
}

int sidebarRowHeight(bool hasCaption)
{
    return hasCaption ? 38 : 30;
}

QString sidebarCountText(qint64 count)
{
    // Zero and negative counts give an empty string, which paintEvent takes as no count.
    return count >= 1 ? QLocale().toString(count) : QString();
}

QString failuresLabel(qint64 failedFiles, qsizetype listed)
{
    // The larger of the two, so the label never claims fewer than the list shows: 0 failed files
    // with 3 listed reads 3.
    return QLocale().toString(std::max(failedFiles, qint64(listed))) + QStringLiteral(" files could not be read");
}

std::optional<QString> moreFailuresText(qint64 failedFiles, qsizetype listed)
{
    if (failedFiles <= listed)
        return std::nullopt;
    return QStringLiteral("and ") + QLocale().toString(failedFiles - listed) + QStringLiteral(" more");
}

QString failurePath(const Index::FileFailure& failure, const QList<Source>& sources)
{
    const Source* source = findSource(sources, failure.sourceID);
    // Joins the path to the source's root in the platform's separators. Without the source, only
    // the stored relative path is given.
    return source ? QDir::toNativeSeparators(QDir(source->rootPath).filePath(failure.relativePath)) : failure.relativePath;
}

QList<FolderMenuEntry> folderMenu(const FolderMenuInputs& inputs)
{
    QList<FolderMenuEntry> entries{
        {inputs.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to Sidebar"), FolderCommand::pin}};
    // Revealing needs a folder source that is online. Other source kinds and offline sources leave
    // it out.
    if (inputs.online && inputs.source && inputs.source->kind == SourceKind::folder)
        entries.append({QString::fromUtf16(showInFilesLabel), FolderCommand::reveal});
    if (inputs.canPaste)
        entries.append({QStringLiteral("Paste"), FolderCommand::paste});
    return entries;
}

QList<FolderMenuEntry> treeMenu(const FolderNode& node, const SidebarLook& look, const FolderMenuInputs& inputs)
{
    QList<FolderMenuEntry> entries = folderMenu(inputs);
    // Rows that cannot open get no Expand or Collapse entry.
    if (look.chevron)
        entries.append({*look.chevron ? QStringLiteral("Collapse") : QStringLiteral("Expand"),
                        FolderCommand::toggleExpanded});
    if (!isRoot(node) || !inputs.source)
        return entries;
    // Subfolders and nodes without a source stop before Rescan. Rescan starts a new group, and
    // sources that are not folders end with it.
    entries.append({QStringLiteral("Rescan"), FolderCommand::rescan, true});
    if (inputs.source->kind != SourceKind::folder)
        return entries;
    // Verify is left out for sources of the drives rank. For an online folder root of rank 4 with
    // a chevron, the menu is Pin, Show in Files, Expand or Collapse, Rescan, Verify, then Stop
    // Indexing.
    if (inputs.source->placeRank() != drivesRank)
        entries.append({QStringLiteral("Verify"), FolderCommand::verify});
    entries.append({QStringLiteral("Stop Indexing…"), FolderCommand::stopIndexing, true});
    return entries;
}

QList<FolderMenuEntry> failureMenu(const FolderMenuInputs& inputs)
{
    // Anything other than an online folder source gives an empty menu.
    if (inputs.online && inputs.source && inputs.source->kind == SourceKind::folder)
        return {{QString::fromUtf16(showInFilesLabel), FolderCommand::reveal}};
    return {};
}
