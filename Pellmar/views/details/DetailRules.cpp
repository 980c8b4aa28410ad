/*
 * Pure rules for the item detail. Each function computes a text or a choice from an Item, its
 * Location copies, the set of online source IDs and the Library's file facts. A Location with an
 * empty assetID counts as a file copy on a source; any other Location is an asset inside the
 * library.
 */
#include "Pellmar/views/details/DetailRules.h"

#include "Pellmar/media/FailureTexts.h"
#include "Pellmar/views/grid/GridCell.h"
#include "Pellmar/views/kit/Formatters.h"

#include <QLocale>

#include <algorithm>

namespace inspector {

namespace {

bool isFileCopy(const Location& location)
{
    // An empty assetID marks a plain file on a source rather than a library asset; several rules
    // below treat the two apart.
    return location.assetID.isEmpty();
}

QString kindWord(const Item& item)
{
    // Photos, videos and audio get a fixed word; documents fall through to the type description of
    // their UTI.
    switch (item.kind) {
    case MediaKind::photo: return QStringLiteral("Photo");
    case MediaKind::video: return QStringLiteral("Video");
    case MediaKind::audio: return QStringLiteral("Audio");
    case MediaKind::document: break;
    }
    return grid::typeDescription(item.uti);
}

} // namespace

// Library assets are skipped. A source counts as offline when its sourceID is missing from online.
// For example, file copies on offline sources "B", "A" and "B" give "A", "B".
QStringList offlineSourceNames(const QList<Location>& locations, const QSet<QString>& online)
{
    QStringList names;
    for (const Location& location : locations) {
        if (isFileCopy(location) && !online.contains(location.sourceID) && !names.contains(location.sourceName))
            names.append(location.sourceName);
    }
    std::sort(names.begin(), names.end());
    return names;
}

StatusLine statusLine(const QList<Location>& locations, const QSet<QString>& online, const Library::FileFacts& facts)
{
    // No line is shown when the file can be reached, or when every copy is a library asset.
    if (facts.reachable || std::none_of(locations.cbegin(), locations.cend(), isFileCopy))
        return {};
    // A cloud file not yet downloaded takes precedence over any offline source.
    if (facts.cloud && !facts.cloud->downloaded)
        return {StatusLine::Kind::cloud, QStringLiteral("In iCloud, not downloaded")};
    const QStringList offline = offlineSourceNames(locations, online);
    if (offline.isEmpty())
        return {};
    // For example, offline sources "Disk1" and "Disk2" give "On Disk1 or Disk2, not plugged in".
    return {StatusLine::Kind::offline,
            QStringLiteral("On %1, not plugged in").arg(offline.join(QStringLiteral(" or ")))};
}

QString previewFailureLine(const Item& item, const std::optional<QString>& failure)
{
    // There is no line without a stored failure, or once the item has a proxy extension. An empty
    // failure string yields only the bare sentence with a period.
    if (!failure || !item.proxyExtension.isEmpty())
        return {};
    const QString line = QStringLiteral("The larger preview could not be made");
    return failure->isEmpty() ? line + u'.' : line + QStringLiteral(": ") + failureText(*failure);
}

PreviewKind previewKind(const Item& item, bool hasProxy, bool hasImage)
{
    // A video without a proxy is drawn as a picture; only a video with a proxy gets the player.
    if (item.kind == MediaKind::video && hasProxy)
        return PreviewKind::player;
    if (item.kind == MediaKind::document)
        return hasImage ? PreviewKind::documentPicture : PreviewKind::documentIcon;
    return PreviewKind::picture;
}

double previewRatio(const Item& item, PreviewKind kind)
{
    if (kind == PreviewKind::documentPicture || kind == PreviewKind::documentIcon)
        return 1.0;
    // For example, a 4000 x 3000 item gives about 1.333. When width or height is below 1, the
    // ratio falls back to 16:9 for the player and 4:3 otherwise.
    if (item.width >= 1 && item.height >= 1)
        return double(item.width) / double(item.height);
    return kind == PreviewKind::player ? 16.0 / 9.0 : 4.0 / 3.0;
}

QList<Fact> itemFacts(const Item& item, const QList<Location>& locations, std::optional<double> created)
{
    // Kind always comes first. For documents, Size is the largest copy's byte count and Modified
    // is the latest modification time among the copies; Modified is listed only when there are
    // copies.
    QList<Fact> facts{{QStringLiteral("Kind"), kindWord(item)}};
    if (item.kind == MediaKind::document) {
        qint64 largest = 0;
        double modified = 0;
        for (const Location& location : locations) {
            largest = std::max(largest, location.size);
            modified = std::max(modified, location.modified);
        }
        if (largest > 0)
            facts.append({QStringLiteral("Size"), byteCountText(largest)});
        if (created)
            facts.append({QStringLiteral("Created"), longDateTimeText(*created)});
        if (!locations.isEmpty())
            facts.append({QStringLiteral("Modified"), longDateTimeText(modified)});
    }
    if (item.capturedAt)
        facts.append({QStringLiteral("Captured"), longDateTimeText(*item.capturedAt)});
    if (item.width >= 1)
        facts.append({QStringLiteral("Size"), QStringLiteral("%1 x %2").arg(item.width).arg(item.height)});
    if (item.kind == MediaKind::video)
        facts.append({QStringLiteral("Duration"), grid::durationText(item.duration)});
    if (!item.camera.isEmpty())
        facts.append({QStringLiteral("Camera"), item.camera});
    if (!item.lens.isEmpty())
        facts.append({QStringLiteral("Lens"), item.lens});
    return facts;
}

QString copiesHeader(const Item& item, const QHash<QString, qint64>& copies, const QList<Location>& locations)
{
    // The count is taken from copies, keyed by item ID, and falls back to the number of loaded
    // locations. For example, with no entry and 3 locations it reads "Where it is, 3 copies". The
    // number is formatted in the current locale.
    const qint64 count = copies.value(item.id, locations.size());
    if (count == 1)
        return QStringLiteral("Where it is");
    return QStringLiteral("Where it is, %1 copies").arg(QLocale().toString(count));
}

QString copyStatus(const Location& location, bool online)
{
    // The local check comes first, so a copy that is not local reads as iCloud only whether it is
    // a file or an asset.
    if (!location.local)
        return QStringLiteral("in iCloud only, not downloaded");
    if (!isFileCopy(location))
        return QStringLiteral("in the library");
    return online ? QStringLiteral("connected") : QStringLiteral("not connected");
}

CopyRow copyRow(const Location& location, const QSet<QString>& online)
{
    CopyRow row;
    row.online = online.contains(location.sourceID);
    row.source = location.sourceName;
    // A file copy shows its relative path. An asset shows the folder part of its path, with
    // "Library" when there is none. For example, "Albums/Trip/IMG.jpg" gives "Albums/Trip", while
    // "/IMG.jpg" gives an empty folder and so "Library".
    if (isFileCopy(location)) {
        row.place = location.relativePath;
    } else {
        const qsizetype slash = location.relativePath.lastIndexOf(u'/');
        row.place = slash < 0 ? QStringLiteral("Library") : location.relativePath.left(slash);
        if (row.place.isEmpty())
            row.place = QStringLiteral("Library");
    }
    const QString status = copyStatus(location, row.online);
    // The byte size is prepended only when known (1 or more), for example "2 MB, connected".
    row.detail = location.size >= 1 ? byteCountText(location.size) + QStringLiteral(", ") + status : status;
    // Showing the copy in Files is offered only for a local file copy on an online source.
    row.showInFiles = row.online && location.local && isFileCopy(location);
    return row;
}

} // namespace inspector
