/*
 * Opens items for the user. quickLook hands the reachable originals, with their images, to
 * whatever is connected to quickLookShown. open chooses between the app's fullscreen viewer and
 * the original in a desktop app. openOriginal reads the item's copies fresh and, when none is
 * reachable, names the sources to plug in. openWithApps caches the app choices for each file
 * extension.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/Desktop.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QMetaMethod>

#include <algorithm>

void Library::quickLook(const QList<Item>& items)
{
    QStringList paths;
    QList<QStringList> pictures;
    QList<MediaKind> kinds;
    for (const Item& item : items) {
        // The copy found when the selection's files were looked at, off the GUI thread.
        const std::optional<Location> copy = fileFactsOf(item).reachable;
        // Items with no reachable copy, or whose source has since gone offline, are left out.
        if (!copy || !url(*copy))
            continue;
        const QString path = *url(*copy);
        QStringList largestFirst;
        if (const std::optional<QString> image = imageURL(item))
            largestFirst.append(*image);
        // The image comes before the preview, and a preview that is the same file is listed once.
        if (const std::optional<QString> preview = previewURL(item); preview && !largestFirst.contains(*preview))
            largestFirst.append(*preview);
        paths.append(path);
        pictures.append(largestFirst);
        kinds.append(item.kind);
    }
    // Without any path, or without a receiver for the signal, only the error is shown.
    if (paths.isEmpty() || !isSignalConnected(QMetaMethod::fromSignal(&Library::quickLookShown))) {
        setLastError(QStringLiteral("Plug in the drive to preview this file."));
        return;
    }
    // The source is filled before the signal, so that receivers read the new lists.
    quickLookSource.urls = paths;
    quickLookSource.pictures = pictures;
    quickLookSource.kinds = kinds;
    Q_EMIT quickLookShown();
}

void Library::open(const Item& item)
{
    const QList<Location> copies = locationsOf(item);
    // An item counts as only in the photo library when it has copies and every copy has an asset
    // ID.
    const bool onlyInPhotoLibrary = !copies.isEmpty() && std::none_of(copies.cbegin(), copies.cend(), [](const Location& copy) {
        return copy.assetID.isEmpty();
    });
    // The original opens in a desktop app unless the item is only in the photo library, or the
    // "openInQuorvin" setting is on and the item can be viewed.
    if (!onlyInPhotoLibrary && !(defaults_->boolean(QStringLiteral("openInQuorvin")) && canView(item))) {
        Tasks::start(openOriginal(item, std::nullopt));
        return;
    }
    // The item is selected only if it is not already the selection, then shown fullscreen.
    if (!selection_ || selection_->id != item.id)
        select(item);
    setFullscreen(true);
}

QCoro::Task<> Library::openOriginal(Item item, std::optional<QString> app)
{
    const AliveGuard alive(this);
    QList<Location> copies;
    try {
        copies = co_await alive(readIndex().run([id = item.id](Index& index) {
            return Index::locationsOfItem(id, index.database());
        }));
    } catch (const DatabaseError&) {
    }
    const std::optional<Location> copy = co_await alive(reachableCopy(copies));
    if (const std::optional<QString> path = copy ? url(*copy) : std::nullopt) {
        openFile(*path, app);
        co_return;
    }
    QStringList places;
    for (const Location& location : copies) {
        // Photo library copies are not named, since no drive can be plugged in for them.
        if (location.assetID.isEmpty())
            places.append(location.sourceName);
    }
    setLastError(QStringLiteral("Plug in ") + places.join(QStringLiteral(" or ")) +
                 QStringLiteral(" to open the original of ") + item.filename + u'.');
}

void Library::openFile(const QString& path, const std::optional<QString>& app)
{
    if (app)
        desktop_->openWith(path, *app);
    else
        desktop_->open(path);
}

AppChoices Library::openWithApps(const Item& item)
{
    const QString extension = QFileInfo(item.filename).suffix().toLower();
    // The cache is keyed by the lowercase extension, so "JPG" and "jpg" share an entry; an
    // extension with no MIME type is never cached.
    if (const auto cached = appCache.constFind(extension); cached != appCache.cend())
        return cached.value();
    const std::optional<QString> type = mimeTypeForExtension(extension);
    if (!type)
        return {};
    const DesktopApps apps = desktop_->applications(*type);
    const AppChoices choices{apps.preferred, apps.others()};
    appCache.insert(extension, choices);
    return choices;
}
