/*
 * Draws each grid cell from the Cell the ItemGridModel holds for its row. paint takes the 4:3 tile
 * at the top of the cell rectangle and draws its picture, type icon or placeholder, then the
 * badges, then the selection outline, and last the name and caption lines below. Because paint is
 * const, three caches live in mutable members: one placeholder pixmap for the current tile size,
 * ratio and colour, a QIcon per MIME type, and laid-out QStaticText lines keyed by text, font and
 * width. Pictures come from the shared TilePictures by cell id and path.
 */
#include "Pellmar/views/grid/GridCellDelegate.h"

#include "Pellmar/views/grid/GridLayout.h"
#include "Pellmar/views/grid/ItemGridModel.h"
#include "Pellmar/views/grid/TilePainting.h"
#include "Pellmar/views/grid/TilePictures.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/TypeIcon.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

// Badge geometry is in logical pixels; the padding sits between a capsule's edge and its text or
// symbol.
constexpr int badgeMargin = 6;          // around a row of badges
constexpr int badgeHorizontalPadding = 5;
constexpr int badgeVerticalPadding = 2;
constexpr int badgeSpacing = 4;
constexpr int typeIconPadding = 22;
constexpr qreal selectionStroke = 3;
const QColor badgeFill(0, 0, 0, 153);   // black at 0.6

QPainterPath tileShape(const QRectF& tile)
{
    QPainterPath path;
    // Used only for the selection outline; the fill's rounding comes with the pixmaps themselves.
    path.addRoundedRect(tile, grid::tileCornerRadius, grid::tileCornerRadius);
    return path;
}

QFont badgeFont(const QFont& base, bool medium)
{
    // Badges use the caption's smaller size, with medium weight for the copies count.
    QFont font = GridCellDelegate::captionFont(base);
    if (medium)
        font.setWeight(QFont::Medium);
    return font;
}

// A capsule of `size` content drawn with its right or left edge at `x` and its top at `y`.
QRect capsuleRect(QSize content, int x, int y, bool fromRight)
{
    // Content of 30 x 14 gives a 40 x 18 capsule; drawn from the right at x = 200, its left edge
    // is at 160.
    const QSize size(content.width() + 2 * badgeHorizontalPadding, content.height() + 2 * badgeVerticalPadding);
    return fromRight ? QRect(QPoint(x - size.width(), y), size) : QRect(QPoint(x, y), size);
}

// A symbol in the middle of an empty tile, in the quietest text colour.
void paintPlaceholderSymbol(QPainter* painter, const QStyleOptionViewItem& option, const QString& symbol, const QRect& tile)
{
    constexpr int side = 28;
    QColor colour = option.palette.color(QPalette::PlaceholderText);
    colour.setAlphaF(0.6f);
    // A 28-pixel square centred on the tile; the pixmap is requested at the painter's device ratio
    // so it stays sharp.
    const QRect area(tile.center().x() - side / 2, tile.center().y() - side / 2, side, side);
    painter->drawPixmap(area, Icons::pixmap(symbol, side, colour, painter->device()->devicePixelRatioF()));
}

void paintCapsule(QPainter* painter, const QRect& rect)
{
    painter->setPen(Qt::NoPen);
    painter->setBrush(badgeFill);
    // A radius of half the height makes both ends fully round.
    const qreal radius = rect.height() / 2.0;
    painter->drawRoundedRect(rect, radius, radius);
}

} // namespace

GridCellDelegate::GridCellDelegate(TilePictures& pictures, QObject* parent)
    : QAbstractItemDelegate(parent)
    , pictures_(pictures)
{
}

QFont GridCellDelegate::nameFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}

QFont GridCellDelegate::captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.82);
    return font;
}

int GridCellDelegate::textHeight(const QFont& base)
{
    return QFontMetrics(nameFont(base)).height() + grid::cellSpacing + QFontMetrics(captionFont(base)).height();
}

QRect GridCellDelegate::tileRect(const QRect& cell)
{
    // The tile spans the cell's full width and is 3/4 of it tall, rounded: a 201-pixel cell gives
    // 151 from 150.75.
    return {cell.topLeft(), QSize(cell.width(), int(std::lround(cell.width() * 3.0 / 4.0)))};
}

QSize GridCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The hint is the same for every index and is built from the narrowest column width; its tile
    // height uses integer division, where tileRect rounds.
    return {grid::minColumnWidth, grid::minColumnWidth * 3 / 4 + grid::cellSpacing + textHeight(option.font)};
}

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ItemGridModel*>(index.model());
    // Indexes from any other model are left unpainted.
    if (!model)
        return;
    const grid::Cell& cell = model->cell(index.row());
    const QRect tile = tileRect(option.rect);

    // save and restore bracket every pen, font, brush and opacity change made below, including
    // those in paintTile and paintBadges.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintTile(painter, option, cell, tile);
    paintBadges(painter, option, cell, tile);
    // Drawn after the badges so the outline lies over their edges; the 3-pixel pen straddles the
    // rounded shape, half of it inside the tile.
    if (cell.selected) {
        QPen pen(option.palette.color(QPalette::Active, QPalette::Highlight), selectionStroke);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tileShape(tile));
    }

    const QFont name = nameFont(option.font);
    const QFont caption = captionFont(option.font);
    // QRect::bottom is inclusive, hence the + 1 before the spacing; each line is as tall as its
    // own font's height.
    QRect line(option.rect.left(), tile.bottom() + 1 + grid::cellSpacing, option.rect.width(), QFontMetrics(name).height());
    painter->setFont(name);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawStaticText(line.topLeft(), textLine(cell.name, name, line.width()));
    line = QRect(line.left(), line.bottom() + 1 + grid::cellSpacing, line.width(), QFontMetrics(caption).height());
    painter->setFont(caption);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    painter->drawStaticText(line.topLeft(), textLine(cell.caption, caption, line.width()));
    painter->restore();
}

const QStaticText& GridCellDelegate::textLine(const QString& text, const QFont& font, int width) const
{
    TextKey key{text, font, width};
    // The font and width are part of the key, so the same text as a name, a caption or a badge is
    // laid out separately.
    if (const auto found = textLines_.constFind(key); found != textLines_.cend())
        return *found;
    // A few screens of tiles, each with a name, a caption and a badge or two.
    constexpr qsizetype mostLines = 2000;
    // The whole cache is dropped at 2000 entries rather than evicted one line at a time; lines are
    // laid out again as tiles are painted.
    if (textLines_.size() >= mostLines)
        textLines_.clear();
    // Width 0, which the badges use, keeps the text whole.
    QStaticText line(width > 0 ? QFontMetrics(font).elidedText(text, Qt::ElideRight, width) : text);
    line.setTextFormat(Qt::PlainText);   // names come from files and are never markup
    line.prepare(QTransform(), font);
    // The returned reference lasts only until the next call, which may grow or clear the hash.
    return *textLines_.insert(std::move(key), std::move(line));
}

void GridCellDelegate::drawTextLine(QPainter* painter, const QRect& box, const QString& text) const
{
    const QStaticText& line = textLine(text, painter->font(), 0);
    const QSizeF size = line.size();
    // Centring by the laid-out size puts the badge text in the middle of its capsule.
    painter->drawStaticText(QPointF(box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2),
                            line);
}

void GridCellDelegate::paintTile(QPainter* painter, const QStyleOptionViewItem& option, const grid::Cell& cell,
                                 const QRect& tile) const
{
    // Pixmaps of the tile's device pixels, drawn 1:1; a picture is stretched only while a new size decodes.
    const auto drawTile = [&](const QPixmap& pixmap) { painter->drawPixmap(QRectF(tile), pixmap, QRectF(pixmap.rect())); };
    // Fetched for every content kind, since each of them may draw it.
    const QPixmap& placeholder =
        placeholderTile(tile.size(), painter->device()->devicePixelRatioF(), tiles::placeholderColor(option.palette));
    switch (cell.content) {
    case grid::TileContent::placeholder:
        drawTile(placeholder);
        break;
    case grid::TileContent::typeIcon: {
        // The placeholder at half opacity makes the type icon's half-transparent panel; opacity is
        // reset before the icon is drawn.
        painter->setOpacity(0.5);
        drawTile(placeholder);
        painter->setOpacity(1);
        const QRect iconArea = tile.adjusted(typeIconPadding, typeIconPadding, -typeIconPadding, -typeIconPadding);
        typeIcon(cell.mimeType).paint(painter, iconArea, Qt::AlignCenter);
        break;
    }
    case grid::TileContent::picture: {
        // A missing path and a picture that is not yet available both give a null pixmap, which
        // draws the placeholder and any placeholder symbol the cell has.
        const QPixmap picture = cell.picturePath ? pictures_.pixmap(cell.id, *cell.picturePath) : QPixmap();
        if (picture.isNull()) {
            drawTile(placeholder);
            if (cell.placeholderSymbol)
                paintPlaceholderSymbol(painter, option, *cell.placeholderSymbol, tile);
        } else {
            drawTile(picture);
        }
        break;
    }
    }
}

void GridCellDelegate::paintBadges(QPainter* painter, const QStyleOptionViewItem& option, const grid::Cell& cell,
                                   const QRect& tile) const
{
    // The copies count sits at the top left and is laid out from the left edge.
    if (cell.copiesBadge) {
        const QFont font = badgeFont(option.font, true);
        const QFontMetrics metrics(font);
        const QRect capsule = capsuleRect(metrics.size(Qt::TextSingleLine, *cell.copiesBadge),
                                          tile.left() + badgeMargin, tile.top() + badgeMargin, false);
        paintCapsule(painter, capsule);
        painter->setFont(font);
        painter->setPen(Qt::white);
        drawTextLine(painter, capsule, *cell.copiesBadge);
    }

    // Bottom right, laid out from the right: the duration, then the cloud symbol before it.
    const QFont durationFont = badgeFont(option.font, false);
    const QFontMetrics durationMetrics(durationFont);
    // Both bottom capsules share this height, so the cloud capsule lines up with the duration's.
    const int rowHeight = durationMetrics.height() + 2 * badgeVerticalPadding;
    int right = tile.right() + 1 - badgeMargin;
    const int top = tile.bottom() + 1 - badgeMargin - rowHeight;
    if (cell.durationBadge) {
        const QRect capsule = capsuleRect(durationMetrics.size(Qt::TextSingleLine, *cell.durationBadge), right, top, true);
        paintCapsule(painter, capsule);
        painter->setFont(durationFont);
        painter->setPen(Qt::white);
        drawTextLine(painter, capsule, *cell.durationBadge);
        // The cloud capsule then ends badgeSpacing to the left of the duration; with no duration
        // it takes the corner.
        right = capsule.left() - badgeSpacing;
    }
    if (cell.cloudBadge) {
        const int side = durationMetrics.height();
        // Its content is a square as tall as the duration text, which gives it the same height as
        // the duration capsule.
        const QRect capsule = capsuleRect(QSize(side, side), right, top, true);
        paintCapsule(painter, capsule);
        QColor symbol(Qt::white);
        symbol.setAlphaF(0.85f);
        const qreal ratio = painter->device()->devicePixelRatioF();
        const QRect symbolRect(capsule.left() + badgeHorizontalPadding, capsule.top() + badgeVerticalPadding, side, side);
        painter->drawPixmap(symbolRect, Icons::pixmap(QStringLiteral("icloud.and.arrow.down"), side, symbol, ratio));
    }
}

const QPixmap& GridCellDelegate::placeholderTile(QSize size, qreal ratio, const QColor& colour) const
{
    // The pixmap is made in device pixels: a 200 x 150 tile at ratio 2 needs 400 x 300, and the
    // corner radius is scaled by the ratio the same way.
    const QSize pixels = size * ratio;
    // Only one placeholder is kept; a tile of another pixel size, ratio or colour replaces it.
    if (placeholder_.pixels != pixels || placeholder_.ratio != ratio || placeholder_.colour != colour) {
        QImage fill(pixels, QImage::Format_ARGB32_Premultiplied);
        fill.fill(colour);
        placeholder_ = {pixels, ratio, colour,
                        QPixmap::fromImage(tiles::roundedCorners(std::move(fill), grid::tileCornerRadius * ratio))};
    }
    return placeholder_.pixmap;
}

const QIcon& GridCellDelegate::typeIcon(const QString& mimeType) const
{
    // Icons are cached per MIME type and never dropped.
    auto it = typeIcons_.find(mimeType);
    if (it == typeIcons_.end()) {
        const QIcon icon = ::typeIcon(mimeType);
        it = typeIcons_.insert(mimeType, icon);
    }
    return *it;
}
