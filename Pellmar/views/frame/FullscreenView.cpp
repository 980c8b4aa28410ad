/*
 * Shows one library item across the whole widget on black: a video through a ProxyPlayer made on
 * first need, a picture through a Thumbnail, or a "No preview yet" label. The file name and
 * capture date appear as captions at the bottom, with a close button at the top left. setItem()
 * picks the media with media() and switches which child is visible. layoutChildren() places the
 * children after each setItem() and resize, using pictureRect() to fit the picture to the item's
 * aspect ratio. Escape and the close button turn fullscreen off in the Library, Left and Right
 * move the selection with step(), and Space toggles video playback.
 */
#include "Pellmar/views/frame/FullscreenView.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/views/details/ProxyPlayer.h"
#include "Pellmar/views/grid/Thumbnail.h"
#include "Pellmar/views/kit/Formatters.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/ViewLog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

// The picture and the player keep this much clear at the top and bottom for the close button and
// the captions.
constexpr int verticalMargin = 56;
constexpr int horizontalMargin = 24;
constexpr int closeSize = 30;
constexpr int edgePadding = 14;
constexpr int captionSpacing = 2;

QLabel* captionLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 70%);"));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

} // namespace

FullscreenView::Media FullscreenView::media(const Item& item, const Files& files)
{
    // A video uses its proxy file when there is one; otherwise it falls back to its image, and an
    // item with neither gets an empty Media.
    if (item.kind == MediaKind::video) {
        if (const std::optional<QString> proxy = files.proxy(item))
            return {Media::Kind::video, *proxy};
    }
    if (const std::optional<QString> image = files.image(item))
        return {Media::Kind::image, *image};
    return {};
}

std::optional<Item> FullscreenView::step(const QList<Item>& items, const QString& id, int offset)
{
    const auto found = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.id == id; });
    if (found == items.end())
        return std::nullopt;
    // For example, with five items, offset -1 from index 0 gives -1 and offset +1 from index 4
    // gives 5; both return nothing, so stepping stops at either end without wrapping.
    const qsizetype target = (found - items.begin()) + offset;
    if (target < 0 || target >= items.size())
        return std::nullopt;
    return items[target];
}

QRect FullscreenView::pictureRect(const QSize& size, const Item& item)
{
    const QRect area = QRect(QPoint(0, 0), size).adjusted(horizontalMargin, verticalMargin, -horizontalMargin, -verticalMargin);
    // Items without a usable width or height fall back to a 4:3 aspect ratio.
    const double aspect = item.width >= 1 && item.height >= 1 ? double(item.width) / double(item.height) : 4.0 / 3.0;
    // Fits to the width first, then to the height if that is too tall. For example, a 1000×600
    // area with a 3:2 item gives 1000×666, which is taller than 600, so the result is 900×600.
    QSize fitted(area.width(), int(area.width() / aspect));
    if (fitted.height() > area.height())
        fitted = QSize(int(area.height() * aspect), area.height());
    // expandedTo clamps negative sizes to zero when the widget is smaller than its margins.
    QRect picture(QPoint(0, 0), fitted.expandedTo(QSize(0, 0)));
    picture.moveCenter(area.center());
    return picture;
}

FullscreenView::FullscreenView(Library& library, Files files, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , files_(std::move(files))
    , picture_(new Thumbnail(library.pools(), maxPixels, this))
    , empty_(new QLabel(tr("No preview yet"), this))
    , close_(new QToolButton(this))
    , name_(captionLabel(this))
    , date_(captionLabel(this))
{
    setObjectName(QStringLiteral("fullscreen"));
    setFocusPolicy(Qt::StrongFocus);
    // paintEvent fills every pixel black, so Qt does not need to clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 60%);"));
    QFont callout = empty_->font();
    callout.setPointSizeF(callout.pointSizeF() * 1.1);
    empty_->setFont(callout);

    close_->setObjectName(QStringLiteral("close"));
    close_->setAccessibleName(tr("Close"));
    close_->setIcon(Icons::icon(QStringLiteral("xmark"), Qt::white));
    close_->setIconSize(QSize(14, 14));
    close_->setFixedSize(closeSize, closeSize);
    // Keeping the focus off the button leaves the keyboard on the view for Escape, Space and the
    // arrow keys.
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 15px; "
                                         "background: rgba(255, 255, 255, 15%); }"
                                         "QToolButton:pressed { background: rgba(255, 255, 255, 30%); }"));
    connect(close_, &QToolButton::clicked, this, [this] { library_.setFullscreen(false); });
}

void FullscreenView::setItem(const Item& item)
{
    // The same item with a new picture (a larger one was made): the old one shows until it arrives.
    const bool sameItem = item_ && item_->id == item.id;
    item_ = item;
    media_ = media(item, files_);
    const bool video = media_.kind == Media::Kind::video;
    if (video) {
        // Made for the first video only: starting the media backend is not for photos to pay.
        if (!player_) {
            player_ = new ProxyPlayer(library_.pools(), this);
            player_->setObjectName(QStringLiteral("player"));
            // Stacked under the close button so the button stays clickable over the video.
            player_->stackUnder(close_);
            // Its controls on black, as the captions are.
            QPalette onBlack = player_->palette();
            onBlack.setColor(QPalette::WindowText, QColor(255, 255, 255, 217));
            onBlack.setColor(QPalette::Window, QColor(96, 96, 96));
            onBlack.setColor(QPalette::Button, QColor(150, 150, 150));
            player_->setPalette(onBlack);
        }
        player_->setUrl(QUrl::fromLocalFile(media_.path), files_.image(item), QSize(int(item.width), int(item.height)));
    } else if (player_ && player_->player()) {
        // Switching to a picture pauses a video that is still playing in the now-hidden player.
        player_->player()->pause();
    }
    if (player_)
        player_->setVisible(video);
    const bool image = media_.kind == Media::Kind::image;
    picture_->setPath(image ? std::optional(media_.path) : std::nullopt, sameItem);
    picture_->setVisible(image);
    empty_->setVisible(media_.kind == Media::Kind::none);
    name_->setText(item.filename);
    // Without a capture date the date caption is hidden, and layoutChildren() reads that to move
    // the name down.
    date_->setText(item.capturedAt ? longDateTimeText(*item.capturedAt) : QString());
    date_->setVisible(item.capturedAt.has_value());
    layoutChildren();
    static constexpr const char* kinds[] = {"the video", "the picture", "nothing"};   // by Media::Kind
    qCInfo(logViews, "viewer shows %s of %s", kinds[int(media_.kind)], qUtf8Printable(item.filename));
}

void FullscreenView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        library_.setFullscreen(false);
        break;
    case Qt::Key_Space:
        if (player_ && player_->isVisible())
            player_->togglePlay();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        // The arrow keys step through the Library's items in list order and select the neighbour;
        // nothing happens past either end.
        if (item_) {
            if (const std::optional<Item> next = step(library_.items(), item_->id, event->key() == Qt::Key_Left ? -1 : 1))
                library_.select(*next);
        }
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Only handled keys are accepted; all other keys go to the base class.
    event->accept();
}

void FullscreenView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void FullscreenView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Takes the focus when shown so the keys work at once.
    setFocus(Qt::OtherFocusReason);
}

void FullscreenView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Pauses playback when the view is hidden so a video does not keep playing unseen.
    if (player_ && player_->player())
        player_->player()->pause();
}

void FullscreenView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void FullscreenView::layoutChildren()
{
    if (item_)
        picture_->setGeometry(pictureRect(size(), *item_));
    // The player gets the full width between the vertical margins rather than the fitted picture
    // rect.
    if (player_)
        player_->setGeometry(rect().adjusted(0, verticalMargin, 0, -verticalMargin));
    empty_->setGeometry(rect());
    close_->move(edgePadding, edgePadding);

    const int nameHeight = name_->sizeHint().height();
    // Uses isHidden rather than isVisible, so the layout is correct even before the view is shown.
    const int dateHeight = !date_->isHidden() ? date_->sizeHint().height() + captionSpacing : 0;
    // Captions stack up from the bottom with the name above the date. For example, with a height
    // of 800, a name height of 16 and a date height of 16 plus 2 spacing, the name's top is 800 −
    // 14 − 18 − 16 = 752 and the date starts at 770.
    const int top = height() - edgePadding - dateHeight - nameHeight;
    name_->setGeometry(0, top, width(), nameHeight);
    date_->setGeometry(0, top + nameHeight + captionSpacing, width(), date_->sizeHint().height());
}
