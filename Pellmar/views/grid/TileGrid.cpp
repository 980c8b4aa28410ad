/*
 * A vertically scrolling, pixel-stepped grid view whose cell layout comes from geometry_, with the
 * delegate painting each tile from TilePictures. Every layout change and scroll ends in
 * tilesMoved, which gives TilePictures the tiles on screen and those within a screen's height
 * above and below. TilePictures decodes and keeps pictures only for those tiles. pictureReady
 * repaints just the cell of the tile whose picture arrived.
 */
#include "Pellmar/views/grid/TileGrid.h"

#include "Pellmar/views/grid/GridCellDelegate.h"
#include "Pellmar/views/grid/ItemGridModel.h"
#include "Pellmar/views/grid/TilePictures.h"
#include "Pellmar/views/kit/CachedScrollBarStyle.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

TileGrid::TileGrid(TaskPools& pools, QWidget* parent)
    : QAbstractItemView(parent)
    , model_(new ItemGridModel(this))
    , pictures_(new TilePictures(pools, grid::pictureMaxPixels, this))
    , delegate_(new GridCellDelegate(*pictures_, this))
{
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerPixel);
    // The style is parented to the scroll bar so that it is deleted with the bar; setStyle alone
    // does not take ownership.
    auto* barStyle = new CachedScrollBarStyle;
    barStyle->setParent(verticalScrollBar());
    verticalScrollBar()->setStyle(barStyle);

    connect(pictures_, &TilePictures::pictureReady, this, [this](const QString& id) {
        // The id may have left the model since its decode began, and then rowOf gives a negative
        // row and nothing is repainted.
        if (const int row = model_->rowOf(id); row >= 0)
            viewport()->update(visualRect(model_->index(row)));
    });
}

TileGrid::~TileGrid() = default;

std::optional<QRect> TileGrid::tileOnScreen(const QString& id) const
{
    const int row = model_->rowOf(id);
    if (row < 0)
        return std::nullopt;
    const QRect tile = GridCellDelegate::tileRect(visualRect(model_->index(row)));
    if (!tile.intersects(viewport()->rect()))
        return std::nullopt;
    return tile;
}

QRect TileGrid::visualRect(const QModelIndex& index) const
{
    // Rows past the model's end give an empty rect, which scrollTo takes as nothing to scroll to.
    if (!index.isValid() || index.row() >= model_->rowCount())
        return {};
    return geometry_.cellRect(index.row()).translated(0, -verticalOffset());
}

void TileGrid::scrollTo(const QModelIndex& index, ScrollHint)
{
    const QRect cell = visualRect(index);
    if (cell.isNull())
        return;
    QScrollBar* bar = verticalScrollBar();
    // Scrolls by the least amount. With a viewport 500 high and a cell bottom at 549, the bar
    // moves by 549 + 1 − 500 = 50, which puts the bottom at 499.
    if (cell.top() < 0)
        bar->setValue(bar->value() + cell.top());
    else if (cell.bottom() >= viewport()->height())
        bar->setValue(bar->value() + cell.bottom() + 1 - viewport()->height());
}

QModelIndex TileGrid::indexAt(const QPoint& point) const
{
    // The point is in viewport coordinates, so the offset turns it into content coordinates before
    // the lookup.
    const std::optional<int> row = geometry_.indexAt(point + QPoint(0, verticalOffset()), model_->rowCount());
    return row ? model_->index(*row) : QModelIndex();
}

int TileGrid::verticalOffset() const
{
    return verticalScrollBar()->value();
}

void TileGrid::updateGeometries()
{
    QAbstractItemView::updateGeometries();
    QScrollBar* bar = verticalScrollBar();
    const int height = viewport()->height();
    // Clamped at 0 so that content shorter than the viewport does not scroll.
    bar->setRange(0, std::max(0, geometry_.contentHeight(model_->rowCount()) - height));
    bar->setPageStep(height);
    // A notch of the wheel (three steps) scrolls one row.
    bar->setSingleStep(std::max(1, (geometry_.cellHeight + grid::spacing) / 3));
}

void TileGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    relayout();
}

void TileGrid::changeEvent(QEvent* event)
{
    QAbstractItemView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        relayout();
}

void TileGrid::scrollContentsBy(int dx, int dy)
{
    QAbstractItemView::scrollContentsBy(dx, dy);
    tilesMoved();
}

void TileGrid::relayout()
{
    // The layout depends on both the width and the font's text height, which is why both resizing
    // and a font change come here.
    geometry_ = grid::geometry(viewport()->width(), GridCellDelegate::textHeight(font()));
    updateGeometries();
    viewport()->update();
    // Called after the new geometry and scroll range are set, so that the rows it reports come
    // from the new layout.
    tilesMoved();
}

std::pair<int, int> TileGrid::rowsOnScreen() const
{
    const int top = verticalOffset();
    return geometry_.indexesBetween(top, top + viewport()->height(), model_->rowCount());
}

std::pair<int, int> TileGrid::rowsNearScreen() const
{
    const int top = verticalOffset();
    const int height = viewport()->height();
    // One viewport above and one below: with top 1000 and height 600, the rows between 400 and
    // 2200.
    return geometry_.indexesBetween(top - height, top + 2 * height, model_->rowCount());
}

void TileGrid::tilesMoved()
{
    const auto [first, last] = rowsOnScreen();
    const auto [nearFirst, nearLast] = rowsNearScreen();
    QList<TilePictures::Tile> onScreen;
    QList<TilePictures::Tile> nearScreen;
    // Only rows near the screen are scanned. A cell with no picturePath asks for nothing, so
    // setTiles drops any picture it held.
    for (int row = nearFirst; row <= nearLast; ++row) {
        const grid::Cell& cell = model_->cell(row);
        if (cell.picturePath)
            (row >= first && row <= last ? onScreen : nearScreen)
                .append({cell.id, *cell.picturePath, cell.tileImagePath.value_or(QString()), cell.pictureVersion});
    }
    const qreal ratio = devicePixelRatioF();
    // Every cell has the same size, so row 0's tile gives the size for all of them. It is in
    // device pixels, like the corner radius, so decoded pictures match screen pixels.
    const QSize tile = GridCellDelegate::tileRect(geometry_.cellRect(0)).size() * ratio;
    pictures_->setTiles(onScreen, nearScreen, tile, grid::tileCornerRadius * ratio);
}

void TileGrid::paintTiles(QPainter& painter, const QRect& area)
{
    const int count = model_->rowCount();
    // The area is in viewport coordinates, and rows whose cell misses it are skipped.
    const auto [first, last] = geometry_.indexesBetween(area.top() + verticalOffset(), area.bottom() + verticalOffset(), count);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model_->index(row);
        option.rect = visualRect(index);
        if (option.rect.intersects(area))
            delegate_->paint(&painter, option, index);
    }
}
