/*
 * Combines Qt's underMouse mark with a check of the pointer's current position.
 */
#include "Pellmar/views/kit/PointerHover.h"

#include <QCursor>
#include <QWidget>

bool pointerOver(const QWidget& widget)
{
    return widget.underMouse() && widget.rect().contains(widget.mapFromGlobal(QCursor::pos()));
}
