#pragma once

class QWidget;

// Whether the pointer is over `widget`. Qt's own mark (underMouse) outlives a popup menu that took
// the pointer: the widget that was right-clicked never hears that the pointer left it meanwhile,
// and would keep its hover look until the pointer came back and left again. A widget that draws a
// hover asks this, and draws itself again when its menu closes.
bool pointerOver(const QWidget& widget);
