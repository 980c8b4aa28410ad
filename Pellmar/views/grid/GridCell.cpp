/*
 * Turns an item and the Library values that concern it into the plain values one grid tile shows.
 * makeCell picks the tile's content kind, paths and badges, cellCaption builds the caption
 * makeCell is given, and durationText and typeDescription format their parts. typeDescription
 * keeps a process-wide cache of MIME descriptions behind a mutex, and loadTypeDatabase loads the
 * MIME database ahead of its first use.
 */
#include "Pellmar/views/grid/GridCell.h"

#include "Pellmar/views/kit/Formatters.h"

#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <limits>

namespace grid {

QString durationText(double seconds)
{
    // NaN, infinities and negative durations all read 0:00.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    constexpr double largest = double(std::numeric_limits<qint64>::max());
    const double rounded = std::round(seconds);
    // Converting a double at or past 2^63 to qint64 is undefined, so such values saturate to the
    // largest count. std::round takes halves away from zero, so 59.5 s becomes 60 and reads 1:00.
    const qint64 total = rounded >= largest ? std::numeric_limits<qint64>::max() : qint64(rounded);
    return QString::asprintf("%lld:%02lld", total / 60, total % 60);
}

QString typeDescription(const QString& mimeType)
{
    // Each type is asked once: a type's description is read from its own file on first use.
    static QMutex mutex;
    static QHash<QString, QString> descriptions;
    {
        // The lock covers only the hash and is released during the database lookup, so threads do
        // not wait on one another there. Two threads asking for the same new type may both look it
        // up, and the later insert replaces the earlier entry.
        const QMutexLocker lock(&mutex);
        if (const auto found = descriptions.constFind(mimeType); found != descriptions.cend())
            return *found;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    const QString description =
        !type.isValid() || type.comment().isEmpty() ? QStringLiteral("Document") : type.comment();
    const QMutexLocker lock(&mutex);
    descriptions.insert(mimeType, description);
    return description;
}

void loadTypeDatabase()
{
    // Any lookup loads the shared database; the result is thrown away.
    QMimeDatabase().mimeTypeForName(QStringLiteral("application/pdf"));
}

QString cellCaption(const Item& item, const QList<Location>& locations)
{
    switch (item.kind) {
    case MediaKind::document: {
        QStringList parts{typeDescription(item.uti)};
        if (!locations.isEmpty()) {
            // The largest copy's size stands for the document when its copies differ in size.
            const auto largest = std::max_element(locations.begin(), locations.end(),
                                                  [](const Location& a, const Location& b) { return a.size < b.size; });
            parts.append(byteCountText(largest->size));
        }
        // Drops any empty part so the join leaves no stray separator.
        parts.removeAll(QString());
        return parts.join(QStringLiteral(", "));
    }
    case MediaKind::photo:
    case MediaKind::video:
    case MediaKind::audio:
        break;
    }
    // Photos, videos and audio show their capture date when they have one, else the name of their
    // kind.
    if (item.capturedAt)
        return abbreviatedDateText(*item.capturedAt);
    switch (item.kind) {
    case MediaKind::photo:
        return QStringLiteral("Photo");
    case MediaKind::video:
        return QStringLiteral("Video");
    // Documents have already returned above, so this default covers audio only.
    default:
        return QStringLiteral("Audio");
    }
}

Cell makeCell(const Item& item, const CellInputs& in, const QString& caption)
{
    static const QList<Location> noLocations;
    // A null locations pointer reads as an empty list, which turns the cloud badge off.
    const QList<Location>& locations = in.locations ? *in.locations : noLocations;

    Cell cell;
    cell.id = item.id;
    cell.name = item.filename;
    cell.caption = caption;
    cell.selected = in.selected;
    // Fullscreen with this item selected takes priority: the tile shows the placeholder while the
    // viewer shows the item.
    if (in.fullscreen && in.selected)
        cell.content = TileContent::placeholder;
    else if (item.kind == MediaKind::document && !in.previewPath)
        cell.content = TileContent::typeIcon;
    else
        cell.content = TileContent::picture;
    if (cell.content == TileContent::picture) {
        cell.picturePath = in.previewPath;
        cell.tileImagePath = in.tileImagePath;
        if (item.kind == MediaKind::video)
            cell.pictureVersion = item.proxyExtension;
    }
    if (cell.content == TileContent::typeIcon)
        cell.mimeType = item.uti;
    // One copy, or an unknown count of 0, shows no badge.
    if (in.copies > 1)
        cell.copiesBadge = QLocale().toString(in.copies) + QStringLiteral(" copies");
    // True only with at least one location and none of them local; an item with no locations gets
    // no cloud badge.
    cell.cloudBadge = !locations.isEmpty()
        && std::none_of(locations.begin(), locations.end(), [](const Location& l) { return l.local; });
    if (item.kind == MediaKind::video)
        cell.durationBadge = durationText(item.duration);
    // An audio file has no picture of its own, nor has a video file of sound alone (a voice note,
    // which keeps a size of 0 x 0): its tile says what it is.
    if (item.kind == MediaKind::audio || (item.kind == MediaKind::video && item.width == 0 && item.height == 0))
        cell.placeholderSymbol = QStringLiteral("waveform");
    return cell;
}

} // namespace grid
