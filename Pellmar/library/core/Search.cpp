/*
 * Runs the grid search and then the figures of the panel beside it. search reads the query,
 * filters, order and workspace once into a snapshot on the GUI thread. It raises searchGeneration
 * and tells the panel which request is now wanted. It then runs three read queries for items,
 * locations and copy counts, and applies them only if no newer search began meanwhile. It then
 * awaits the panel's figures under the same check. Timings of each phase go to the search log.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/core/SearchPanel.h"

#include <QCoroFuture>

#include <algorithm>
#include <set>

namespace {

// The grid shows every result without paging.
constexpr qint64 gridLimit = 500;

// What one search works on, read once on the GUI thread before its first query.
struct SearchSnapshot {
    QString query;
    ViewFilter filter;
    SortField sort = SortField::captured;
    bool ascending = false;
    QString workspaceID;

    // Clearing onlyHere keeps the PanelRequest rule. A view that differs from the last only in
    // that flag then asks for an equal request, so the panel can give its kept figures.
    PanelRequest panelRequest() const
    {
        ViewFilter place = filter;
        place.onlyHere = false;
        return {place, workspaceID};
    }
};

// Seconds in, whole milliseconds out, truncated: from 2.0 to 2.0345 gives 34.
long millisecondsBetween(double from, double to)
{
    return long((to - from) * 1000);
}

// The distinct kinds of the items, by name in ascending order, joined with ",".
QString kindNames(const QList<Item>& items)
{
    // The set removes duplicates and sorts, so three items of two kinds give two names.
    std::set<QString> names;
    for (const Item& item : items)
        names.insert(kindWord(item.kind));
    return QStringList(names.begin(), names.end()).join(u',');
}

} // namespace

// onlyHere holds only when a source filter is set. favoritesWorkspace is the current workspace
// only while favoritesOnly is on.
ViewFilter viewFilterOf(const Library& library)
{
    return ViewFilter{
        .source = library.sourceFilter(),
        .path = library.pathFilter(),
        .smart = library.smartFilter(),
        .favoritesWorkspace = library.favoritesOnly() ? std::optional(library.workspaceID()) : std::nullopt,
        .scope = library.workspaceMembers(),
        .notBackedUp = library.notBackedUp(),
        .kind = library.kindFilter(),
        .onlyHere = library.onlyHere() && library.sourceFilter().has_value(),
    };
}

Index& Library::panelIndex() const
{
    return connections_.panel->connection();
}

std::optional<QStringList> Library::workspaceMembers() const
{
    // The everything workspace gives no scope at all. An id missing from workspaces_ gives an
    // empty list, which is not the same as no scope.
    if (workspaceID_ == Index::everythingWorkspaceID)
        return std::nullopt;
    const auto current = std::find_if(workspaces_.cbegin(), workspaces_.cend(),
                                      [this](const Workspace& workspace) { return workspace.id == workspaceID_; });
    if (current == workspaces_.cend())
        return QStringList();
    // Sorted, so that equal workspaces give equal queries.
    QStringList members(current->members.cbegin(), current->members.cend());
    members.sort();
    return members;
}

QCoro::Task<> Library::search()
{
    const AliveGuard alive(this);
    // indexMigrated is set by the start-up task after migration. Until then nothing is queried.
    if (!indexMigrated) {
        qCInfo(logSearch, "search before the index is open: left to the start-up's reload");
        co_return;
    }

    // A source filter naming a source no longer listed drops the source, path and smart filters
    // before the snapshot is taken.
    if (sourceFilter_ && std::none_of(sources_.cbegin(), sources_.cend(),
                                      [this](const Source& source) { return source.id == *sourceFilter_; })) {
        qCInfo(logSearch, "search reset filter: source %s is not in sources", qUtf8Printable(*sourceFilter_));
        setSourceFilter(std::nullopt);
        setPathFilter(QString());
        setSmartFilter(std::nullopt);
    }

    // Every call raises the counter. If search A takes generation 7 and search B starts while A
    // waits, B takes 8. A then finds 7 ≠ 8 and applies nothing.
    const qint64 generation = ++searchGeneration;
    SearchSnapshot snapshot;
    snapshot.query = query_;
    snapshot.filter = viewFilterOf(*this);
    snapshot.sort = sort_;
    snapshot.ascending = ascending_;
    snapshot.workspaceID = workspaceID_;
    const PanelRequest panelRequest = snapshot.panelRequest();
    // want is called before any await, so an older panel computation gives up at its next query.
    connections_.panel->want(panelRequest);

    const ViewFilter& filter = snapshot.filter;
    qCInfo(logSearch, "search start gen %ld source %s path '%s' smart %s within %s favorites %s",
           long(generation), qUtf8Printable(filter.source.value_or(QStringLiteral("nil"))), qUtf8Printable(filter.path),
           qUtf8Printable(filter.smart ? rawValue(*filter.smart) : QStringLiteral("nil")),
           qUtf8Printable(filter.scope ? QString::number(filter.scope->size()) : QStringLiteral("all")),
           qUtf8Printable(filter.favoritesWorkspace.value_or(QStringLiteral("nil"))));
    // What a person searches for stays out of the session's journal unless asked for.
    qCDebug(logSearch, "search gen %ld query '%s'", long(generation), qUtf8Printable(snapshot.query));
    const double started = clock_->uptime();

    try {
        // The snapshot is captured by value, so later changes to the filters do not reach a query
        // already under way.
        const QList<Item> items = co_await alive(readIndex().run([snapshot](Index& index) {
            return index.items(snapshot.query, snapshot.filter, snapshot.sort, snapshot.ascending, gridLimit);
        }));
        const double itemsDone = clock_->uptime();

        QStringList ids;
        ids.reserve(items.size());
        for (const Item& item : items)
            ids.append(item.id);
        const QHash<QString, QList<Location>> locations =
            co_await alive(readIndex().run([ids](Index& index) { return index.locations(ids); }));
        const double locationsDone = clock_->uptime();

        const QHash<QString, qint64> copyCounts =
            co_await alive(readIndex().run([ids](Index& index) { return index.copyCounts(ids); }));
        const double gridDone = clock_->uptime();

        // The check comes only after all three queries. A search that is no longer the newest
        // still runs them but applies nothing.
        if (generation != searchGeneration) {
            qCInfo(logSearch, "search grid gen %ld discarded, latest %ld", long(generation), long(searchGeneration));
            co_return;
        }
        setCopies(copyCounts);
        setItemLocations(locations);
        setItems(items);
        const QSet<QString> shown(ids.cbegin(), ids.cend());
        // A selected item that is not among the results is cleared, and fullscreen is left. Ticked
        // ids are trimmed to the shown ones.
        if (selection_ && !shown.contains(selection_->id)) {
            setSelection(std::nullopt);
            setFullscreen(false);
        }
        setSelectedIDs(QSet<QString>(selectedIDs_).intersect(shown));
        workers_->recordedPictures().gridApplied(generation);
        qCInfo(logSearch,
               "search grid gen %ld applied at %ld ms: search %ld locations %ld copyCounts %ld found %ld kinds %s",
               long(generation), millisecondsBetween(started, clock_->uptime()), millisecondsBetween(started, itemsDone),
               millisecondsBetween(itemsDone, locationsDone), millisecondsBetween(locationsDone, gridDone),
               long(items.size()), qUtf8Printable(kindNames(items)));

        const SearchPanel::Result panel = co_await alive(connections_.panel->compute(panelRequest));
        // The generation is checked again because a newer search may have started while the panel
        // computed. Absent figures mean the panel gave up for a newer request.
        if (generation != searchGeneration || !panel.figures) {
            qCInfo(logSearch, "search panel gen %ld discarded, latest %ld", long(generation), long(searchGeneration));
            co_return;
        }
        const PanelFigures& figures = *panel.figures;
        setSummary(figures.summary);
        setAllCount(figures.itemCount);
        setPhotoFavorites(figures.photoFavorites);
        setFavoriteCount(figures.favoriteCount);
        setNotBackedUpCount(figures.notBackedUpCount);
        setHeroItems(figures.heroItems);
        const LocationSummary& summary = figures.summary;
        qCInfo(logSearch,
               "search panel gen %ld applied at %ld ms: summary %ld hero %ld itemCount %ld favorites %ld summary "
               "photos %ld videos %ld total %ld",
               long(generation), millisecondsBetween(started, clock_->uptime()), long(panel.durations.summary),
               long(panel.durations.hero), long(panel.durations.itemCount), long(panel.durations.favorites),
               long(summary.photos), long(summary.videos),
               long(summary.photos + summary.videos + summary.audio + summary.documents));
    } catch (const DatabaseError& error) {
        qCCritical(logSearch, "search failed: %s", qUtf8Printable(error.description()));
        setLastError(error.description());
    }
}
