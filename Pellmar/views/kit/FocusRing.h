#pragma once

// The ring that shows which control has the keyboard, for the controls that draw themselves or
// that the style draws without one.

#include <QPushButton>
#include <QRectF>

class QPainter;
class QPalette;

// A ring in the highlight colour along the inside of `area`, its corners rounded by `radius`.
void paintFocusRing(QPainter& painter, const QRectF& area, const QPalette& palette, qreal radius);

// A borderless push button. The style draws no focus on a flat button, so it draws its ring while
// it has the keyboard.
class FlatButton : public QPushButton {
    Q_OBJECT
public:
    explicit FlatButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
