/*
 * Stages the details pane. Each entry of detailsStates changes the fixture Library so that the
 * pane shows one item with its copies, a summary of everything or of a folder, or a selected
 * group. copy builds a Location with a fixed modification time, and inspect applies an item and
 * its copies the way a selection would. The states pick the fixture's items by position, including
 * items 0, 1, 2 and 4, so the fixture must hold at least five.
 */
#include "tools/shots/DetailsShots.h"

#include "Pellmar/library/Library.h"

#include <QFile>

namespace {

// Every copy is marked local and given the same modified value; only the id, the source, the path
// and the size vary.
Location copy(qint64 id, const QString& source, const QString& name, const QString& path, qint64 size)
{
    Location location;
    location.id = id;
    location.sourceID = source;
    location.sourceName = name;
    location.relativePath = path;
    location.size = size;
    location.modified = 1'796'900'000;
    location.local = true;
    return location;
}

// Shows the item in the details pane with these copies, as the selection detail would load them.
void inspect(Library& library, const Item& item, const QList<Location>& copies)
{
    // Sets the selected IDs, then the selected item, then its copies, so the pane gets its item
    // before the locations it lists.
    library.setSelectedIDs({item.id});
    library.setSelection(item);
    library.setLocations(copies);
}

} // namespace

std::map<QString, std::function<void(Library&)>> detailsStates()
{
    return {
        {"details-copies", [](Library& l) {
             // One copy in the home folder (no such file here) and one on the unplugged backup disk.
             inspect(l, l.items()[0],
                     {copy(1, "HOME", "Pictures", "2026/Winter/IMG_0412.jpg", 4'213'000),
                      copy(2, "DISK", "Backup Disk", "Photos/2026/IMG_0412.jpg", 4'213'000)});
         }},
        {"details-video", [](Library& l) {
             // The edited video is a copy: its proxy extension and 83-second duration reach only
             // the pane through inspect, while the grid keeps the fixture item.
             Item video = l.items()[2];
             video.proxyExtension = QStringLiteral("mp4");
             video.duration = 83;
             inspect(l, video, {copy(3, "HOME", "Pictures", "Beach walk.mov", 182'000'000)});
         }},
        {"fullscreen-video", [](Library& l) {
             // The player over the clip's poster, before it plays; the proxy a real clip of the
             // same shape, so that the seek bar knows its length.
             Item video = l.items()[2];
             video.proxyExtension = QStringLiteral("mp4");
             // proxyURL is dereferenced, so it must yield a path once an mp4 proxy extension is
             // set. QFile::copy leaves any file already at that path in place.
             QFile::copy(QStringLiteral(QUORVIN_FIXTURES "/media/counter.mp4"), *l.proxyURL(video));
             // Writes the changed item back so that select and the fullscreen viewer find the
             // version with the proxy.
             QList<Item> items = l.items();
             items[2] = video;
             l.setItems(items);
             l.select(video);
             l.setFullscreen(true);
         }},
        {"details-preview-failed", [](Library& l) {
             // A photo whose larger preview could not be made: no picture, and the reason under its name.
             Item photo = l.items()[1];
             // Clearing the extension and writing the item back leaves the grid and the pane
             // without a larger picture. The failure reason is set after inspect.
             photo.previewExtension.clear();
             QList<Item> items = l.items();
             items[1] = photo;
             l.setItems(items);
             inspect(l, photo, {copy(5, "HOME", "Pictures", "2026/Winter/IMG_0413.heic", 2'900'000)});
             l.setPreviewFailure(QStringLiteral("unreadable image"));
         }},
        {"details-document", [](Library& l) {
             Item document;
             document.id = QStringLiteral("DOC");
             document.kind = MediaKind::document;
             document.filename = QStringLiteral("Lease agreement.pdf");
             document.uti = QStringLiteral("application/pdf");
             // The document is appended to a copy of the items, so the grid gains it and inspect
             // finds it listed.
             l.setItems(QList<Item>(l.items()) << document);
             inspect(l, document, {copy(4, "DISK", "Backup Disk", "Papers/Lease agreement.pdf", 312'000)});
         }},
        {"details-all-items", [](Library& l) {
             // These figures are given to the pane as they stand, not counted from the items; the
             // pane shows the first six items as heroes.
             LocationSummary summary;
             summary.photos = 7;
             summary.videos = 1;
             summary.size = 41'500'000;
             summary.earliest = 1'794'500'000;
             summary.latest = 1'796'947'200;
             l.setSummary(summary);
             l.setHeroItems(l.items().mid(0, 6));
         }},
        {"details-folder", [](Library& l) {
             LocationSummary summary;
             summary.photos = 3;
             summary.documents = 2;
             summary.documentSize = 1'200'000;
             summary.size = 13'700'000;
             summary.onlyHere = 2;
             summary.earliest = 1'796'000'000;
             summary.latest = 1'796'947'200;
             // The summary is for the folder that the source and path filters name, with two items
             // held only there.
             l.setSourceFilter(QStringLiteral("HOME"));
             l.setPathFilter(QStringLiteral("2026/Winter"));
             l.setSummary(summary);
             l.setHeroItems(l.items().mid(3, 3));
         }},
        {"details-source-names-left-out", [](Library& l) {
             LocationSummary summary;
             summary.photos = 1;
             summary.size = 4'100'000;
             summary.earliest = 1'796'947'200;
             summary.latest = 1'796'947'200;
             QList<Source> sources = l.sources();
             // Three unreadable names on the first source, and the filter is set to that source's
             // id so the pane reports them.
             sources.first().unreadableNames = 3;
             l.setSources(sources);
             l.setSourceFilter(sources.first().id);
             l.setSummary(summary);
             l.setHeroItems(l.items().mid(0, 1));
         }},
        {"details-group", [](Library& l) {
             const QList<Item> items = l.items();
             // Four items are selected and item 3 is skipped. Item 1 has copies on two sources, so
             // the group shows both one-source and two-source items.
             l.setSelectedIDs({items[0].id, items[1].id, items[2].id, items[4].id});
             QHash<QString, QList<Location>> copies;
             copies.insert(items[0].id, {copy(1, "HOME", "Pictures", "a.jpg", 4'000'000)});
             copies.insert(items[1].id, {copy(2, "HOME", "Pictures", "b.heic", 3'000'000),
                                         copy(3, "DISK", "Backup Disk", "b.heic", 3'100'000)});
             copies.insert(items[2].id, {copy(4, "DISK", "Backup Disk", "c.mov", 180'000'000)});
             copies.insert(items[4].id, {copy(5, "HOME", "Pictures", "d.jpg", 2'500'000)});
             l.setItemLocations(copies);
         }},
    };
}
