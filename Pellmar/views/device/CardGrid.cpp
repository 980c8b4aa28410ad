/*
 * Shows the media files of the selected card or drive as grid tiles, and turns clicks on them into
 * ticks through the Library. A CoalescedRefresh watches the Library's listing, search, order and
 * tick properties and calls rebuild. rebuild reads the visible files through the actions, works
 * out the overlay message and applies one cell per file to the model. Previews come from
 * CardPreviews: tilesMoved asks for the photos on screen, and each preview that arrives rebuilds
 * the cells if its file is still shown. Painting draws the tiles first, then any overlay message
 * on top of them.
 */
#include "Pellmar/views/device/CardGrid.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/views/grid/GridCellDelegate.h"
#include "Pellmar/views/grid/ItemGridModel.h"
#include "Pellmar/views/kit/CoalescedRefresh.h"
#include "Pellmar/views/kit/Icons.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

constexpr int overlaySymbolSize = 44;
constexpr int overlaySpacing = 8;

} // namespace

CardGridActions CardGridActions::of(Library& library)
{
    CardGridActions actions;
    // Every action captures the Library by reference, so the Library must outlive the grid.
    actions.visibleFiles = [&library](const QString& device) { return library.visibleCardFiles(device); };
    actions.click = [&library](const CardFile& file, const QList<CardFile>& visible, bool command, bool shift) {
        library.clickCard(file, visible, command, shift);
    };
    actions.clearSelection = [&library] {
        library.setSelectedCardFile(std::nullopt);
        library.setSelectedCards({});
    };
    actions.preview = [&library](CardFile file) { return library.cardPreview(std::move(file)); };
    return actions;
}

CardGrid::CardGrid(Library& library, QWidget* parent)
    : CardGrid(library, CardGridActions::of(library), library.pools(), parent)
{
}

CardGrid::CardGrid(Library& library, CardGridActions actions, TaskPools& pools, QWidget* parent)
    : TileGrid(pools, parent)
    , library_(library)
    , actions_(std::move(actions))
    , previews_(new CardPreviews(actions_.preview, this))
{
    // A preview for a file that is no longer in the model causes no rebuild and no repaint.
    connect(previews_, &CardPreviews::previewReady, this, [this](const QString& url) {
        if (model_->rowOf(url) >= 0)
            applyCells();
    });

    using P = Library::Prop;
    // The callback gets the set of properties that changed; only a change of deviceFiles counts as
    // a new listing.
    auto* refresh = new CoalescedRefresh(library_, {P::deviceFiles, P::query, P::sort, P::ascending, P::selectedCards},
                                         [this](const QSet<P>& changed) { rebuild(changed.contains(P::deviceFiles)); }, this);
    refresh->requestAll();
}

CardGrid::~CardGrid() = default;

void CardGrid::setDevice(const std::optional<Device>& device)
{
    // A device equal by Device's == leaves the tiles, the scroll position and the previews as they
    // are.
    if (device_ == device)
        return;
    // Another card, or the same one mounted again, may hold other files under the same names.
    if (!device || !device_ || device->id() != device_->id())
        previews_->clear();
    device_ = device;
    // A new device starts at the top of its tiles.
    verticalScrollBar()->setValue(0);
    rebuild(false);
}

void CardGrid::rebuild(bool newListing)
{
    // A new listing reads again the files that gave no preview before; a click, a search or a new
    // order shows the same files, and reading them again from the card would only slow it down.
    if (newListing)
        previews_->forgetFailures();
    // No device or no visibleFiles action gives no files, the same as a device that is still being
    // listed.
    files_ = device_ && actions_.visibleFiles ? actions_.visibleFiles(device_->id()) : std::nullopt;
    overlay_ = device_ ? cards::overlay(files_, library_.query(), device_->name) : cards::Overlay{};
    applyCells();
}

void CardGrid::applyCells()
{
    const QSet<QString>& ticked = library_.selectedCards();
    QList<grid::Cell> cells;
    for (const CardFile& file : files_.value_or(QList<CardFile>()))
        cells.append(cards::cardCell(file, ticked.contains(file.url), previews_->preview(file)));
    // Only a change in the row count needs a new layout. With the same count the tiles stay where
    // they are, but tilesMoved still asks for previews of the photos now on screen.
    const int before = model_->rowCount();
    model_->apply(cells);
    if (model_->rowCount() != before)
        relayout();
    else
        tilesMoved();
    viewport()->update();
}

// Previews are asked for the photos on screen, most urgent first.
void CardGrid::tilesMoved()
{
    if (files_) {
        const auto [first, last] = rowsOnScreen();
        QList<CardFile> wanted;
        // The loop stops at the end of files_ as well as at the last row on screen. Videos and
        // other kinds ask for no preview.
        for (int row = first; row <= last && row < files_->size(); ++row)
            if ((*files_)[row].kind == MediaKind::photo)
                wanted.append((*files_)[row]);
        previews_->want(wanted);
    }
    TileGrid::tilesMoved();
}

void CardGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        clickAt(event);
}

// The second press of a double click is one more single click.
void CardGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        clickAt(event);
}

void CardGrid::clickAt(QMouseEvent* event)
{
    // The hit test uses the tile inside the cell, so a press in a cell's margin counts as empty
    // space.
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onTile = index.isValid() && GridCellDelegate::tileRect(visualRect(index)).contains(event->position().toPoint());
    // Empty space, a press before the card is listed, or a row past the listing clears the
    // selection instead of ticking a file.
    if (!onTile || !files_ || index.row() >= files_->size()) {
        if (actions_.clearSelection)
            actions_.clearSelection();
        return;
    }
    // The event's flags and the keyboard's, so a Command held while the click arrives counts.
    const Qt::KeyboardModifiers modifiers = event->modifiers() | QGuiApplication::queryKeyboardModifiers();
    if (actions_.click)
        actions_.click((*files_)[index.row()], *files_, modifiers & Qt::ControlModifier, modifiers & Qt::ShiftModifier);
}

void CardGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // Tiles are painted only within the event's rect; the overlay is drawn whole over them each
    // time.
    paintTiles(painter, event->rect());
    paintOverlay(painter);
}

void CardGrid::paintOverlay(QPainter& painter)
{
    if (overlay_.kind == cards::Overlay::Kind::none)
        return;
    // The message keeps the grid's padding from every edge of the viewport.
    const QRect area = viewport()->rect().adjusted(grid::padding, grid::padding, -grid::padding, -grid::padding);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;

    if (overlay_.kind == cards::Overlay::Kind::looking) {
        // A small busy indicator beside its label.
        const QFontMetrics metrics(font());
        // The indicator is a square as tall as a line of text, and the label's width is measured
        // so that the pair is centred together. With a 16-pixel line and a 100-pixel label, width
        // is 16 + 8 + 100 = 124, starting 62 pixels left of centre.
        const int side = metrics.height();
        const int width = side + overlaySpacing + metrics.horizontalAdvance(overlay_.title);
        const QPoint origin(area.center().x() - width / 2, area.center().y() - side / 2);
        painter.setPen(QPen(secondary, 2));
        painter.setRenderHint(QPainter::Antialiasing);
        // Angles are in sixteenths of a degree. The arc starts at the top (90°) and runs 270°
        // clockwise, which leaves a quarter gap. It is inset by 2 so the 2-pixel pen stays inside
        // the square.
        painter.drawArc(QRect(origin, QSize(side, side)).adjusted(2, 2, -2, -2), 90 * 16, -270 * 16);
        painter.setPen(secondary);
        painter.drawText(QRect(origin.x() + side + overlaySpacing, origin.y(), width, side), Qt::AlignLeft | Qt::AlignVCenter,
                         overlay_.title);
        return;
    }

    QFont title = font();
    // The title is 1.35 times the widget font, so a 10-point font gives 13.5 points.
    title.setPointSizeF(font().pointSizeF() * 1.35);
    title.setBold(true);
    // The title is measured in the padded area with word wrap, so a long title's box is as tall as
    // all its wrapped lines.
    const QRect titleBox = QFontMetrics(title).boundingRect(area, flags, overlay_.title);
    QRect descriptionBox;
    // Without a description, descriptionBox stays a null rect; that null rect later decides
    // whether its gap and height count.
    if (!overlay_.description.isEmpty())
        descriptionBox = QFontMetrics(font()).boundingRect(area, flags, overlay_.description);
    // Symbol, gap and title are stacked, plus a gap and the description when there is one. For
    // example 44 + 8 + 20 + 8 + 32 = 112 pixels, centred in the area's height.
    const int height = overlaySymbolSize + overlaySpacing + titleBox.height()
        + (descriptionBox.isNull() ? 0 : overlaySpacing + descriptionBox.height());
    int y = area.top() + (area.height() - height) / 2;
    const QRect symbol(area.center().x() - overlaySymbolSize / 2, y, overlaySymbolSize, overlaySymbolSize);
    painter.drawPixmap(symbol, Icons::pixmap(overlay_.symbol, overlaySymbolSize, secondary, devicePixelRatioF()));
    y += overlaySymbolSize + overlaySpacing;
    painter.setFont(title);
    // The title takes the text colour, while the symbol and the description take the quieter
    // placeholder colour.
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(area.left(), y, area.width(), titleBox.height()), flags, overlay_.title);
    if (!descriptionBox.isNull()) {
        y += titleBox.height() + overlaySpacing;
        painter.setFont(font());
        painter.setPen(secondary);
        painter.drawText(QRect(area.left(), y, area.width(), descriptionBox.height()), flags, overlay_.description);
    }
}

