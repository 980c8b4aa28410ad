#include "Pellmar/views/kit/ScreenFit.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

QPoint placedWithin(const QRect& frame, const QRect& available)
{
    // The bottom right edge first, so that a frame taller or wider than the area keeps its top
    // left corner, and with it the title bar, on the screen.
    const int x = std::max(std::min(frame.left(), available.right() - frame.width() + 1), available.left());
    const int y = std::max(std::min(frame.top(), available.bottom() - frame.height() + 1), available.top());
    return {x, y};
}

QPoint centredWithin(const QSize& size, const QRect& available)
{
    const QPoint corner(available.left() + (available.width() - size.width()) / 2,
                        available.top() + (available.height() - size.height()) / 2);
    return placedWithin(QRect(corner, size), available);
}

void keepWithinScreen(QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen || !window.isVisible())
        return;
    const QRect frame = window.frameGeometry();
    const QPoint placed = placedWithin(frame, screen->availableGeometry());
    // A window's position is that of its frame.
    if (placed != frame.topLeft())
        window.move(placed);
}
