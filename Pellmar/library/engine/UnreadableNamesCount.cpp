/*
 * Stores a walk's count of files left out for their names, first in the index and then in the
 * library's source list, and writes nothing when there is no count, the source is unknown, or the
 * count is already the same.
 */
#include "Pellmar/library/engine/UnreadableNamesCount.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/AliveGuard.h"

#include <QCoroFuture>

QCoro::Task<> recordUnreadableNames(Library& library, QString sourceID, std::optional<qint64> count)
{
    const AliveGuard alive(&library);
    const std::optional<Source> known = library.sourceByID(sourceID);
    if (!count || !known || known->unreadableNames == *count)
        co_return;
    try {
        co_await alive(library.index().run(
            [sourceID, n = *count](Index& index) { index.setSourceUnreadableNames(sourceID, n); }));
    } catch (const DatabaseError& error) {
        qCWarning(logIndex, "could not keep the count of files left out for their names: %s",
                  qUtf8Printable(error.description()));
        co_return;
    }
    // The list is updated only after the index write succeeded, so a failed write leaves both as
    // they were.
    QList<Source> sources = library.sources();
    for (Source& source : sources) {
        if (source.id == sourceID)
            source.unreadableNames = *count;
    }
    library.setSources(sources);
}
