/*
 * Shows the inspected item's preview in a stacked layout with one page per kind: a large picture,
 * a smaller document picture, a type icon, and a proxy video player made on first need. showItem
 * picks the kind from the item and from whether a proxy and an image URL exist, stores the
 * width-to-height ratio, switches page, and fixes the height to match the width. resizeEvent keeps
 * that height and rounds the corners with a mask, except on the icon page. Double-click and the
 * context menu go to the Library and the item menu, except on the player page.
 */
#include "Pellmar/views/details/ItemPreview.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/core/ShareAnchor.h"
#include "Pellmar/views/grid/Thumbnail.h"
#include "Pellmar/views/details/ItemMenus.h"
#include "Pellmar/views/details/ProxyPlayer.h"
#include "Pellmar/views/kit/TypeIcon.h"

#include <QContextMenuEvent>
#include <QIcon>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainterPath>
#include <QStackedLayout>

namespace {

constexpr int cornerRadius = 10;
// Sizes handed to the two Thumbnail pages; the document page gets the smaller one.
constexpr int pictureSize = 2048;
constexpr int documentSize = 1280;

} // namespace

ItemPreview::ItemPreview(Library& library, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , stack_(new QStackedLayout(this))
    , picture_(new Thumbnail(library.pools(), pictureSize, this))
    , documentPicture_(new Thumbnail(library.pools(), documentSize, this))
    , icon_(new QLabel(this))
    , anchor_(new ShareAnchor(library, QStringLiteral("inspector"), [this]() -> std::optional<QRect> {
        // The share anchor is the preview's global rectangle, or nothing while the preview or its
        // window is hidden.
        if (!isVisible() || !window()->isVisible())
            return std::nullopt;
        return QRect(mapToGlobal(QPoint(0, 0)), size());
    }, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    icon_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(picture_);
    stack_->addWidget(documentPicture_);
    stack_->addWidget(icon_);
    // Every time the picture page reports a finished load, a click is logged under "inspector
    // image".
    connect(picture_, &Thumbnail::loaded, this, [this] { library_.logClick(QStringLiteral("inspector image"), true); });
}

ItemPreview::~ItemPreview() = default;

void ItemPreview::showItem(const Item& item)
{
    // The same item with a new picture (a larger one was made): the old one shows until it arrives.
    const bool sameItem = item_ && item_->id == item.id;
    item_ = item;
    const std::optional<QString> proxy = library_.proxyURL(item);
    const std::optional<QString> image = library_.imageURL(item);
    // The kind depends on whether a proxy and an image URL exist, so the same item can switch kind
    // once one of them appears.
    kind_ = inspector::previewKind(item, proxy.has_value(), image.has_value());
    ratio_ = inspector::previewRatio(item, kind_);
    switch (kind_) {
    case inspector::PreviewKind::player:
        // Created once and reused for every later video item.
        if (!player_) {
            player_ = new ProxyPlayer(library_.pools(), this);
            stack_->addWidget(player_);
        }
        player_->setUrl(QUrl::fromLocalFile(*proxy), image, QSize(int(item.width), int(item.height)));
        stack_->setCurrentWidget(player_);
        break;
    case inspector::PreviewKind::documentPicture:
        documentPicture_->setPath(image, sameItem);
        stack_->setCurrentWidget(documentPicture_);
        break;
    case inspector::PreviewKind::documentIcon:
        icon_->setPixmap(typeIcon(item.uti).pixmap(128, 128));
        stack_->setCurrentWidget(icon_);
        break;
    case inspector::PreviewKind::picture:
        picture_->setPath(image, sameItem);
        stack_->setCurrentWidget(picture_);
        break;
    }
    // A player left behind stops; its position is kept for the same file.
    if (kind_ != inspector::PreviewKind::player && player_ && player_->player())
        player_->player()->pause();
    // Height follows the current width, so changing kind or ratio resizes the widget at once.
    setFixedHeight(heightForWidth(width()));
    updateGeometry();
}

int ItemPreview::heightForWidth(int width) const
{
    if (kind_ == inspector::PreviewKind::documentIcon)
        return iconHeight;
    // ratio_ is width over height, rounded to the nearest pixel and at least 1. Example: width 300
    // and ratio 1.5 give int(200.5) = 200.
    return std::max(1, int(width / ratio_ + 0.5));
}

QSize ItemPreview::sizeHint() const
{
    // The hint uses a 300-pixel width so layouts get a height matching the ratio.
    return {300, heightForWidth(300)};
}

void ItemPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setFixedHeight(heightForWidth(width()));
    // A height set while the first resize event is delivered gets no event of its own, so the
    // pages are given the final size here.
    stack_->setGeometry(rect());
    // The icon page is drawn unmasked with square corners.
    if (kind_ == inspector::PreviewKind::documentIcon) {
        clearMask();
        return;
    }
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The rounded rectangle is flattened to a polygon, since a widget mask takes a region.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void ItemPreview::mouseDoubleClickEvent(QMouseEvent* event)
{
    // On the player page the double-click goes to the base class so the player's own handling
    // applies.
    if (!item_ || kind_ == inspector::PreviewKind::player)
        return QWidget::mouseDoubleClickEvent(event);
    // A picture goes fullscreen; document pictures and icons are opened instead.
    if (kind_ == inspector::PreviewKind::picture)
        library_.setFullscreen(true);
    else
        library_.open(*item_);
}

void ItemPreview::contextMenuEvent(QContextMenuEvent* event)
{
    // No menu before any item is shown, nor over the player.
    if (!item_ || kind_ == inspector::PreviewKind::player)
        return;
    inspector::popupItemMenu(library_, *item_, QStringLiteral("inspector"), event->globalPos(), this);
}
