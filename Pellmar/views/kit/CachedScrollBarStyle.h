#pragma once

#include <QPixmap>
#include <QProxyStyle>

// The style of a scroll bar that scrolls a long view: draws it as its base style does, but keeps
// the groove, which does not change as the bar scrolls, as a pixmap and only blits it, drawing the
// slider, the pages beside it and the arrow buttons over that picture. A style such as
// Fusion fills the whole groove with a gradient on every change of value, and Qt's raster engine
// hands a fill of that many lines to its thread pool while the GUI thread waits: with every core
// decoding pictures, that wait made a scrolling grid stall for milliseconds at a time.
//
// Set it on one scroll bar (QWidget::setStyle) and keep it alive as long as the scroll bar.
class CachedScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    // `base`: the style to draw with (owned); when null, a style of the application style's kind.
    explicit CachedScrollBarStyle(QStyle* base = nullptr);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    // What the groove looks like: everything of the option but the value.
    struct Key {
        QSize size;
        qreal ratio = 0;
        qint64 palette = 0;
        int state = 0;
        int activeSubControls = 0;
        int subControls = 0;
        Qt::Orientation orientation = Qt::Vertical;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        bool operator==(const Key&) const = default;
    };

    mutable Key cachedKey_;
    mutable QPixmap cached_;
};
