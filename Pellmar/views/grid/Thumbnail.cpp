/*
 * Shows one file's picture through a ThumbnailLoader under one fixed key, so each request replaces
 * the one before. setPath decides whether the old picture stays while the new one loads. Showing
 * and resizing ask for a decode at the view's size in device pixels, and hiding drops the picture.
 * The decoded handler keeps only pictures that are not null, and emits loaded only for a new path.
 */
#include "Pellmar/views/grid/Thumbnail.h"

#include "Pellmar/views/grid/ThumbnailLoader.h"
#include "Pellmar/views/grid/TilePainting.h"

#include <QPainter>

namespace {
const QString pictureKey = QStringLiteral("picture");
}

Thumbnail::Thumbnail(TaskPools& pools, int maxPixels, QWidget* parent)
    : QWidget(parent)
    , loader_(new ThumbnailLoader(pools, maxPixels, this))
{
    // The loader delivers only the picture of the current path.
    connect(loader_, &ThumbnailLoader::decoded, this, [this](const QString&, const QString&, const QImage& image) {
        if (image.isNull())
            return;
        // A decode after a mere resize, with replacing_ false and a picture already shown,
        // replaces image_ without emitting loaded.
        const bool newPath = image_.isNull() || replacing_;
        replacing_ = false;
        image_ = image;
        update();
        if (newPath)
            Q_EMIT loaded();
    });
}

void Thumbnail::setPath(const std::optional<QString>& path, bool samePicture)
{
    if (path == path_)
        return;
    path_ = path;
    if (samePicture && path_ && !image_.isNull()) {
        // Drops the old path's request so that its late result cannot land, while image_ stays on
        // screen until the new one arrives.
        loader_->cancel(pictureKey);
        replacing_ = true;
    } else {
        clear();
    }
    if (isVisible())
        load();
}

void Thumbnail::load()
{
    const QSize pixels = size() * devicePixelRatioF();
    // Asks again only when the size differs: a 200×100 view at ratio 2 wants 400×200, and a
    // picture already that size is not decoded twice.
    if (path_ && (image_.isNull() || replacing_ || image_.size() != pixels))
        loader_->request(pictureKey, *path_, ThumbnailLoader::onScreen, pixels);
}

void Thumbnail::clear()
{
    loader_->cancel(pictureKey);
    image_ = {};
    replacing_ = false;
    update();
}

void Thumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void Thumbnail::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    clear();
}

void Thumbnail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        load();
}

void Thumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), tiles::placeholderColor(palette()));
    if (!image_.isNull())
        painter.drawImage(QRectF(rect()), image_, QRectF(image_.rect()));
}
