/*
 * Builds the row of workspace buttons under the sidebar and keeps it in step with the Library's
 * workspace list and current workspace. refresh() matches buttons by workspace id, puts them in
 * list order ahead of the overflow and plus buttons, fixes their Tab stops and calls fitButtons().
 * fitButtons() applies the SwitcherRules to hide the buttons that do not fit and to show the
 * overflow button. Hidden workspaces are reached through the overflow menu; its submenus and each
 * button's context menu get their actions from addCommands(), and every action ends in a Library
 * call. refresh() reruns on Library changes and on palette changes, so the icon colours follow the
 * palette.
 */
#include "Pellmar/views/sidebar/WorkspaceSwitcher.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/views/kit/CoalescedRefresh.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/PlainText.h"
#include "Pellmar/views/kit/PointerHover.h"
#include "Pellmar/views/kit/MenuText.h"
#include "Pellmar/views/kit/TextColors.h"
#include "Pellmar/views/kit/WorkspaceColor.h"
#include "Pellmar/views/sidebar/SwitcherRules.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int symbolSize = 14;

} // namespace

// A round button with a workspace's symbol: white on its colour while current, else in its colour.
class WorkspaceButton : public QAbstractButton {
public:
    // The context menu is requested through customContextMenuRequested, which refresh() connects;
    // Tab reaches the button but a click does not give it focus.
    explicit WorkspaceButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(WorkspaceSwitcher::buttonSide, WorkspaceSwitcher::buttonSide);
        setCursor(Qt::PointingHandCursor);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setFocusPolicy(Qt::TabFocus);
    }

    // Applies a new look and repaints; the workspace id also becomes the object name.
    void setLook(const WorkspaceButtonLook& look)
    {
        look_ = look;
        setObjectName(look.id);
        setToolTip(plainToolTip(look.name));
        setAccessibleName(look.name);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = workspaceColor(look_.tint, palette());
        // With the keyboard, a ring at the edge and the circle inside it, apart, so that the ring
        // shows on a circle of its own colour.
        const qreal inset = hasFocus() ? 3.5 : 0.5;
        const QRectF circle = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        if (look_.current) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(circle);
        } else if (pointerOver(*this)) {
            QColor hover = color;
            // A faint disc in the workspace colour, 40 out of 255 opaque, shows while the pointer
            // is over a button that is not current.
            hover.setAlpha(40);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawEllipse(circle);
        }
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            // The 2-wide ring is centred 1 pixel inside the edge, so it covers 0 to 2, while a
            // focused circle starts at 3.5, leaving a gap between them.
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        const QPixmap symbol = Icons::pixmap(look_.symbol, symbolSize, look_.current ? QColor(Qt::white) : color,
                                             devicePixelRatioF());
        const QPoint corner((width() - symbolSize) / 2, (height() - symbolSize) / 2);
        painter.drawPixmap(corner, symbol);
    }

    // Only the circle answers clicks, and only it opens the menu.
    bool hitButton(const QPoint& position) const override
    {
        const QPointF offset = QPointF(position) - QRectF(rect()).center();
        // A point counts when its distance from the centre is at most half the width, so the
        // corners of the square miss.
        return offset.x() * offset.x() + offset.y() * offset.y() <= (width() / 2.0) * (width() / 2.0);
    }
    bool event(QEvent* event) override
    {
        // A context menu outside the circle is ignored, so Qt passes it on to the parent widget.
        if (event->type() == QEvent::ContextMenu && !hitButton(static_cast<QContextMenuEvent*>(event)->pos())) {
            event->ignore();
            return false;
        }
        return QAbstractButton::event(event);
    }

private:
    WorkspaceButtonLook look_;
};

WorkspaceSwitcher::WorkspaceSwitcher(Library& library, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , row_(new QHBoxLayout(this))
    , more_(new QToolButton(this))
    , new_(new QToolButton(this))
{
    setObjectName(QStringLiteral("workspaceSwitcher"));
    const SwitcherMetrics metrics;
    // The same margin and spacing that shownWorkspaceButtons() assumes when fitButtons() passes it
    // default metrics.
    row_->setContentsMargins(metrics.margin, metrics.margin, metrics.margin, metrics.margin);
    row_->setSpacing(metrics.spacing);
    // The row never asks for the width of all its buttons: those that do not fit go to the menu.
    row_->setSizeConstraint(QLayout::SetNoConstraint);
    more_->setObjectName(QStringLiteral("moreWorkspaces"));
    more_->setFixedSize(buttonSide, buttonSide);
    more_->setAutoRaise(true);
    more_->setIconSize(QSize(symbolSize, symbolSize));
    more_->setToolTip(QStringLiteral("More Workspaces"));
    more_->setAccessibleName(QStringLiteral("More Workspaces"));
    // Hidden until fitButtons() finds a workspace without a button.
    more_->hide();
    row_->addWidget(more_);
    // The overflow menu opens at the button's top-left corner.
    connect(more_, &QToolButton::clicked, this, [this] { popupOverflowMenu(more_->mapToGlobal(QPoint(0, 0))); });
    new_->setObjectName(QStringLiteral("newWorkspace"));
    new_->setFixedSize(buttonSide, buttonSide);
    new_->setAutoRaise(true);
    new_->setIconSize(QSize(symbolSize, symbolSize));
    new_->setToolTip(QStringLiteral("New Workspace"));
    new_->setAccessibleName(QStringLiteral("New Workspace"));
    row_->addWidget(new_);
    row_->addStretch(1);
    connect(new_, &QToolButton::clicked, this, [this] { library_.setEditingWorkspace(library_.newWorkspace()); });

    using P = Library::Prop;
    // Later changes to the workspace list or the current id rerun refresh(); the direct call below
    // makes the buttons exist right away.
    new CoalescedRefresh(library_, {P::workspaces, P::workspaceID}, [this](const QSet<Library::Prop>&) { refresh(); },
                         this);
    refresh();
}

// Null when no button exists for the id.
QAbstractButton* WorkspaceSwitcher::button(const QString& workspaceID) const
{
    return buttons_.value(workspaceID);
}

void WorkspaceSwitcher::refresh()
{
    // Icons are set here rather than once in the constructor, because a palette change also calls
    // refresh() and the secondary text colour follows the palette.
    new_->setIcon(Icons::icon(QStringLiteral("plus"), secondaryTextColor(palette())));
    more_->setIcon(Icons::icon(QStringLiteral("chevron.right"), secondaryTextColor(palette())));
    const QList<WorkspaceButtonLook> looks = workspaceButtons(library_.workspaces(), library_.workspaceID());

    // Buttons are kept by workspace id, so a button under the pointer survives a refresh.
    QHash<QString, WorkspaceButton*> kept;
    for (int i = 0; i < looks.size(); ++i) {
        // take() removes every id still listed from buttons_, so what remains after the loop
        // belongs to workspaces no longer in the list.
        WorkspaceButton* button = buttons_.take(looks[i].id);
        if (!button) {
            button = new WorkspaceButton(this);
            const QString id = looks[i].id;
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                // The check against the current workspace happens at click time, so a click on the
                // current button does nothing.
                if (clickSwitches(id, library_.workspaceID()))
                    library_.setWorkspace(id);
            });
            connect(button, &QWidget::customContextMenuRequested, this, [this, button, id](const QPoint& position) {
                if (QMenu* menu = popupMenu(id, button->mapToGlobal(position)))
                    connect(menu, &QMenu::aboutToHide, button, qOverload<>(&QWidget::update));
            });
        }
        button->setLook(looks[i]);
        // Inserting at i puts the buttons first, in list order, ahead of the overflow and plus
        // buttons added in the constructor.
        row_->insertWidget(i, button);
        kept.insert(looks[i].id, button);
    }
    // Buttons of workspaces that left the list are deleted here.
    qDeleteAll(buttons_);
    buttons_ = kept;
    // order_ keeps the list order for fitButtons(), overflow() and orderTabStops().
    order_.clear();
    for (const WorkspaceButtonLook& look : looks)
        order_.append(look.id);
    orderTabStops();
    fitButtons();
}

void WorkspaceSwitcher::orderTabStops()
{
    // A button made after the window ordered its Tab stops would come last in the window: the
    // buttons go in list order right before the overflow button, after the stop before them.
    QWidget* before = more_->previousInFocusChain();
    // Walks back past widgets that take no focus and past workspace buttons to the last real stop
    // before the group; if the walk comes round to the overflow button, no such stop exists and
    // the order is left alone.
    while (before != more_ && (before->focusPolicy() == Qt::NoFocus || dynamic_cast<WorkspaceButton*>(before)))
        before = before->previousInFocusChain();
    if (before == more_)
        return;
    for (const QString& id : std::as_const(order_)) {
        QWidget* button = buttons_.value(id);
        // Each call places the next button right after the previous stop, so the chain follows
        // list order.
        QWidget::setTabOrder(before, button);
        before = button;
    }
}

void WorkspaceSwitcher::fitButtons()
{
    // The fit uses the switcher's own width and default metrics; the current index is -1 when the
    // current id is not in the list.
    const int shown = shownWorkspaceButtons(int(order_.size()), width(), SwitcherMetrics{});
    const QList<bool> visible = workspaceButtonsShown(int(order_.size()), shown, int(order_.indexOf(library_.workspaceID())));
    for (int i = 0; i < order_.size(); ++i)
        buttons_.value(order_[i])->setVisible(visible[i]);
    // The overflow button shows exactly when some workspace has no button.
    more_->setVisible(shown < order_.size());
}

// Ids of the workspaces whose buttons fitButtons() hid, in list order.
QStringList WorkspaceSwitcher::overflow() const
{
    QStringList hidden;
    for (const QString& id : order_) {
        if (buttons_.value(id)->isHidden())
            hidden.append(id);
    }
    return hidden;
}

// Lists the hidden workspaces in the Library's order, each as a submenu of commands under its
// symbol in its colour.
QMenu* WorkspaceSwitcher::popupOverflowMenu(const QPoint& globalPosition)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList hidden = overflow();
    for (const Workspace& workspace : library_.workspaces()) {
        if (!hidden.contains(workspace.id))
            continue;
        const bool current = workspace.id == library_.workspaceID();
        QMenu* submenu = menu->addMenu(Icons::icon(workspace.symbol, workspaceColor(workspace.tint, palette())),
                                       menuText(workspace.name));
        // Marked while current, which happens only when no button fits.
        submenu->menuAction()->setCheckable(true);
        submenu->menuAction()->setChecked(current);
        addCommands(*submenu, overflowWorkspaceMenu(workspace, current), workspace);
    }
    menu->popup(globalPosition);
    return menu;
}

QSize WorkspaceSwitcher::minimumSizeHint() const
{
    // The current workspace's button, the overflow and the plus buttons.
    const SwitcherMetrics metrics;
    // With the default metrics: 24 + 78 + 12 = 114 wide and 24 + 26 = 50 tall.
    return {2 * metrics.margin + 3 * metrics.side + 2 * metrics.spacing, 2 * metrics.margin + metrics.side};
}

void WorkspaceSwitcher::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can change how many buttons fit.
    fitButtons();
}

QMenu* WorkspaceSwitcher::popupMenu(const QString& workspaceID, const QPoint& globalPosition)
{
    const QList<Workspace>& workspaces = library_.workspaces();
    const auto found = std::find_if(workspaces.begin(), workspaces.end(),
                                    [&](const Workspace& workspace) { return workspace.id == workspaceID; });
    // Null when the id names no workspace in the list.
    if (found == workspaces.end())
        return nullptr;
    // Copied, because every action keeps the workspace the menu was opened for.
    const Workspace workspace = *found;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    addCommands(*menu, workspaceMenu(workspace), workspace);
    menu->popup(globalPosition);
    return menu;
}

void WorkspaceSwitcher::addCommands(QMenu& menu, const QList<WorkspaceMenuEntry>& entries, const Workspace& workspace)
{
    for (const WorkspaceMenuEntry& entry : entries) {
        if (entry.separatorBefore)
            menu.addSeparator();
        QAction* action = menu.addAction(entry.text);
        connect(action, &QAction::triggered, this, [this, workspace, command = entry.command] {
            switch (command) {
            case WorkspaceCommand::switchTo:
                // The check runs again when the action fires, since the current workspace may have
                // changed while the menu was open.
                if (clickSwitches(workspace.id, library_.workspaceID()))
                    library_.setWorkspace(workspace.id);
                break;
            case WorkspaceCommand::edit: library_.setEditingWorkspace(workspace); break;
            case WorkspaceCommand::duplicate: library_.duplicateWorkspace(workspace); break;
            case WorkspaceCommand::remove: library_.setDeletingWorkspace(workspace); break;
            }
        });
    }
}

void WorkspaceSwitcher::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change reruns refresh(), so the plus and overflow icons take the new text colour.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
