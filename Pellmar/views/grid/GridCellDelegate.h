#pragma once

#include <QAbstractItemDelegate>
#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QStaticText>

class TilePictures;

namespace grid {
struct Cell;
}

// Paints the cells of the item grid from the model's Cells: the 4:3 tile with its picture, the
// type icon of a document without a preview or the placeholder, its badges and selection stroke,
// and under it the name and the caption, each on one line. A tile's rounded shape comes with its
// picture (rounded where it is decoded) or with the placeholder's pixmap, so tiles are drawn as
// plain blits: a fill through a clip path would cost the GUI thread many times more, and Qt's raster
// engine would hand its spans to a thread pool and wait for it.
class GridCellDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    GridCellDelegate(TilePictures& pictures, QObject* parent = nullptr);

    // The fonts of the name and the caption lines, from the view's font.
    static QFont nameFont(const QFont& base);
    static QFont captionFont(const QFont& base);
    // Height of the name and caption lines with the spacing between them.
    static int textHeight(const QFont& base);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The 4:3 picture part of a cell `cell` (the rest is its text).
    static QRect tileRect(const QRect& cell);

private:
    void paintTile(QPainter* painter, const QStyleOptionViewItem& option, const grid::Cell& cell, const QRect& tile) const;
    void paintBadges(QPainter* painter, const QStyleOptionViewItem& option, const grid::Cell& cell, const QRect& tile) const;
    const QIcon& typeIcon(const QString& mimeType) const;
    // `text` in `font` on one line, cut with an ellipsis to `width` unless 0, laid out once.
    const QStaticText& textLine(const QString& text, const QFont& font, int width) const;
    // `text` in the painter's font, centred in `box`.
    void drawTextLine(QPainter* painter, const QRect& box, const QString& text) const;
    const QPixmap& placeholderTile(QSize size, qreal ratio, const QColor& colour) const;

    TilePictures& pictures_;
    mutable QHash<QString, QIcon> typeIcons_;
    // The placeholder's rounded fill, made again when the tiles' size, ratio or colour changes.
    struct PlaceholderTile {
        QSize pixels;
        qreal ratio = 0;
        QColor colour;
        QPixmap pixmap;
    };
    mutable PlaceholderTile placeholder_;
    // Names, captions and badges as laid out: shaping them on every paint cost the GUI thread more
    // than blitting the tiles. Emptied when it holds many more lines than a screen shows.
    struct TextKey {
        QString text;
        QFont font;
        int width = 0;
        bool operator==(const TextKey&) const = default;
        friend size_t qHash(const TextKey& key, size_t seed) { return qHashMulti(seed, key.text, key.font, key.width); }
    };
    mutable QHash<TextKey, QStaticText> textLines_;
};
