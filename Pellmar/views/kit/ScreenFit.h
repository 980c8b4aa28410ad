#pragma once

// Keeps a window on its screen: window managers place a new window, or leave one that grew,
// with part of it below the screen's edge.

#include <QPoint>
#include <QRect>

class QWidget;

// The top left corner at which a window's frame lies within `available`, moved as little as it
// can be; a frame larger than the area starts at the area's top left corner.
QPoint placedWithin(const QRect& frame, const QRect& available);

// The top left corner of a frame of `size` centred within `available`, as far as it fits.
QPoint centredWithin(const QSize& size, const QRect& available);

// Moves a shown top-level window within the available area of its screen, when it is not.
void keepWithinScreen(QWidget& window);
