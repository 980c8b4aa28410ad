#include "Pellmar/library/engine/SourceFolders.h"

#include "Pellmar/media/ScanningRules.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

bool isAtOrBelow(const QString& path, const QString& root)
{
    if (root == u"/")
        return path.startsWith(u'/');
    return path == root || path.startsWith(root + u'/');
}

QString quoted(const QString& path)
{
    return QStringLiteral("“") + path + QStringLiteral("”");
}

// How a real folder path lies among the folder sources.
struct SourceOverlap {
    std::optional<Source> inside;   // the source whose root is the folder or holds it (the deepest one)
    QList<Source> held;             // the sources whose roots lie below the folder, in source order
};

SourceOverlap sourceOverlap(const QString& path, const QList<Source>& sources)
{
    SourceOverlap overlap;
    for (const Source& source : sources) {
        if (source.kind != SourceKind::folder)
            continue;
        if (isAtOrBelow(path, source.rootPath)) {
            if (!overlap.inside || source.rootPath.size() > overlap.inside->rootPath.size())
                overlap.inside = source;
        } else if (isAtOrBelow(source.rootPath, path)) {
            overlap.held.append(source);
        }
    }
    return overlap;
}

} // namespace

SourceFolderCheck checkSourceFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString cannot = quoted(folder) + QStringLiteral(" cannot be indexed: ");
    if (!info.exists()) {
        // A byte that is not UTF-8 was read as U+FFFD, and the path with it names nothing on disk.
        if (folder.contains(QChar::ReplacementCharacter))
            return {QString(), cannot + QStringLiteral("its name is not valid UTF-8. Rename it, then add it again.")};
        return {QString(), cannot + QStringLiteral("there is no folder at that path.")};
    }
    if (!info.isDir())
        return {QString(), cannot + QStringLiteral("it is a file, not a folder.")};
    const QString real = info.canonicalFilePath();
    if (real.isEmpty())
        return {QString(), cannot + QStringLiteral("there is no folder at that path.")};
    if (real.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(real))
        return {QString(), cannot + QStringLiteral("its name is not valid UTF-8. Rename it, then add it again.")};
    return {real, QString()};
}

FolderPlacement placeFolder(const QString& realPath, const QList<Source>& sources)
{
    QList<Source> resolved;
    for (const Source& source : sources) {
        Source real = source;
        if (const QString canonical = QFileInfo(source.rootPath).canonicalFilePath(); !canonical.isEmpty())
            real.rootPath = canonical;
        resolved.append(real);
    }
    const SourceOverlap overlap = sourceOverlap(realPath, resolved);
    const auto stored = [&](const Source& found) {
        return *std::find_if(sources.cbegin(), sources.cend(), [&](const Source& source) { return source.id == found.id; });
    };
    FolderPlacement placement;
    for (const Source& held : overlap.held)
        placement.held.append(stored(held));
    if (overlap.inside) {
        const QString relative = overlap.inside->rootPath == realPath
            ? QString()
            : QDir(overlap.inside->rootPath).relativeFilePath(realPath);
        const Source around = stored(*overlap.inside);
        // Rules read the source as stored: a home folder reached through a link is still the home
        // folder. A folder its rules never walk (hidden, or beside the home folder's standard ones)
        // would never be indexed there.
        if (relative.isEmpty() || shouldIndexPath(relative, around)) {
            placement.walkedBy = around;
            placement.relativePath = relative;
        }
    }
    return placement;
}

QString holdsSourcesProblem(const QString& path, const QList<Source>& held)
{
    QStringList names;
    for (const Source& source : held)
        names.append(quoted(source.name));
    return quoted(path) + QStringLiteral(" cannot be indexed: it holds folders that are already indexed (")
         + names.join(QStringLiteral(", ")) + QStringLiteral("). Stop indexing them first, then add it again.");
}
