/*
 * Moves the grid between positions: a source with a folder or smart row, the favorites list, the
 * "Not backed up" list and a device. For each position it remembers the search text and kind
 * filter under a key that queryKey builds from the workspace and filters. A move saves under the
 * old key with rememberQuery, changes the filters, and restores under the new key with
 * restorePosition. Most moves then start a search. The relink note clears itself after a fixed
 * delay unless a newer note replaced it.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr auto relinkNoteShown = 8s;

QString rawOrNil(const std::optional<SmartFilter>& smart)
{
    // "nil" stands for no smart filter in the log line.
    return smart ? rawValue(*smart) : QStringLiteral("nil");
}

// The first click on a photo library source that was never read reads it.
QCoro::Task<> searchThenReadUnreadPhotos(Library& library, std::optional<QString> sourceID)
{
    const AliveGuard alive(&library);
    co_await alive(library.search());
    if (!sourceID)
        co_return;
    const QList<Source>& sources = library.sources();
    const auto source = std::find_if(sources.cbegin(), sources.cend(), [&](const Source& candidate) {
        return candidate.id == *sourceID && candidate.kind == SourceKind::photos;
    });
    if (source == sources.cend())
        co_return;
    const auto progress = library.sourceProgress().constFind(*sourceID);
    // A photo source counts as unread when it has no progress entry or a total of zero; no read
    // starts while a scan runs.
    const bool unread = progress == library.sourceProgress().cend() || progress->total == 0;
    if (!unread || library.scanning())
        co_return;
    co_await alive(library.scan(*source));
}

// The favorites and "Not backed up" lists cover the whole workspace: no device, card, source,
// folder, smart row or only-here scope.
void leaveForWorkspaceList(Library& library)
{
    library.setSelectedDevice(std::nullopt);
    library.setSelectedCardFile(std::nullopt);
    library.setSelectedCards({});
    library.setSourceFilter(std::nullopt);
    library.setPathFilter(QString());
    library.setSmartFilter(std::nullopt);
    library.storeOnlyHere(false);
}

QCoro::Task<> expireRelinkNote(Library& library, QString note)
{
    const AliveGuard alive(&library);
    // The note is captured when it is shown, so the check below compares it with whatever note is
    // current after the wait.
    co_await alive(library.clock().sleep(relinkNoteShown));
    // A newer note has its own 8 seconds.
    if (library.relinkNote() == note)
        library.setRelinkNote(std::nullopt);
}

} // namespace

QString Library::queryKey() const
{
    // Seven fields joined with '|': workspace "w", source "s" and path "a/b" with the rest empty
    // give "w|s|a/b||||".
    return QStringList{
        workspaceID_,
        sourceFilter_.value_or(QString()),
        pathFilter_,
        smartFilter_ ? rawValue(*smartFilter_) : QString(),
        favoritesOnly_ ? QStringLiteral("favorites") : QString(),
        notBackedUp_ ? QStringLiteral("single") : QString(),
        selectedDevice_.value_or(QString()),
    }.join(u'|');
}

void Library::rememberQuery()
{
    const QString key = queryKey();
    // An empty query removes the entry, and restorePosition then reads an empty string for that
    // key.
    if (query_.isEmpty())
        queries.remove(key);
    else
        queries.insert(key, query_);
    if (kindFilter_)
        kindFilters.insert(key, *kindFilter_);
    else
        kindFilters.remove(key);
}

void Library::restorePosition()
{
    const QString key = queryKey();
    setQuery(queries.value(key));
    const auto kind = kindFilters.constFind(key);
    // A position with no stored kind filter shows all kinds.
    setKindFilter(kind == kindFilters.cend() ? std::nullopt : std::optional(*kind));
}

void Library::setFilter(std::optional<QString> source, const QString& path, std::optional<SmartFilter> smart)
{
    // This must run before the filters change, so that the query is saved under the position being
    // left.
    rememberQuery();
    showPosition(std::move(source), path, smart);
}

void Library::showPosition(std::optional<QString> source, const QString& path, std::optional<SmartFilter> smart)
{
    // Unlike setFilter, this does not save the current position's query first.
    setFavoritesOnly(false);
    setNotBackedUp(false);
    setSelectedDevice(std::nullopt);
    setSelectedCardFile(std::nullopt);
    setSelectedCards({});
    setSourceFilter(source);
    // The whole workspace has no folder or smart row.
    setPathFilter(source ? path : QString());
    setSmartFilter(source ? smart : std::nullopt);
    storeOnlyHere(false);
    restorePosition();
    qCInfo(logSearch, "setFilter source %s path '%s' smart %s stored smart %s",
           qUtf8Printable(source.value_or(QStringLiteral("nil"))), qUtf8Printable(path),
           qUtf8Printable(rawOrNil(smart)), qUtf8Printable(rawOrNil(smartFilter_)));
    // The search runs before any unread photo library source is read.
    Tasks::start(searchThenReadUnreadPhotos(*this, std::move(source)));
}

void Library::showFavorites()
{
    rememberQuery();
    // The favorites list and the "Not backed up" list exclude each other; each turns the other
    // off.
    setNotBackedUp(false);
    leaveForWorkspaceList(*this);
    setFavoritesOnly(true);
    restorePosition();
    qCInfo(logSearch, "showFavorites workspace %s", qUtf8Printable(workspaceID_));
    Tasks::start(search());
}

void Library::showNotBackedUp()
{
    rememberQuery();
    setFavoritesOnly(false);
    leaveForWorkspaceList(*this);
    setNotBackedUp(true);
    restorePosition();
    Tasks::start(search());
}

void Library::selectDevice(const Device& device)
{
    // The device's files take the grid's place; the sidebar position underneath stays as it is.
    rememberQuery();
    // No search is started here; the device's files replace the grid.
    select(std::nullopt);
    setSelectedCardFile(std::nullopt);
    setSelectedCards({});
    setSelectedDevice(device.url);
    restorePosition();
}

void Library::setOnlyHere(bool on)
{
    storeOnlyHere(on);
    Tasks::start(search());
}

void Library::setSort(SortField field, bool ascending)
{
    setSort(field);
    setAscending(ascending);
    // The sort is kept in the defaults as well as applied.
    defaults_->set(QStringLiteral("sort"), rawValue(field));
    defaults_->set(QStringLiteral("ascending"), ascending);
    Tasks::start(search());
}

void Library::showRelinkNote(const QString& note)
{
    setRelinkNote(note);
    // Each note starts its own timer; an older timer leaves a newer note in place.
    Tasks::start(expireRelinkNote(*this, note));
}
