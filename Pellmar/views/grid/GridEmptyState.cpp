/*
 * Picks the message the item grid shows while empty. EmptyStateInputs::of reads the Library's
 * upgrade state, filters, sources, query and summary counts into plain values, and emptyState maps
 * those values to a title, an icon name and an optional description, or to nothing, checking its
 * cases in a fixed order where the first that matches wins.
 */
#include "Pellmar/views/grid/GridEmptyState.h"

#include "Pellmar/library/Library.h"

namespace grid {

EmptyStateInputs EmptyStateInputs::of(const Library& library)
{
    const LocationSummary& summary = library.summary();
    return {
        .upgrading = library.indexUpgrade().has_value(),
        .favoritesOnly = library.favoritesOnly(),
        .onlyHere = library.onlyHere(),
        .hasSources = !library.sources().isEmpty(),
        .hasSourceFilter = library.sourceFilter().has_value(),
        .query = library.query(),
        .summaryTotal = summary.photos + summary.videos + summary.audio + summary.documents,
    };
}

std::optional<EmptyState> emptyState(const EmptyStateInputs& in)
{
    if (in.upgrading)
        return std::nullopt;
    // The favorites message is shown only without a query; with a query the checks fall through to
    // "No matches".
    if (in.favoritesOnly && in.query.isEmpty())
        return EmptyState{QStringLiteral("Nothing favorited yet"), QStringLiteral("star"),
                          QStringLiteral("Right-click an item and choose Add to Favorites.")};
    if (in.onlyHere && in.hasSourceFilter)
        return EmptyState{QStringLiteral("Everything here has a copy elsewhere"), QStringLiteral("checkmark.shield"), {}};

    QString title;
    if (!in.hasSources)
        title = QStringLiteral("Add a folder from the File menu or plug in a drive");
    else if (!in.query.isEmpty())
        title = QStringLiteral("No matches");
    else if (!in.hasSourceFilter)
        title = QStringLiteral("Nothing indexed yet");
    else if (in.summaryTotal == 0)
        title = QStringLiteral("No photos or videos here");
    else
        title = QStringLiteral("Nothing indexed yet");
    // The icon is chosen apart from the title: with a source filter and a total of zero the folder
    // icon goes with whichever title was picked above, otherwise the drive icon does.
    const bool emptyFolder = in.hasSourceFilter && in.summaryTotal == 0;
    return EmptyState{title, emptyFolder ? QStringLiteral("folder") : QStringLiteral("externaldrive"), {}};
}

} // namespace grid
