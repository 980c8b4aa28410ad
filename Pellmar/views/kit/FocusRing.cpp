/*
 * Draws a keyboard-focus ring in the palette's highlight colour, and gives flat push buttons that
 * ring on top of what the style paints.
 */
#include "Pellmar/views/kit/FocusRing.h"

#include <QPainter>
#include <QPalette>
#include <QPen>

namespace {

constexpr qreal ringWidth = 2;
constexpr qreal buttonCornerRadius = 4;

} // namespace

void paintFocusRing(QPainter& painter, const QRectF& area, const QPalette& palette, qreal radius)
{
    // Saving and restoring leaves the caller's pen, brush and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.color(QPalette::Highlight), ringWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so an inset of half its width keeps the whole ring inside `area`.
    const qreal inset = ringWidth / 2.0;
    painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

FlatButton::FlatButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFlat(true);
}

void FlatButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), palette(), buttonCornerRadius);
}
