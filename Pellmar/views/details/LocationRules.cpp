/*
 * Pure functions that turn plain values into what the location panel shows: the place's title and
 * icon symbol, whether a folder source is empty, which parts show, the caption of a place that is
 * no source, and the rows of figures. Counts are formatted with the default locale.
 */
#include "Pellmar/views/details/LocationRules.h"

#include "Pellmar/views/kit/Formatters.h"
#include "Pellmar/views/kit/Icons.h"

#include <QLocale>

namespace inspector {

namespace {

// Uses the default locale's digit grouping, e.g. 1234 becomes "1,234" in an English locale.
QString count(qint64 value)
{
    return QLocale().toString(value);
}

} // namespace

PlaceTitle placeTitle(const PlaceView& place)
{
    // Checks run in order: favorites only, not backed up, smart filter, path filter, source, then
    // all items. Favorites only and the favorites smart filter share the title but use different
    // symbols.
    if (place.favoritesOnly)
        return {QStringLiteral("Favorites"), QStringLiteral("star")};
    if (place.notBackedUp)
        return {QStringLiteral("Not backed up"), QStringLiteral("externaldrive.badge.exclamationmark")};
    if (place.smartFilter) {
        switch (*place.smartFilter) {
        case SmartFilter::favorites: return {QStringLiteral("Favorites"), QStringLiteral("heart")};
        case SmartFilter::recents: return {QStringLiteral("Recents"), QStringLiteral("clock")};
        case SmartFilter::photos: return {QStringLiteral("Images"), QStringLiteral("photo")};
        case SmartFilter::videos: return {QStringLiteral("Videos"), QStringLiteral("video")};
        case SmartFilter::raw: return {QStringLiteral("RAW"), QStringLiteral("camera.aperture")};
        case SmartFilter::screenshots: return {QStringLiteral("Screenshots"), QStringLiteral("camera.viewfinder")};
        case SmartFilter::albums: return {QStringLiteral("Albums"), QStringLiteral("rectangle.stack")};
        }
    }
    if (!place.pathFilter.isEmpty())
        return {place.pathFilter.section(u'/', -1), place.source ? QStringLiteral("folder") : QStringLiteral("house")};
    if (place.source)
        return {place.source->name, Icons::placeSymbol(place.source->placeRank())};
    return {QStringLiteral("All items"), QStringLiteral("house")};
}

bool emptyFolder(const LocationSummary& summary, const std::optional<Source>& source, bool favoritesOnly)
{
    // Empty only for a folder source with no photos, videos, audio or documents, and not while
    // only favorites are shown.
    return summary.photos + summary.videos + summary.audio + summary.documents == 0 && source
           && source->kind == SourceKind::folder && !favoritesOnly;
}

PlaceParts placeParts(bool upgrading, bool isSource, bool emptyFolder)
{
    // While upgrading all three parts are off.
    if (upgrading)
        return {};
    return {.scopeCaption = !isSource, .figures = !emptyFolder, .emptyNote = emptyFolder};
}

QString scopeCaption(bool notBackedUp, bool favoritesOnly, const std::optional<QStringList>& workspaceMembers,
                     qsizetype sourceCount)
{
    if (notBackedUp)
        return QStringLiteral("Only one copy exists");
    if (favoritesOnly)
        return QStringLiteral("Across all sources");
    // Workspace members are counted when set, otherwise all sources; exactly 1 uses the singular,
    // so 0 reads "0 sources".
    const qsizetype n = workspaceMembers ? workspaceMembers->size() : sourceCount;
    return n == 1 ? QStringLiteral("1 source") : count(n) + QStringLiteral(" sources");
}

QList<FigureRow> figureRows(const LocationSummary& summary, const std::optional<Source>& source)
{
    // The "Items" row is always first, even with a count of 0.
    QList<FigureRow> rows{
        {QStringLiteral("Items"), count(summary.photos + summary.videos + summary.audio + summary.documents)}};
    if (summary.photos >= 1)
        rows.append({QStringLiteral("Photos"), count(summary.photos)});
    if (summary.videos >= 1)
        rows.append({QStringLiteral("Videos"), count(summary.videos)});
    if (summary.audio >= 1)
        rows.append({QStringLiteral("Audio"), count(summary.audio)});
    if (summary.documents >= 1)
        // The size in brackets: "1, 620 bytes" would read as one number.
        rows.append({QStringLiteral("Documents"),
                     count(summary.documents) + QStringLiteral(" (") + byteCountText(summary.documentSize) + u')'});
    // "Size" always follows the per-kind rows, which appear only for counts of at least 1.
    rows.append({QStringLiteral("Size"), byteCountText(summary.size)});
    if (summary.earliest && summary.latest) {
        const QString earliest = abbreviatedDateText(*summary.earliest);
        const QString latest = abbreviatedDateText(*summary.latest);
        // When both ends give the same abbreviated text, one date is shown instead of a range.
        rows.append({QStringLiteral("Captured"), earliest == latest ? earliest : earliest + QStringLiteral(" to ") + latest});
    }
    // "Not downloaded" appears only for a folder source with at least one such item.
    if (source && source->kind == SourceKind::folder && summary.notLocal >= 1)
        rows.append({QStringLiteral("Not downloaded"), count(summary.notLocal)});
    // With a source, "Only here" is always the last row, even at 0, and carries the button.
    if (source)
        rows.append({QStringLiteral("Only here"), count(summary.onlyHere), true});
    return rows;
}

} // namespace inspector
