/*
 * Paints the sidebar's section headers and its blocks of other kinds (empty text, verification,
 * failures, a failure, more failures, an error, progress) directly, without child labels. A
 * block's kind picks its lines (text, font, colour, line limit) and its padding. heightForWidth
 * sums the lines' heights with the same textHeight that paintEvent uses to step down, so the space
 * asked for matches what is drawn. setLook ignores an equal look and otherwise asks for a new
 * layout and a repaint. Clicks and context menus leave a block as signals.
 */
#include "Pellmar/views/sidebar/SidebarBlocks.h"

#include "Pellmar/views/kit/ElidedLabel.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/PlainText.h"
#include "Pellmar/views/kit/TextColors.h"
#include "Pellmar/views/kit/WrappingLabel.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <cmath>

namespace {

// The header's text band; headerTop and headerBottom add space above and below it, 14 + 16 + 4 =
// 34 pixels in all.
constexpr int headerHeight = 16;
constexpr int headerTop = 14;
constexpr int headerBottom = 4;
constexpr int headerSide = 12;
constexpr int emptyTextHeight = 30;
constexpr int emptyTextIndent = 40;
constexpr int progressHeight = 8;
// The track's thickness inside a progress block: (8 - 4) / 2 = 2 pixels above and below it.
constexpr int progressBar = 4;
constexpr int progressLeading = 36;
constexpr int progressTrailing = 14;
constexpr int blockPadding = 12;
constexpr int lineSpacing = 2;
// Side of the chevron drawn at the left of failure blocks; their text starts 6 pixels past it.
constexpr int disclosureSize = 9;

QFont scaled(const QFont& base, qreal scale, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    // Scales the point size: 0.85 of 13 points gives 11.05.
    font.setPointSizeF(base.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

QColor faded(QColor color, qreal opacity)
{
    // Multiplies the alpha, so a colour that is already translucent fades further: 0.5 at 0.7
    // gives 0.35.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

SidebarSectionHeader::SidebarSectionHeader(QWidget* parent) : QWidget(parent), add_(new QToolButton(this))
{
    setFocusPolicy(Qt::NoFocus);
    add_->setFocusPolicy(Qt::NoFocus);
    add_->setAutoRaise(true);
    add_->setObjectName(QStringLiteral("add"));
    add_->setFixedSize(20, headerHeight);
    add_->setIconSize(QSize(12, 12));
    add_->setToolTip(QStringLiteral("Add a folder or drive"));
    add_->setAccessibleName(QStringLiteral("Add a folder or drive"));
    // Hidden until hovered, and shown then only when the look allows adding.
    add_->hide();
    connect(add_, &QToolButton::clicked, this, &SidebarSectionHeader::addClicked);
}

void SidebarSectionHeader::setLook(const SidebarLook& look)
{
    // An equal look leaves everything as it is, with no repaint.
    if (look == look_)
        return;
    look_ = look;
    setAccessibleName(look_.text);
    showAdd();
    update();
}

QSize SidebarSectionHeader::sizeHint() const
{
    return {200, headerTop + headerHeight + headerBottom};
}

void SidebarSectionHeader::showAdd()
{
    // The icon is made again each time, so it follows the palette's secondary colour.
    add_->setIcon(Icons::icon(QStringLiteral("plus"), secondaryTextColor(palette())));
    add_->setVisible(look_.canAdd && hovering_);
}

void SidebarSectionHeader::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    hovering_ = true;
    showAdd();
}

void SidebarSectionHeader::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    hovering_ = false;
    showAdd();
}

void SidebarSectionHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Right-aligned headerSide from the edge, with its top level with the text band.
    add_->move(width() - headerSide - add_->width(), headerTop);
}

void SidebarSectionHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(scaled(font(), 0.85, QFont::DemiBold));
    painter.setPen(secondaryTextColor(palette()));
    // The text's width leaves room for the add button even while it is hidden, so the title does
    // not shift on hover. E.g. width 200: 200 - 24 - 20 = 156.
    const QRect area(headerSide, headerTop, width() - 2 * headerSide - add_->width(), headerHeight);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(look_.text, Qt::ElideRight, area.width()));
}

SidebarBlock::SidebarBlock(SidebarEntryKind kind, QWidget* parent) : QWidget(parent), kind_(kind)
{
    setFocusPolicy(Qt::NoFocus);
    // Fixed vertically with height-for-width, so the layout gives the block the height
    // heightForWidth returns for its width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SidebarBlock::setLook(const SidebarLook& look)
{
    if (look == look_)
        return;
    look_ = look;
    setAccessibleName(look_.text);
    // A failure's name and error and the last error may be shortened; the whole of them, with
    // the failed file's path, is in the tooltip.
    if (kind_ == SidebarEntryKind::failure)
        setToolTip(plainToolTip(look_.toolTip));
    else if (kind_ == SidebarEntryKind::error)
        setToolTip(plainToolTip(look_.text));
    // A new text can change the wrapped height, so the layout asks again.
    updateGeometry();
    update();
}

QList<SidebarBlock::Line> SidebarBlock::lines() const
{
    const QColor primary = primaryTextColor(palette());
    const QColor secondary = secondaryTextColor(palette());
    switch (kind_) {
    case SidebarEntryKind::emptyText: {
        QFont font = this->font();
        font.setPixelSize(14);
        // maxLines 1 is one elided line, 0 wraps without limit, and 2 caps a failure's caption at
        // two lines.
        return {{look_.text, font, faded(secondary, 0.7), 1}};
    }
    case SidebarEntryKind::verification:
        return {{look_.text, scaled(font(), 0.85, QFont::DemiBold), primary, 0},
                {look_.caption, scaled(font(), 0.85), secondary, 0}};
    case SidebarEntryKind::failures:
        return {{look_.text, scaled(font(), 0.85), primary, 0}};
    case SidebarEntryKind::failure:
        return {{look_.text, scaled(font(), 0.85), primary, 1}, {look_.caption, scaled(font(), 0.8), secondary, 2}};
    case SidebarEntryKind::moreFailures:
        return {{look_.text, scaled(font(), 0.85), secondary, 1}};
    case SidebarEntryKind::error:
        // The error colour is fixed, not taken from the palette.
        return {{look_.text, scaled(font(), 0.85), QColor(0xd7, 0x26, 0x2d), 0}};
    default:
        // Progress and any kind not listed have no lines.
        return {};
    }
}

QMargins SidebarBlock::padding() const
{
    switch (kind_) {
    case SidebarEntryKind::emptyText: return {emptyTextIndent, 0, blockPadding, 0};
    // The left padding clears the chevron: 12 + 9 + 6 = 27.
    case SidebarEntryKind::failures: return {blockPadding + disclosureSize + 6, blockPadding, blockPadding, blockPadding};
    case SidebarEntryKind::failure:
    case SidebarEntryKind::moreFailures: return {blockPadding + disclosureSize + 6, 2, blockPadding, 2};
    default: return {blockPadding, blockPadding, blockPadding, blockPadding};
    }
}

// The height of a line's text in `width`, wrapped and cut to its number of lines.
static int textHeight(const QFont& font, const QString& text, int maxLines, int width)
{
    const QFontMetrics metrics(font);
    // A single line is elided rather than wrapped, so its height is the font's.
    if (maxLines == 1)
        return metrics.height();
    // At least one line's height, so an empty text keeps its place.
    return std::max(int(std::ceil(layOutWrappedText(text, font, width, maxLines, nullptr, {}))), metrics.height());
}

int SidebarBlock::heightForWidth(int width) const
{
    // Progress and empty text have fixed heights, whatever the width.
    if (kind_ == SidebarEntryKind::progress)
        return progressHeight;
    if (kind_ == SidebarEntryKind::emptyText)
        return emptyTextHeight;
    const QMargins margins = padding();
    const int inner = width - margins.left() - margins.right();
    int height = margins.top() + margins.bottom();
    const QList<Line> all = lines();
    for (int i = 0; i < all.size(); ++i)
        height += textHeight(all[i].font, all[i].text, all[i].maxLines, inner) + (i > 0 ? lineSpacing : 0);
    return height;
}

QSize SidebarBlock::sizeHint() const
{
    // Before the block has a width, its height is measured at 200.
    return {200, heightForWidth(width() > 0 ? width() : 200)};
}

void SidebarBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (kind_ == SidebarEntryKind::progress) {
        const QRectF track(progressLeading, (height() - progressBar) / 2.0, width() - progressLeading - progressTrailing,
                           progressBar);
        painter.setPen(Qt::NoPen);
        painter.setBrush(faded(secondaryTextColor(palette()), 0.3));
        painter.drawRoundedRect(track, 2, 2);
        // Done over total, clamped to 0 through 1; with no total the bar stays empty. E.g. 3 of 12
        // fills a quarter of the track.
        const double share = look_.total > 0 ? std::clamp(double(look_.done) / double(look_.total), 0.0, 1.0) : 0.0;
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * share, track.height())), 2, 2);
        return;
    }

    const QMargins margins = padding();
    const int inner = width() - margins.left() - margins.right();
    if (kind_ == SidebarEntryKind::failures) {
        const QPixmap chevron = Icons::pixmap(QStringLiteral("chevron.right"), disclosureSize,
                                              secondaryTextColor(palette()), devicePixelRatioF());
        painter.save();
        // Rotating about the chevron's centre turns it to point down while the failures are open.
        painter.translate(blockPadding + disclosureSize / 2.0, height() / 2.0);
        if (look_.open)
            painter.rotate(90);
        painter.drawPixmap(QPointF(-disclosureSize / 2.0, -disclosureSize / 2.0), chevron);
        painter.restore();
    }
    // Empty text is centred vertically on its one line; other kinds start at the top padding.
    int y = kind_ == SidebarEntryKind::emptyText ? (height() - QFontMetrics(lines().first().font).height()) / 2
                                                 : margins.top();
    for (const Line& line : lines()) {
        const int lineHeight = textHeight(line.font, line.text, line.maxLines, inner);
        painter.setFont(line.font);
        painter.setPen(line.color);
        if (line.maxLines == 1) {
            // Unclipped: an underscore reaches below the line's height in some fonts.
            const QRect area(margins.left(), y, inner, lineHeight);
            painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                             elidedPath(line.text, painter.fontMetrics(), inner));
        } else {
            // Wrapped text uses the shared layout, cut with an ellipsis at its limit.
            layOutWrappedText(line.text, line.font, inner, line.maxLines, &painter, QPointF(margins.left(), y));
        }
        // Steps by the same height heightForWidth counted for the line.
        y += lineHeight + lineSpacing;
    }
}

void SidebarBlock::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is left to whatever handles the signal.
    Q_EMIT menuRequested(event->globalPos());
}

void SidebarBlock::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release inside the block counts as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
