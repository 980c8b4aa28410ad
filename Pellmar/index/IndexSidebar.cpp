#include "Pellmar/index/Index.h"
#include "Pellmar/index/IndexRows.h"
#include "Pellmar/index/IndexScope.h"

#include <QCollatorSortKey>
#include <QDateTime>
#include <QHash>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace {

// The folders of a source, keyed by views into the paths read from the index, so that walking up
// from a folder to its parents allocates nothing.
struct FolderTreeParts {
    const Source& source;
    QHash<QStringView, QList<QStringView>> children;
    QHash<QStringView, qint64> counts;   // every folder of the tree, "" for the source itself
};

FolderNode buildFolderTree(QStringView path, const QString& name, const FolderTreeParts& parts)
{
    // Siblings share their parent's path, so their names alone decide their order.
    struct Child {
        QStringView path;
        QString name;
        QCollatorSortKey key;
    };
    std::vector<Child> children;
    for (const QStringView childPath : parts.children.value(path)) {
        QString childName = lastComponent(childPath).toString();
        children.push_back({childPath, childName, treeNameKey(childName)});
    }
    std::ranges::sort(children, [](const Child& a, const Child& b) { return a.key.compare(b.key) < 0; });
    QList<FolderNode> childNodes;
    childNodes.reserve(qsizetype(children.size()));
    for (const Child& child : children)
        childNodes.append(buildFolderTree(child.path, child.name, parts));
    const QString pathText = path.toString();
    return FolderNode{
        .id = parts.source.id + QLatin1Char('/') + pathText,
        .sourceID = parts.source.id,
        .path = pathText,
        .name = name,
        .count = parts.counts.value(path, 0),
        .children = childNodes,
        .smart = std::nullopt,
    };
}

} // namespace

FolderNode Index::sourceTree(const Source& source)
{
    // The folder counts and the smart groups come from one state of the index.
    ReadSnapshot snapshot(db_);
    // The text of every path read, which the views of `parts` point into; it outlives them.
    QStringList paths;
    FolderTreeParts parts{.source = source, .children = {}, .counts = {{QStringView(), 0}}};
    if (source.kind == SourceKind::photos) {
        // The index keeps each folder's count: the rows of one asset (one per album) count once.
        Statement folders(db_.db(), QStringLiteral("SELECT folder, assets FROM photo_folders WHERE source_id = ?"));
        folders.bind({source.id});
        while (folders.step()) {
            paths.append(folders.text(0));
            parts.counts.insert(paths.constLast(), folders.int64(1));
        }
    } else {
        // Files count in every folder above them: the index keeps how many lie directly in each folder.
        Statement folders(db_.db(), QStringLiteral("SELECT folder, files FROM folder_files WHERE source_id = ?"));
        folders.bind({source.id});
        while (folders.step()) {
            const qint64 files = folders.int64(1);
            paths.append(folders.text(0));
            for (QStringView folder = paths.constLast(); !folder.isEmpty(); folder = parentPath(folder))
                parts.counts[folder] += files;
        }
    }

    if (source.kind == SourceKind::folder) {
        // Folders without files join the tree with count 0, with every folder above them.
        Statement folders(db_.db(), QStringLiteral("SELECT rel_path FROM folders WHERE source_id = ?"));
        folders.bind({source.id});
        while (folders.step()) {
            paths.append(folders.text(0));
            for (QStringView folder = paths.constLast(); !folder.isEmpty(); folder = parentPath(folder)) {
                if (parts.counts.contains(folder))
                    break;
                parts.counts.insert(folder, 0);
            }
        }
    }

    for (auto folder = parts.counts.keyBegin(); folder != parts.counts.keyEnd(); ++folder) {
        if (!folder->isEmpty())
            parts.children[parentPath(*folder)].append(*folder);
    }

    FolderNode root = buildFolderTree(QStringView(), source.name, parts);
    if (source.kind != SourceKind::photos)
        return root;

    // Each group counts distinct assets; Recents, which moves with the clock, is counted through
    // the index of the assets by capture date. A library without rows has no row here.
    Statement groups(db_.db(),
        QStringLiteral("SELECT favorites, (SELECT COUNT(*) FROM photo_assets WHERE source_id = g.source_id AND captured_at >= ?),\n"
                       "\tphotos, videos, raws, screenshots, in_albums FROM photo_groups AS g WHERE source_id = ?"));
    groups.bind({QDateTime::currentDateTimeUtc().addSecs(-recentsSeconds), source.id});
    if (!groups.step())
        return root;

    // The smart groups are SmartFilter's cases in declaration order, one column each.
    QList<FolderNode> smartNodes;
    for (int column = 0; column < int(allSmartFilters.size()); ++column) {
        const qint64 count = groups.int64(column);
        if (count < 1)
            continue;
        const SmartFilter filter = allSmartFilters[column];
        smartNodes.append(FolderNode{
            .id = source.id + QStringLiteral("/#") + rawValue(filter),
            .sourceID = source.id,
            .path = QString(),
            .name = smartGroupLabel(filter),
            .count = count,
            .children = filter == SmartFilter::albums ? root.children : QList<FolderNode>(),
            .smart = filter,
        });
    }
    root.children = smartNodes;
    return root;
}

QStringList Index::inFlightFiles(qint64 limit)
{
    // The index by state, named, holds one state's files in id order: SQLite may otherwise walk all
    // files in id order to spare the sort, reading every file before the first of the state.
    Statement rows(db_.db(),
        QStringLiteral("SELECT i.filename, f.rel_path FROM files f INDEXED BY files_state LEFT JOIN items i ON i.id = "
                       "f.item_id WHERE f.state = 1 ORDER BY f.id LIMIT ?"));
    rows.bind({limit});
    QStringList names;
    while (rows.step())
        names.append(rows.isNull(0) ? lastComponent(rows.text(1)) : rows.text(0));
    return names;
}

QHash<QString, Index::SourceProgress> Index::progressBySource()
{
    Statement rows(db_.db(), QStringLiteral("SELECT source_id, SUM(CASE WHEN state IN (2, 3, 4) THEN files ELSE 0 END), "
                                            "SUM(files) FROM source_states GROUP BY source_id"));
    QHash<QString, SourceProgress> progress;
    while (rows.step())
        progress.insert(rows.text(0), {rows.int64(1), rows.int64(2)});
    return progress;
}

QList<Index::FileFailure> Index::recentFailures(qint64 limit)
{
    Statement rows(db_.db(), QStringLiteral("SELECT rel_path, error, source_id FROM files INDEXED BY files_state WHERE state = 3 "
                                            "ORDER BY id DESC LIMIT ?"));
    rows.bind({limit});
    QList<FileFailure> failures;
    while (rows.step())
        failures.append({rows.text(0), rows.text(1), rows.text(2)});
    return failures;
}

qint64 Index::countItems()
{
    // The kept count per kind: a page or two, where counting the items reads a whole index of them,
    // which at a million files is the slowest read of a cold start.
    Statement rows(db_.db(), QStringLiteral("SELECT COALESCE(SUM(items), 0) FROM kind_totals"));
    return rows.step() ? rows.int64(0) : 0;
}

qint64 Index::dataVersion()
{
    // A failed reading throws: a made-up version could pass for an unchanged index.
    Statement version(db_.db(), QStringLiteral("PRAGMA data_version"));
    version.step();
    return version.int64(0);
}
