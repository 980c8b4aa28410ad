/*
 * Wraps plain text with QTextLayout, both for this label and for other widgets that paint text
 * themselves. layOutWrappedText places each line below the last, adding the font's leading before
 * it. Without a painter it only measures; with one it draws. Past maxLines it keeps the lines
 * before the last, then draws the rest of the text from the last line's start, elided on one line.
 * WrappingLabel measures through heightForWidth and paints through the same layOut, so the height
 * it asks for matches what it draws.
 */
#include "Pellmar/views/kit/WrappingLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

WrappingLabel::WrappingLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal layOutWrappedText(const QString& text, const QFont& font, int width, int maxLines, QPainter* painter,
                        const QPointF& topLeft)
{
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    std::optional<QTextLine> cut;   // the last line shown, when text is left after it
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (maxLines > 0 && line.lineNumber() == maxLines) {
            cut = layout.lineAt(maxLines - 1);
            break;
        }
        // A width of at least 1 keeps a zero or negative width from reaching the layout.
        line.setLineWidth(std::max(width, 1));
        height += metrics.leading();
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    if (!painter)
        return height;
    if (!cut) {
        layout.draw(painter, topLeft);
        return height;
    }
    // Only the lines before the cut one are drawn as laid out; the cut line is replaced by the
    // elided rest of the text.
    for (int i = 0; i + 1 < maxLines; ++i)
        layout.lineAt(i).draw(painter, topLeft);
    const QString rest = text.mid(cut->textStart());
    painter->setFont(font);
    painter->drawText(topLeft + cut->position() + QPointF(0, cut->ascent()),
                      metrics.elidedText(rest, Qt::ElideRight, std::max(width, 1)));
    return height;
}

QSize WrappingLabel::sizeHint() const
{
    // At most the width it may take, so that a long text asks for the lines it wraps to there.
    const QMargins margins = contentsMargins();
    const int width = std::min(fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right(), maximumWidth());
    return {width, heightForWidth(width)};
}

QSize WrappingLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return layOut(width - margins.left() - margins.right(), nullptr) + margins.top() + margins.bottom();
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layOut(contentsRect().width(), &painter);
}

int WrappingLabel::layOut(int width, QPainter* painter) const
{
    const qreal height = layOutWrappedText(text(), font(), width, 0, painter, contentsRect().topLeft());
    // The height is at least one line's, so an empty text still takes a line, and it is rounded up
    // so the last row of pixels is not clipped.
    return int(std::ceil(std::max(height, qreal(fontMetrics().height()))));
}
