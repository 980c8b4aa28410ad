/*
 * Shortens paths and label texts to a pixel width with Qt's font metrics. elidedPath keeps the
 * file name whole where it can; ElidedLabel keeps its whole text apart from what it shows, and
 * elides it again on each new text and each resize.
 */
#include "Pellmar/views/kit/ElidedLabel.h"

#include "Pellmar/views/kit/PlainText.h"

#include <QFontMetrics>

#include <algorithm>

QString elidedPath(const QString& path, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    // With no slash, name is the whole path. Example: at width 100, a name 40 wide leaves 60 for
    // the folders, elided in their middle.
    if (slash < 0 || nameWidth >= width)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    // Empty where not even the ellipsis fits beside the name.
    return metrics.elidedText(path.left(slash + 1), Qt::ElideMiddle, width - nameWidth) + name;
}

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent)
    , mode_(mode)
{
    // Plain text, so a name that looks like markup is shown as written.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text)
{
    if (text == fullText_)
        return;
    fullText_ = text;
    setToolTip(plainToolTip(text));
    // The size hint depends on the full text, so layouts must ask again.
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Asks for the full text's width plus the side margins, so a layout that has room shows the
    // text whole.
    return {fontMetrics().horizontalAdvance(fullText_) + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A zero minimum width lets layouts squeeze the label, and eliding takes over.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    setText(fontMetrics().elidedText(fullText_, mode_, std::max(width(), 0)));
}
