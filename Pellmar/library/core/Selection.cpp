/*
 * Turns grid clicks into selection changes and loads the inspector's details for the selected
 * item. selection_ is the inspected item, selectedIDs_ the ticked set, and cursor follows the last
 * item acted on. A plain click selects one item, command toggles one, shift ticks a range from the
 * inspected item, and a double click opens a document or goes fullscreen. showSelection raises
 * selectionToken before starting loadSelectionDetail, so the detail of an earlier item is never
 * applied over a newer one.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"

#include <QCoroFuture>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

qsizetype indexOfItem(const QList<Item>& items, const QString& id)
{
    const auto found = std::find_if(items.cbegin(), items.cend(), [&](const Item& item) { return item.id == id; });
    // -1 means the id is not in the list.
    return found == items.cend() ? -1 : found - items.cbegin();
}

} // namespace

void Library::click(const Item& item, int clickCount, std::optional<double> eventTime, bool command, bool shift)
{
    // The event time is kept so logClick can measure from this click.
    clickTime = eventTime;
    const bool inspected = selection_ && selection_->id == item.id;

    if (clickCount >= 2) {
        // Double-clicking the sole inspected item keeps the selection as it is; otherwise the item
        // becomes the only selection.
        if (!(inspected && selectedIDs_.size() < 2))
            select(item);
        if (item.kind == MediaKind::document)
            open(item);
        else
            setFullscreen(true);
    } else if (command) {
        // Command toggles the tick. Unticking the inspected item moves the inspector to the first
        // still-ticked item in grid order, or to none.
        if (selectedIDs_.contains(item.id)) {
            setSelectedIDs(QSet<QString>(selectedIDs_) -= QSet<QString>{item.id});
            if (inspected) {
                const auto firstTicked = std::find_if(items_.cbegin(), items_.cend(), [this](const Item& entry) {
                    return selectedIDs_.contains(entry.id);
                });
                showSelection(firstTicked == items_.cend() ? std::nullopt : std::optional(*firstTicked));
            }
        } else {
            setSelectedIDs(QSet<QString>(selectedIDs_) << item.id);
            showSelection(item);
        }
        // The cursor follows the inspected item.
        cursor = selection_ ? std::optional(selection_->id) : std::nullopt;
    } else if (shift && selection_) {
        extendSelection(item);
    } else if (inspected && selectedIDs_.size() <= 1) {
        // Clicking the sole selected item again clears the selection.
        select(std::nullopt);
    } else {
        select(item);
    }
    logClick(QStringLiteral("selection state"), false);
}

void Library::select(const std::optional<Item>& item)
{
    setSelectedIDs(item ? QSet<QString>{item->id} : QSet<QString>());
    cursor = item ? std::optional(item->id) : std::nullopt;
    showSelection(item);
}

void Library::showSelection(const std::optional<Item>& item)
{
    // Raising the token makes any loadSelectionDetail still under way stop at its next check.
    ++selectionToken;
    setSelection(item);
    // The details of the previous item are cleared at once instead of staying until the new ones
    // load.
    setLocations({});
    setProbable({});
    setPreviewFailure(std::nullopt);
    if (item)
        Tasks::start(loadSelectionDetail(*item));
    else if (fullscreen_)
        setFullscreen(false);
}

QCoro::Task<> Library::loadSelectionDetail(Item item)
{
    const AliveGuard alive(this);
    const quint64 token = selectionToken;
    // Each step applies only while no newer selection change happened, so the inspector never
    // shows the copies of an item it has moved away from.
    const auto current = [this, token] { return token == selectionToken; };
    const QString id = item.id;

    QList<Location> copies;
    try {
        // A DatabaseError is swallowed, and that part of the inspector stays empty.
        copies = co_await alive(readIndex().run([id](Index& index) { return Index::locationsOfItem(id, index.database()); }));
    } catch (const DatabaseError&) {
    }
    if (!current())
        co_return;
    setLocations(copies);

    QList<Location> duplicates;
    try {
        duplicates = co_await alive(readIndex().run([id](Index& index) { return index.probableDuplicates(id); }));
    } catch (const DatabaseError&) {
    }
    if (!current())
        co_return;
    setProbable(duplicates);

    std::optional<Item> row;
    std::optional<QString> previewFailure;
    try {
        std::tie(row, previewFailure) = co_await alive(
            readIndex().run([id](Index& index) { return std::pair(index.itemByID(id), index.fullError(id)); }));
    } catch (const DatabaseError&) {
    }
    if (!current())
        co_return;
    setPreviewFailure(previewFailure);
    // The stored row replaces the clicked copy of the item. An absent row keeps the clicked one.
    if (row)
        setSelection(row);
}

void Library::extendSelection(const Item& item)
{
    // The range runs from the inspected item to the clicked one, both included: positions 2 and 5
    // tick the ids at 2, 3, 4 and 5. selection_ stays at the anchor and the cursor moves to the
    // clicked item.
    const qsizetype anchor = selection_ ? indexOfItem(items_, selection_->id) : -1;
    const qsizetype end = indexOfItem(items_, item.id);
    // If either item is not in the grid, the click acts as a plain select.
    if (anchor < 0 || end < 0) {
        select(item);
        return;
    }
    QSet<QString> run;
    for (qsizetype at = std::min(anchor, end); at <= std::max(anchor, end); ++at)
        run.insert(items_.at(at).id);
    setSelectedIDs(run);
    cursor = item.id;
}

QList<Item> Library::selectedItems() const
{
    QList<Item> selected;
    // The result is in grid order, not in the order the items were ticked.
    for (const Item& item : items_) {
        if (selectedIDs_.contains(item.id))
            selected.append(item);
    }
    return selected;
}

void Library::selectAll()
{
    if (items_.isEmpty())
        return;
    // With nothing inspected, the first grid item is shown before everything is ticked.
    if (!selection_)
        showSelection(items_.first());
    QSet<QString> all;
    for (const Item& item : items_)
        all.insert(item.id);
    setSelectedIDs(all);
}

QCoro::Task<> Library::refreshSearch()
{
    const AliveGuard alive(this);
    co_await alive(search());
}

void Library::logClick(const QString& label, bool clear)
{
    if (!clickTime)
        return;
    // clear false keeps clickTime, so later steps of the same click are measured from the same
    // start.
    const long ms = long((clock_->uptime() - *clickTime) * 1000);
    qCInfo(logSelection, "click to %s: %ld ms", qUtf8Printable(label), ms);
    if (clear)
        clickTime.reset();
}
