/*
 * Builds the scrolling frame that the detail panels sit in, and the labels, titles and dividers
 * they fill it with. A PanelFrame is a scroll area with one content widget, sized to the pane's
 * width, whose column stacks the panel's widgets from the top down. The label helpers share one
 * styling step. That step scales the font from the label's own size and, for secondary text,
 * switches the label's window text colour. clearLayout empties a layout that such widgets were put
 * in, and deletes the widgets too.
 */
#include "Pellmar/views/details/PanelFrame.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/views/kit/ElidedLabel.h"
#include "Pellmar/views/kit/TextColors.h"
#include "Pellmar/views/kit/WrappingLabel.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Only the font's size and weight change, starting from the label's current font. Headline is bold
// at that size, callout is left as it is, caption is 0.88 of it and caption2 is 0.8. A font with
// no positive point size, such as one sized in pixels, counts as 10 points, which gives captions
// of 8.8 and 8.
void setTextStyle(QLabel& label, TextStyle style, bool secondary)
{
    QFont font = label.font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    switch (style) {
    case TextStyle::headline: font.setBold(true); break;
    case TextStyle::callout: break;
    case TextStyle::caption: font.setPointSizeF(base * 0.88); break;
    case TextStyle::caption2: font.setPointSizeF(base * 0.8); break;
    }
    label.setFont(font);
    // The secondary colour is worked out from the label's current palette and set on this label
    // alone.
    if (secondary) {
        QPalette palette = label.palette();
        palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
        label.setPalette(palette);
    }
}

} // namespace

PanelFrame::PanelFrame(QWidget* parent)
    : QScrollArea(parent)
    , content_(new QWidget(this))
    , column_(new QVBoxLayout(content_))
{
    setFrameShape(QFrame::NoFrame);
    // Tab stops at the panel's buttons, never at the panel itself, which would show no focus.
    setFocusPolicy(Qt::NoFocus);
    // The content follows the viewport's width, and the horizontal bar is off, so long lines must
    // wrap or elide instead of scrolling sideways.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar only while the content is taller than the pane, as the desktop shows them.
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(14);
    // Children gather at the top, and spare height is left below them instead of being spread
    // between them.
    column_->setAlignment(Qt::AlignTop);
    setWidget(content_);
}

void PanelFrame::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // After the layout has placed the content, where it begins in the window.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            qCInfo(logSelection, "inspector content top: %f", double(content_->mapTo(window(), QPoint(0, 0)).y()));
    });
}

QLabel* panelLabel(TextStyle style, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text, so names from files or devices that hold < or & show as typed and are never read
    // as rich text.
    label->setTextFormat(Qt::PlainText);
    setTextStyle(*label, style, secondary);
    return label;
}

QLabel* panelTitle(QWidget* parent)
{
    // Unlike panelLabel, this leaves the label's text format as it is.
    auto* title = new WrappingLabel(parent);
    setTextStyle(*title, TextStyle::headline, false);
    return title;
}

ElidedLabel* elidedPanelLabel(TextStyle style, bool secondary, QWidget* parent, Qt::TextElideMode mode)
{
    auto* label = new ElidedLabel(parent, mode);
    setTextStyle(*label, style, secondary);
    return label;
}

QWidget* panelDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void clearLayout(QLayout& layout)
{
    // takeAt(0) hands over items until it returns null. Spacers and nested layouts have no widget,
    // and deleting a null widget does nothing.
    while (QLayoutItem* old = layout.takeAt(0)) {
        delete old->widget();
        delete old;
    }
}
