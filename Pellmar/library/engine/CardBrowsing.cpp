/*
 * Computes the card grid's selection from one click, or after a card is listed again, as pure
 * functions over a focus and a set of ticked urls. clickCard feeds selectedCardFile_ and
 * selectedCards_ through clickedCardSelection and writes both back. visibleCardFiles filters a
 * device's listing by the query and sorts it. cardPreview builds a preview on a worker pool.
 */
#include "Pellmar/library/engine/CardBrowsing.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/CardOrder.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/media/CardPreviews.h"

#include <QCoroFuture>
#include <QHash>

#include <algorithm>

namespace {

// The index of the first file with this url, or -1 when none has it.
qsizetype positionOf(const QList<CardFile>& files, const QString& url)
{
    const auto found =
        std::find_if(files.cbegin(), files.cend(), [&url](const CardFile& file) { return file.url == url; });
    return found == files.cend() ? -1 : found - files.cbegin();
}

} // namespace

CardSelection clickedCardSelection(const CardSelection& current, const CardFile& file,
                                   const QList<CardFile>& visible, bool command, bool shift)
{
    // This is taken from the selection before the click changes anything.
    const bool onFocus = current.focus && current.focus->url == file.url;
    CardSelection next = current;
    if (command) {
        // remove reports whether the url was ticked. An unticked file becomes ticked and takes the
        // focus. Unticking the focus moves the focus to the first still-ticked file in visible
        // order, or to none.
        if (!next.ticked.remove(file.url)) {
            next.ticked.insert(file.url);
            next.focus = file;
        } else if (onFocus) {
            const auto firstTicked = std::find_if(visible.cbegin(), visible.cend(), [&next](const CardFile& shown) {
                return next.ticked.contains(shown.url);
            });
            next.focus = firstTicked == visible.cend() ? std::nullopt : std::optional(*firstTicked);
        }
        return next;
    }
    // A focus at index 5 and a click at index 2 tick indices 2 through 5, replacing the earlier
    // ticks; the focus stays at 5.
    if (shift && current.focus) {
        const qsizetype from = positionOf(visible, current.focus->url);
        const qsizetype to = positionOf(visible, file.url);
        if (from >= 0 && to >= 0) {
            next.ticked.clear();
            for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
                next.ticked.insert(visible[i].url);
            return next;
        }
    }
    // A plain click on the focus clears the selection only when at most one file is ticked.
    // Otherwise the clicked file becomes the focus and the only ticked file.
    if (onFocus && current.ticked.size() < 2)
        return {};
    return {file, {file.url}};
}

CardSelection listedCardSelection(const CardSelection& current, const QString& root, const QList<CardFile>& listing)
{
    // The urls are hashed to their index, so each check below is a lookup rather than a scan.
    QHash<QString, qsizetype> listed;
    for (qsizetype i = 0; i < listing.size(); ++i)
        listed.insert(listing[i].url, i);
    // The trailing '/' keeps a card at "/Volumes/A" from claiming the files of "/Volumes/AB".
    const auto onCard = [prefix = root + u'/'](const QString& url) { return url.startsWith(prefix); };
    CardSelection next = current;
    next.ticked.removeIf([&](const QString& url) { return onCard(url) && !listed.contains(url); });
    if (current.focus && onCard(current.focus->url)) {
        const auto found = listed.constFind(current.focus->url);
        // The focus is replaced by the listing's entry, so its facts are refreshed; a focus
        // missing from the listing becomes none.
        next.focus = found == listed.cend() ? std::nullopt : std::optional(listing[*found]);
    }
    return next;
}

std::optional<QList<CardFile>> Library::visibleCardFiles(const QString& device) const
{
    const auto files = deviceFiles_.constFind(device);
    // A device with no listing yet gives nothing rather than an empty list.
    if (files == deviceFiles_.cend())
        return std::nullopt;
    return sortedCardFiles(cardFilesMatching(*files, query_), sort_, ascending_);
}

void Library::clickCard(const CardFile& file, const QList<CardFile>& visible, bool command, bool shift)
{
    const CardSelection next =
        clickedCardSelection({selectedCardFile_, selectedCards_}, file, visible, command, shift);
    setSelectedCardFile(next.focus);
    setSelectedCards(next.ticked);
}

QCoro::Task<std::optional<QString>> Library::cardPreview(CardFile file)
{
    const AliveGuard alive(this);
    // The preview is made on a pool thread. It gives nothing when the private preview folder
    // cannot be had.
    co_return co_await alive(pools_.run(Priority::userInitiated, [file]() -> std::optional<QString> {
        const std::optional<QString> folder = privateFolder(cardPreviewFolderPath());
        return folder ? ::cardPreview(file, *folder) : std::nullopt;
    }));
}
