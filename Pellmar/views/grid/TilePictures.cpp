/*
 * Holds a pixmap for each tile the grid asked for, keyed by item id. setTiles records the tile
 * size and corner radius. It then cancels every tile no longer near the screen and moves any
 * decoded picture of such a tile into recent_, costed in kilobytes, before asking for each
 * remaining tile, on-screen ones first. want reuses a live or recent picture with the same path
 * and version, and asks for a decode unless the size and radius also match.
 */
#include "Pellmar/views/grid/TilePictures.h"

#include <QSet>

#include <algorithm>
#include <memory>

TilePictures::TilePictures(TaskPools& pools, int maxPixels, QObject* parent)
    : QObject(parent)
    , loader_(pools, maxPixels)
    , recent_(recentBytes / 1024)
{
    // The loader delivers only what is still asked for: a tile kept, showing that file.
    connect(&loader_, &ThumbnailLoader::decoded, this, [this](const QString& id, const QString& path, const QImage& image) {
        // take removes the version recorded at request time, so the picture carries the version
        // that was asked for.
        pictures_.insert(id, {path, requestedVersions_.take(id), size_, cornerRadius_, QPixmap::fromImage(image)});
        Q_EMIT pictureReady(id);
    });
}

void TilePictures::setTiles(const QList<Tile>& onScreen, const QList<Tile>& nearScreen, QSize size, qreal cornerRadius)
{
    size_ = size;
    cornerRadius_ = cornerRadius;
    QSet<QString> kept;
    kept.reserve(onScreen.size() + nearScreen.size());
    for (const QList<Tile>* tiles : {&onScreen, &nearScreen}) {
        for (const Tile& tile : *tiles)
            kept.insert(tile.id);
    }
    loader_.keepOnly(kept);
    requestedVersions_.removeIf([&](const auto& entry) { return !kept.contains(entry.key()); });
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (kept.contains(it.key())) {
            ++it;
            continue;
        }
        if (!it->pixmap.isNull()) {
            // A 300×200 pixmap at depth 32 costs 300 · 200 · 4 / 1024 = 234 kilobytes; a tiny one
            // still costs at least 1.
            const qsizetype kilobytes = qsizetype(it->pixmap.width()) * it->pixmap.height() * it->pixmap.depth() / 8 / 1024;
            recent_.insert(it.key(), new Picture(std::move(*it)), std::max<qsizetype>(1, kilobytes));
        }
        it = pictures_.erase(it);
    }

    for (const Tile& tile : onScreen)
        want(tile, ThumbnailLoader::onScreen);
    for (const Tile& tile : nearScreen)
        want(tile, ThumbnailLoader::nearScreen);
}

void TilePictures::want(const Tile& tile, ThumbnailLoader::Urgency urgency)
{
    const auto picture = pictures_.constFind(tile.id);
    const auto isCurrentShape = [this](const Picture& picture) {
        return picture.size == size_ && picture.cornerRadius == cornerRadius_;
    };
    if (picture != pictures_.cend() && picture->path == tile.path && picture->version == tile.version
        && isCurrentShape(*picture))
        return;
    // A recent picture of the right path and version goes back into pictures_ even when its shape
    // differs, so the tile shows it until the new decode arrives. A recent picture that does not
    // match is deleted with the unique_ptr.
    if (picture == pictures_.cend()) {
        if (const std::unique_ptr<Picture> recent(recent_.take(tile.id));
            recent && recent->path == tile.path && recent->version == tile.version) {
            const bool current = isCurrentShape(*recent);
            pictures_.insert(tile.id, std::move(*recent));
            if (current)
                return;
        }
    }
    // A decode under way of the version before would read the file before it was written again.
    if (const auto requested = requestedVersions_.constFind(tile.id);
        requested != requestedVersions_.cend() && *requested != tile.version)
        loader_.cancel(tile.id);
    // Recorded before the request so that delivery can tag the picture with this version.
    requestedVersions_.insert(tile.id, tile.version);
    loader_.request(tile.id, tile.path, urgency, size_, tile.tileImage, cornerRadius_);
}

QPixmap TilePictures::pixmap(const QString& id, const QString& path) const
{
    const auto it = pictures_.constFind(id);
    // A picture of another path gives a null pixmap, so a tile whose item now shows another file
    // paints nothing stale.
    return it == pictures_.cend() || it->path != path ? QPixmap() : it->pixmap;
}

bool TilePictures::hasPicture(const QString& id, const QString& path) const
{
    const auto it = pictures_.constFind(id);
    return it != pictures_.cend() && it->path == path && !it->pixmap.isNull();
}
