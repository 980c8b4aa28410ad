/*
 * Works out where an item's files are. That covers its copies, the paths those copies have on
 * online folder sources, which of those paths exist and which sit on a cloud drive. It also covers
 * the proxy, preview and tile image files kept in the proxy directory under the item's id.
 * reachableCopy and loadFileFacts check the disk in the worker pool, while reachableURL and
 * bestFileURL check it on the calling thread. fileFactsOf serves the facts cached in fileFacts_,
 * or a guess made without touching the disk. refreshFileFacts folds many requests into one queued
 * loadFileFacts, and a generation counter drops answers overtaken by a newer load.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/TileImages.h"
#include "Pellmar/platform/CloudFiles.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace {

bool inPhotoLibrary(const Location& location)
{
    return !location.assetID.isEmpty();
}

// The first candidate copy (local, with a path) whose file exists, as `exists` tells.
template <typename Exists>
std::optional<Location> firstExisting(const QList<std::pair<Location, QString>>& candidates, Exists exists)
{
    for (const auto& [location, path] : candidates) {
        if (exists(path))
            return location;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> Library::proxyURL(const Item& item) const
{
    // "none" marks an item without a proxy; id "a1" with extension "mp4" gives proxyDirectory_ +
    // "/a1.mp4".
    if (item.proxyExtension.isEmpty() || item.proxyExtension == QLatin1String("none"))
        return std::nullopt;
    return proxyDirectory_ + u'/' + item.id + u'.' + item.proxyExtension;
}

std::optional<QString> Library::previewURL(const Item& item) const
{
    const QString stem = proxyDirectory_ + u'/' + item.id;
    // The order is a video poster first, then the preview, and last the photo's heic proxy.
    if (item.kind == MediaKind::video && !item.posterExtension.isEmpty())
        return stem + QStringLiteral(".poster.") + item.posterExtension;
    if (!item.previewExtension.isEmpty())
        return stem + QStringLiteral(".preview.") + item.previewExtension;
    // The photo proxy stands in for a missing preview.
    if (item.proxyExtension == QLatin1String("heic"))
        return stem + QStringLiteral(".heic");
    return std::nullopt;
}

std::optional<QString> Library::tileImageURL(const Item& item) const
{
    // A tile image is made only in the case where previewURL falls back to the heic proxy: a photo
    // with no preview.
    if (item.kind != MediaKind::photo || !item.previewExtension.isEmpty() || item.proxyExtension != QLatin1String("heic"))
        return std::nullopt;
    return tileImagePath(proxyDirectory_ + u'/' + item.id + QStringLiteral(".heic"));
}

std::optional<QString> Library::imageURL(const Item& item) const
{
    // heic and png proxies are full images and are preferred; any other proxy falls back to the
    // preview.
    if (item.proxyExtension == QLatin1String("heic") || item.proxyExtension == QLatin1String("png"))
        return proxyURL(item);
    return previewURL(item);
}

bool Library::canView(const Item& item) const
{
    switch (item.kind) {
    case MediaKind::photo: return imageURL(item).has_value();
    case MediaKind::video: return proxyURL(item).has_value();
    case MediaKind::audio:
    case MediaKind::document: return false;
    }
    // Reached only for a kind value outside the listed cases.
    return false;
}

QList<Location> Library::locationsOf(const Item& item) const
{
    // Lookup order: the cached per-item locations, then the selection's loaded locations, then a
    // synchronous read on the reader connection. No reader, or a database error, gives an empty
    // list.
    if (const auto found = itemLocations_.constFind(item.id); found != itemLocations_.cend())
        return found.value();
    if (selection_ && selection_->id == item.id && !locations_.isEmpty())
        return locations_;
    if (!connections_.reader)
        return {};
    try {
        return Index::locationsOfItem(item.id, *connections_.reader);
    } catch (const DatabaseError&) {
        return {};
    }
}

std::optional<QString> Library::url(const Location& location) const
{
    // A photo library copy has no file path.
    if (inPhotoLibrary(location))
        return std::nullopt;
    const std::optional<Source> source = sourceByID(location.sourceID);
    // Only folder sources that are online give a path: root "/media/card" and "DCIM/1.jpg" give
    // "/media/card/DCIM/1.jpg".
    if (!source || source->kind != SourceKind::folder || !online_.contains(source->id))
        return std::nullopt;
    return source->rootPath + u'/' + location.relativePath;
}

std::optional<Source> Library::sourceByID(const QString& id) const
{
    const auto source = std::find_if(sources_.cbegin(), sources_.cend(), [&](const Source& entry) { return entry.id == id; });
    // The first source with a matching id wins.
    return source == sources_.cend() ? std::nullopt : std::optional(*source);
}

namespace {

// The local copies that have a path now, with that path.
QList<std::pair<Location, QString>> reachCandidates(const Library& library, const QList<Location>& locations)
{
    QList<std::pair<Location, QString>> candidates;
    for (const Location& location : locations) {
        // A copy that is not local is skipped even when its source gives a path.
        if (!location.local)
            continue;
        if (const std::optional<QString> path = library.url(location))
            candidates.append({location, *path});
    }
    return candidates;
}

bool fileExists(const QString& path)
{
    return QFileInfo::exists(path);
}

} // namespace

std::optional<Location> Library::reachableURL(const QList<Location>& locations) const
{
    // The files are checked on the calling thread, which waits on a slow drive.
    return firstExisting(reachCandidates(*this, locations), fileExists);
}

QCoro::Task<std::optional<Location>> Library::reachableCopy(QList<Location> locations)
{
    const AliveGuard alive(this);
    // Which sources are online is known here; only the files are looked at elsewhere, where a
    // slow drive holds up no one.
    co_return co_await alive(pools_.run(Priority::userInitiated, [candidates = reachCandidates(*this, locations)] {
        return firstExisting(candidates, fileExists);
    }));
}

std::optional<QString> Library::bestFileURL(const Item& item) const
{
    // When no original exists, a proxy and then a preview stand in, each only if its file is on
    // disk.
    if (const std::optional<Location> copy = reachableURL(locationsOf(item)); copy && copy->local) {
        if (const std::optional<QString> path = url(*copy))
            return path;
    }
    // A document has no proxy or preview to stand in for it.
    if (item.kind == MediaKind::document)
        return std::nullopt;
    for (const std::optional<QString>& path : {proxyURL(item), previewURL(item)}) {
        if (path && fileExists(*path))
            return path;
    }
    return std::nullopt;
}

namespace {

// The copies that have a path now, with that path, in order.
QList<std::pair<Location, QString>> copiesWithPaths(const Library& library, const QList<Location>& locations)
{
    QList<std::pair<Location, QString>> copies;
    for (const Location& location : locations) {
        if (const std::optional<QString> path = library.url(location))
            copies.append({location, *path});
    }
    return copies;
}

// The first copy that a cloud drive keeps; asks the drive about files in the home folder.
std::optional<Library::CloudCopy> firstCloudCopy(const QList<std::pair<Location, QString>>& copies,
                                                 const CloudFiles& cloud, const QString& home)
{
    // The first copy in list order decides. A copy that is not local counts at once; a path under
    // the home folder's Library/Mobile Documents counts without asking the drive.
    for (const auto& [location, path] : copies) {
        if (!location.local)
            return Library::CloudCopy{location, path, false};
        if (path.startsWith(home + QStringLiteral("Library/Mobile Documents/")))
            return Library::CloudCopy{location, path, true};
        if (path.startsWith(home) && cloud.isCloudItem(path))
            return Library::CloudCopy{location, path, true};
    }
    return std::nullopt;
}

} // namespace

std::optional<Library::CloudCopy> Library::isCloudFile(const QList<Location>& locations) const
{
    // The trailing slash keeps "/home/u" from matching a path under "/home/u2".
    return firstCloudCopy(copiesWithPaths(*this, locations), *cloud_, homePath() + u'/');
}

namespace {

// What an item's files are looked at for, gathered on the GUI thread.
struct FactsQuestion {
    QString id;
    // Every copy with a path, local or not, for the cloud check.
    QList<std::pair<Location, QString>> copies;        // with paths now
    // Only local copies with paths, for the existence check.
    QList<std::pair<Location, QString>> reachCandidates;
    QStringList previewFiles;                          // for sharing, but for a document
};

Library::FileFacts answer(const FactsQuestion& question, const CloudFiles& cloud, const QString& home)
{
    Library::FileFacts facts;
    facts.reachable = firstExisting(question.reachCandidates, fileExists);
    if (facts.reachable) {
        const auto path = std::find_if(question.reachCandidates.cbegin(), question.reachCandidates.cend(),
                                       [&](const auto& entry) { return entry.first == *facts.reachable; });
        facts.shareFile = path->second;
        // QFileInfo reads the birth time through statx; file systems that keep none give nothing.
        if (const QDateTime born = QFileInfo(path->second).birthTime(); born.isValid())
            facts.created = double(born.toMSecsSinceEpoch()) / 1000.0;
    }
    // Preview files are shared only when no original exists, and the first one on disk wins.
    for (qsizetype at = 0; !facts.shareFile && at < question.previewFiles.size(); ++at) {
        if (fileExists(question.previewFiles.at(at)))
            facts.shareFile = question.previewFiles.at(at);
    }
    facts.cloud = firstCloudCopy(question.copies, cloud, home);
    return facts;
}

} // namespace

Library::FileFacts Library::fileFactsOf(const Item& item) const
{
    if (const auto known = fileFacts_.constFind(item.id); known != fileFacts_.cend())
        return known.value();
    const QList<Location> copies = locationsOf(item);
    FileFacts facts;
    // Without checking the disk, the first local copy with a path is taken as reachable.
    for (const auto& [location, path] : reachCandidates(*this, copies)) {
        facts.reachable = location;
        facts.shareFile = path;
        break;
    }
    if (!facts.shareFile && item.kind != MediaKind::document)
        facts.shareFile = previewURL(item);
    // Only the first copy that is not local is named here; the cloud drive is not asked.
    for (const auto& [location, path] : copiesWithPaths(*this, copies)) {
        if (!location.local) {
            facts.cloud = CloudCopy{location, path, false};
            break;
        }
    }
    return facts;
}

void Library::refreshFileFacts()
{
    // Calls made before the queued load runs start nothing more, so a burst of changes costs one
    // load.
    if (fileFactsPending)
        return;
    fileFactsPending = true;
    QMetaObject::invokeMethod(this, [this] {
        fileFactsPending = false;
        Tasks::start(loadFileFacts());
    }, Qt::QueuedConnection);
}

QCoro::Task<> Library::loadFileFacts()
{
    const AliveGuard alive(this);
    // A later load raises the counter, and the answer of this one is then dropped at the end.
    const quint64 generation = ++fileFactsGeneration;
    QList<Item> items = selectedItems();
    const bool listed = selection_ && std::any_of(items.cbegin(), items.cend(), [this](const Item& item) {
        return item.id == selection_->id;
    });
    // The selection is asked about even when it is not among the selected items, and it comes
    // first.
    if (selection_ && !listed)
        items.prepend(*selection_);
    QList<FactsQuestion> questions;
    for (const Item& item : std::as_const(items)) {
        const bool selected = selection_ && selection_->id == item.id;
        // The selection's copies are read after it changes: facts made before they arrive would say
        // that no copy is at hand, and a Delete pressed meanwhile would do nothing. Their arrival asks
        // again; until then fileFactsOf looks at the copies the index names.
        if (selected && locations_.isEmpty())
            continue;
        const QList<Location> copies = selected ? locations_ : locationsOf(item);
        // The paths are taken on the GUI thread because url reads sources_ and online_; only the
        // files are checked in the pool.
        FactsQuestion question{item.id, copiesWithPaths(*this, copies), reachCandidates(*this, copies), {}};
        if (item.kind != MediaKind::document) {
            for (const std::optional<QString>& path : {proxyURL(item), previewURL(item)}) {
                if (path)
                    question.previewFiles.append(*path);
            }
        }
        questions.append(std::move(question));
    }
    const QHash<QString, FileFacts> facts = co_await alive(pools_.run(
        Priority::userInitiated,
        [questions = std::move(questions), cloud = cloud_, home = homePath() + u'/'] {
            QHash<QString, FileFacts> answers;
            for (const FactsQuestion& question : questions)
                answers.insert(question.id, answer(question, *cloud, home));
            return answers;
        }));
    // Facts from a load that a newer one overtook are dropped.
    if (generation == fileFactsGeneration)
        setFileFacts(facts);
}

std::optional<QStringList> Library::photosAssetIDs(const Item& item) const
{
    const QList<Location> copies = locationsOf(item);
    // Asset IDs are given only when every copy is in the photo library: an item with no copies, or
    // with one file copy, gives none. Two asset copies give two IDs.
    if (copies.isEmpty() || !std::all_of(copies.cbegin(), copies.cend(), inPhotoLibrary))
        return std::nullopt;
    QStringList ids;
    for (const Location& copy : copies)
        ids.append(copy.assetID);
    return ids;
}

bool Library::isFavorite(const Item& item) const
{
    // The same choice of set that setFavorites and flipFavorite make.
    if (photosAssetIDs(item))
        return photoFavorites_.contains(item.id);
    return favorites_.contains(item.id);
}
