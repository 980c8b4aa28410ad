#include "Pellmar/library/engine/RecordedPictures.h"

#include "Pellmar/index/Index.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Post.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/library/core/SearchPanel.h"

#include <QCoroFuture>

#include <exception>
#include <utility>

namespace {

// The picture files an item names, as the index holds them.
struct PictureFields {
    QString preview;
    QString proxy;
    QString poster;
};

PictureFields picturesOf(const Item& item)
{
    return {item.previewExtension, item.proxyExtension, item.posterExtension};
}

// Gives each item of `items` that `fresh` holds its picture fields from there; adds the ids of
// those that changed to `changed`.
bool takePictures(QList<Item>& items, const QHash<QString, PictureFields>& fresh, QSet<QString>& changed)
{
    bool any = false;
    for (Item& item : items) {
        const auto found = fresh.constFind(item.id);
        if (found == fresh.cend())
            continue;
        const PictureFields& now = *found;
        if (item.previewExtension == now.preview && item.proxyExtension == now.proxy && item.posterExtension == now.poster)
            continue;
        item.previewExtension = now.preview;
        item.proxyExtension = now.proxy;
        item.posterExtension = now.poster;
        changed.insert(item.id);
        any = true;
    }
    return any;
}

QSet<QString> heroIDs(const Library& library)
{
    QSet<QString> ids;
    for (const Item& item : library.heroItems())
        ids.insert(item.id);
    return ids;
}

// The ids of what the window shows: the grid's items, the inspected one, the location panel's pictures.
QSet<QString> shownIDs(const Library& library)
{
    QSet<QString> ids = heroIDs(library);
    for (const Item& item : library.items())
        ids.insert(item.id);
    if (library.selection())
        ids.insert(library.selection()->id);
    return ids;
}

// Reads the location panel's pictures of the view again; a search that starts meanwhile brings its own.
QCoro::Task<> refreshHeroes(Library& library)
{
    const AliveGuard alive(&library);
    const qint64 generation = library.searchGeneration;
    QList<Item> heroes;
    try {
        heroes = co_await alive(
            library.panelIndex().run([place = viewFilterOf(library)](Index& index) { return index.heroItems(place); }));
    } catch (const std::exception& error) {
        qCInfo(logSearch, "pictures of the location panel not read again: %s", error.what());
        co_return;
    }
    if (generation == library.searchGeneration)
        library.setHeroItems(heroes);
}

} // namespace

void RecordedPictures::Inbox::note(const QStringList& itemIDs)
{
    if (itemIDs.isEmpty())
        return;
    {
        std::lock_guard locker(lock_);
        const bool first = noted_.isEmpty();
        for (const QString& id : itemIDs)
            noted_.insert(id);
        // One call per burst: later notes wait in the set for the refresh the first one asked for.
        if (!first)
            return;
    }
    postTo(library_, [](Library& library) { library.workers().recordedPictures().refreshNoted(); });
}

QSet<QString> RecordedPictures::Inbox::take()
{
    std::lock_guard locker(lock_);
    return std::exchange(noted_, {});
}

RecordedPictures::RecordedPictures(Library& library)
    : library_(library)
    , inbox_(std::make_shared<Inbox>(&library))
{
}

void RecordedPictures::refreshNoted()
{
    if (!refreshing_)
        Tasks::start(refresh());
}

void RecordedPictures::gridApplied(qint64 searchGeneration)
{
    appliedSearch_ = searchGeneration;
    if (afterSearch_.isEmpty())
        return;
    inbox_->note(QStringList(afterSearch_.cbegin(), afterSearch_.cend()));
    afterSearch_.clear();
}

QCoro::Task<> RecordedPictures::refresh()
{
    Library* const library = &library_;
    const AliveGuard alive(library);
    refreshing_ = true;
    for (QSet<QString> ids = inbox_->take(); !ids.isEmpty(); ids = inbox_->take()) {
        // An item that is not among the location panel's pictures may have come to belong there.
        if (!heroIDs(*library).contains(ids))
            co_await alive(refreshHeroes(*library));
        ids.intersect(shownIDs(*library));
        if (ids.isEmpty())
            continue;
        QHash<QString, PictureFields> fresh;
        try {
            fresh = co_await alive(library->readIndex().run([ids](Index& index) {
                QHash<QString, PictureFields> rows;
                for (const QString& id : ids) {
                    if (const std::optional<Item> item = index.itemByID(id))
                        rows.insert(id, picturesOf(*item));
                }
                return rows;
            }));
        } catch (const std::exception& error) {
            // The rows stay as the window has them until the next record or search.
            qCInfo(logSearch, "pictures of %lld items not read again: %s", qint64(ids.size()), error.what());
            continue;
        }
        // A search under way may have read its rows before the record and put them in the grid
        // after these: they are read once more when it has.
        if (library->searchGeneration != appliedSearch_)
            afterSearch_.unite(ids);

        QSet<QString> changed;
        QList<Item> items = library->items();
        if (takePictures(items, fresh, changed))
            library->setItems(items);
        QList<Item> heroes = library->heroItems();
        if (takePictures(heroes, fresh, changed))
            library->setHeroItems(heroes);
        if (library->selection()) {
            QList<Item> inspected{*library->selection()};
            if (takePictures(inspected, fresh, changed))
                library->setSelection(inspected.first());
        }
        if (!changed.isEmpty())
            qCInfo(logSearch, "shown items took the pictures recorded for %lld of them", qint64(changed.size()));
    }
    refreshing_ = false;
}
