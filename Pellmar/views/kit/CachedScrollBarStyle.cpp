#include "Pellmar/views/kit/CachedScrollBarStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

CachedScrollBarStyle::CachedScrollBarStyle(QStyle* base)
    // Without a base a proxy would make the platform's default style, not the one the
    // application was given.
    : QProxyStyle(base ? base : QStyleFactory::create(QApplication::style()->name()))
{
}

void CachedScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                              QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar || bar->rect.isEmpty() || !painter->device()) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }

    // The groove is drawn first and under everything else, so the rest drawn over its picture
    // comes out as the style draws the whole.
    QStyleOptionSlider groove = *bar;
    groove.subControls &= SC_ScrollBarGroove;
    const qreal ratio = painter->device()->devicePixelRatioF();
    const Key key{bar->rect.size(),
                  ratio,
                  bar->palette.cacheKey(),
                  int(bar->state),
                  int(bar->activeSubControls),
                  int(groove.subControls),
                  bar->orientation,
                  bar->direction};
    if (cached_.isNull() || !(key == cachedKey_)) {
        QPixmap pixmap(bar->rect.size() * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter groovePainter(&pixmap);
        groovePainter.setFont(painter->font());
        groovePainter.setPen(painter->pen());
        groovePainter.setBrush(painter->brush());
        groovePainter.setRenderHints(painter->renderHints());
        groove.rect.moveTopLeft({0, 0});
        QProxyStyle::drawComplexControl(control, &groove, &groovePainter, widget);
        groovePainter.end();
        cached_ = pixmap;
        cachedKey_ = key;
    }
    // In bands of a few dozen lines: under a clip that is not one rectangle Qt's raster engine
    // blends a picture line by line, and hands more than about a hundred lines to its thread pool.
    constexpr int bandLines = 64;
    const QRect pixels = cached_.rect();
    for (int top = 0; top < pixels.height(); top += bandLines) {
        const QRect band(0, top, pixels.width(), std::min(bandLines, pixels.height() - top));
        painter->drawPixmap(QRectF(bar->rect.topLeft() + QPointF(band.topLeft()) / ratio, QSizeF(band.size()) / ratio), cached_,
                            band);
    }

    QStyleOptionSlider rest = *bar;
    rest.subControls &= ~SC_ScrollBarGroove;
    if (rest.subControls)
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}
