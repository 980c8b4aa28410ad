/*
 * Draws one sidebar row from a SidebarLook and turns the pointer into the clicked, chevronClicked
 * and menuRequested signals. The row draws a rounded highlight, an optional turning chevron, the
 * icon, the name with an optional caption, and at the trailing end a count and a status dot.
 * setLook stores the look and eases the selection fill and the chevron's turn through animations
 * made only when first needed. It repaints only while some part of the row lies inside its
 * ancestors. paintEvent records whether it shortened the name, and the tooltip handler reads that,
 * so the tooltip follows the last paint.
 */
#include "Pellmar/views/sidebar/SidebarRow.h"

#include "Pellmar/views/kit/FocusRing.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/PointerHover.h"
#include "Pellmar/views/kit/TextColors.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int outerMargin = 6;   // between the highlight and the sidebar's edges
constexpr int trailingPadding = 12;
constexpr int spacing = 6;
constexpr int chevronWidth = 12;
constexpr int chevronHeight = 18;
constexpr int chevronSize = 10;
// The slot the icon is centred in: (18 - 16) / 2 puts the 16 px icon 1 px in from each side.
constexpr int iconBox = 18;
constexpr int iconSize = 16;
constexpr int dotSize = 8;
constexpr qreal cornerRadius = 7;
// The fill's alpha at full level; a hover alone gives 0.18 × 0.4 = 0.072.
constexpr qreal selectedOpacity = 0.18;
// The hover fill, as a part of the selected one.
constexpr qreal hoverLevel = 0.4;
// A change of the highlight or the chevron eases out over this time.
constexpr int changeMilliseconds = 150;

// A fixed pixel size, so the name does not follow the base font's point size, unlike smallFont,
// which scales it.
QFont nameFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(14);
    return font;
}

QFont smallFont(const QFont& base, qreal scale)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * scale);
    return font;
}

} // namespace

// WA_Hover makes the row repaint on enter and leave, which the hover fill in paintEvent needs. The
// focus ring is drawn only when setFocusRing asks for it.
SidebarRow::SidebarRow(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void SidebarRow::setFocusRing(bool shown)
{
    if (focusRing_ == shown)
        return;
    focusRing_ = shown;
    update();
}

// The lambda holds part by reference, so part must live as long as the row; the animation is a
// child of the row and goes with it. Each step stores the level and repaints.
void SidebarRow::setupEased(Eased& part)
{
    part.animation = new QVariantAnimation(this);
    part.animation->setDuration(changeMilliseconds);
    part.animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(part.animation, &QVariantAnimation::valueChanged, this, [this, &part](const QVariant& value) {
        part.level = value.toReal();
        update();
    });
}

// An animation already heading to target is left alone. Any other is stopped, and the new one
// starts from the current level. For example, at 0.6 on the way to 1 with a new target of 0, the
// fill eases from 0.6 down to 0.
void SidebarRow::ease(Eased& part, qreal target, bool smoothly)
{
    if (part.animation && part.animation->state() == QAbstractAnimation::Running) {
        if (part.animation->endValue().toReal() == target)
            return;
        part.animation->stop();
    }
    if (!smoothly || part.level == target) {
        part.level = target;
        return;
    }
    // Made on first use: most rows of a long list never animate.
    if (!part.animation)
        setupEased(part);
    part.animation->setStartValue(part.level);
    part.animation->setEndValue(target);
    part.animation->start();
}

// The first look and any change while off screen jump straight to their levels.
void SidebarRow::setLook(const SidebarLook& look)
{
    if (hasLook_ && look == look_)
        return;
    // The height hint depends only on whether there is a caption (30 or 38 px), so only that
    // change needs the layout to recompute.
    const bool heightChanged = look.caption.isEmpty() != look_.caption.isEmpty();
    const bool onScreen = isOnScreen();
    const bool smoothly = hasLook_ && onScreen;
    look_ = look;
    hasLook_ = true;
    ease(highlight_, look_.selected ? 1 : 0, smoothly);
    ease(chevron_, look_.chevron.value_or(false) ? 1 : 0, smoothly);
    setAccessibleName(look_.text);
    if (heightChanged)
        updateGeometry();
    // Every update marks the row for the next paint, and each marked row costs that paint a pass
    // over all its siblings: thousands of rows out of sight would hold the GUI thread for long.
    if (onScreen)
        update();
}

// Walks up to the window, moving the rect into each parent's coordinates and clipping it by that
// parent. An empty result means the row is scrolled or clipped out. Covering by other windows is
// not checked.
bool SidebarRow::isOnScreen() const
{
    if (!isVisible())
        return false;
    QRect shown = rect();
    for (const QWidget* widget = this; !widget->isWindow() && widget->parentWidget(); widget = widget->parentWidget()) {
        shown.translate(widget->pos());
        shown &= widget->parentWidget()->rect();
        if (shown.isEmpty())
            return false;
    }
    return true;
}

QSize SidebarRow::sizeHint() const
{
    return {200, sidebarRowHeight(!look_.caption.isEmpty())};
}

// Empty when there is no chevron, so contains() fails. At depth 1 the indent is 24, and the target
// spans x 20 to 40 around the 12 px drawn from 24.
QRect SidebarRow::chevronRect() const
{
    if (!look_.chevron)
        return {};
    // A little wider than drawn, so the small target is easy to hit.
    const int left = sidebarRowIndent(look_.depth);
    return QRect(left - 4, (height() - chevronHeight) / 2, chevronWidth + 8, chevronHeight);
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor secondary = secondaryTextColor(pal);

    const QRectF plate = QRectF(rect()).adjusted(outerMargin, 0, -outerMargin, 0);
    // Hovering never dims a selected row, and a row fading out of selection under the pointer
    // stays at least at the hover level.
    const qreal fillLevel = std::max(highlight_.level, pointerOver(*this) ? hoverLevel : 0.0);
    if (fillLevel > 0) {
        QColor fill = pal.color(QPalette::Highlight);
        fill.setAlphaF(selectedOpacity * fillLevel);
        QPainterPath path;
        path.addRoundedRect(plate, cornerRadius, cornerRadius);
        painter.fillPath(path, fill);
    }
    if (focusRing_)
        paintFocusRing(painter, plate, pal, cornerRadius);

    const qreal ratio = devicePixelRatioF();
    const int middle = height() / 2;
    int x = sidebarRowIndent(look_.depth);
    // reservesChevron keeps the icon column in line with sibling rows that do have a chevron.
    if (look_.chevron || look_.reservesChevron) {
        if (look_.chevron) {
            const QPixmap chevron = Icons::pixmap(QStringLiteral("chevron.right"), chevronSize, secondary, ratio);
            painter.save();
            painter.translate(x + chevronWidth / 2.0, middle);
            // Level 0 leaves the arrow as drawn and level 1 turns it a quarter turn about its
            // centre, so the ease shows as rotation.
            painter.rotate(90 * chevron_.level);
            painter.drawPixmap(QPointF(-chevronSize / 2.0, -chevronSize / 2.0), chevron);
            painter.restore();
        }
        x += chevronWidth + spacing;
    }

    const QPixmap icon = Icons::pixmap(look_.icon, iconSize, pal.color(QPalette::WindowText), ratio);
    painter.drawPixmap(x + (iconBox - iconSize) / 2, middle - iconSize / 2, icon);
    x += iconBox + spacing;

    // From the trailing end: the count, then the dot.
    int right = width() - outerMargin - trailingPadding;
    const QString count = sidebarCountText(look_.count);
    if (!count.isEmpty()) {
        QFont countFont = smallFont(font(), 0.85);
        painter.setFont(countFont);
        painter.setPen(secondary);
        const int countWidth = painter.fontMetrics().horizontalAdvance(count);
        painter.drawText(QRect(right - countWidth, 0, countWidth, height()), Qt::AlignVCenter | Qt::AlignRight, count);
        right -= countWidth + spacing;
    }
    if (look_.dot) {
        QColor dot = *look_.dot ? QColor(0x34c759) : secondary;
        // A false dot is the secondary text colour at 40 % opacity.
        if (!*look_.dot)
            dot.setAlphaF(0.4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(QRectF(right - dotSize, middle - dotSize / 2.0, dotSize, dotSize));
        right -= dotSize + spacing;
    }

    // Zero when the count and dot use up all the width, so elidedText gets no negative width.
    const int textWidth = std::max(0, right - x);
    const QFont name = nameFont(font());
    const QFontMetrics nameMetrics(name);
    painter.setFont(name);
    painter.setPen(pal.color(QPalette::WindowText));
    const QString shownName = nameMetrics.elidedText(look_.text, Qt::ElideMiddle, textWidth);
    // Written during paint, so the tooltip only knows about the name as last drawn.
    nameShortened_ = shownName != look_.text;
    if (look_.caption.isEmpty()) {
        painter.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, shownName);
        return;
    }
    const QFont caption = smallFont(font(), 0.8);
    const QFontMetrics captionMetrics(caption);
    const int block = nameMetrics.height() + captionMetrics.height();
    // The two lines are centred as one block. With a name line of 17 and a caption line of 13 in a
    // 38 px row, the block is 30 and starts at 4.
    const int top = (height() - block) / 2;
    painter.drawText(QRect(x, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, shownName);
    painter.setFont(caption);
    painter.setPen(secondary);
    painter.drawText(QRect(x, top + nameMetrics.height(), textWidth, captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     captionMetrics.elidedText(look_.caption, Qt::ElideMiddle, textWidth));
}

// Tooltip events are always taken here. hideText clears any tooltip left from an earlier,
// shortened name.
bool SidebarRow::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    // The whole name, only where the row shortens it.
    if (nameShortened_)
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Qt::convertFromPlainText(look_.text), this);
    else
        QToolTip::hideText();
    return true;
}

void SidebarRow::mousePressEvent(QMouseEvent* event)
{
    // Remembered at press, since the release alone cannot tell a drag off the chevron from a click
    // on it. Accepting makes the release come back to this row.
    pressedOnChevron_ = chevronRect().contains(event->position().toPoint());
    event->accept();
}

void SidebarRow::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the row cancels. A press on the chevron with a release elsewhere on the
    // row counts as a plain click.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    if (pressedOnChevron_ && chevronRect().contains(event->position().toPoint()))
        Q_EMIT chevronClicked();
    else
        Q_EMIT clicked();
}

void SidebarRow::contextMenuEvent(QContextMenuEvent* event)
{
    Q_EMIT menuRequested(event->globalPos());
}
