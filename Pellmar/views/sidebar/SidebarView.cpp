/*
 * Builds the sidebar's scrolling list from the Library and keeps it in step with it. A
 * CoalescedRefresh watches many Library properties and calls rebuild(), which runs
 * flattenSidebar() on inputs() and matches the result against the widgets kept by entry key.
 * rebuild() makes widgets only for new keys, restyles the rest and hides those that left, deleting
 * them later. relayout() then places every widget by hand in one column inside content_. Clicks,
 * keys and context menus look their entry up again by key through positions_ when they happen and
 * turn into Library calls. failuresOpen_ is the view's own state rather than a Library property,
 * so a change to it rebuilds directly.
 */
#include "Pellmar/views/sidebar/SidebarView.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/views/kit/CoalescedRefresh.h"
#include "Pellmar/views/kit/ViewLog.h"
#include "Pellmar/views/sidebar/DeviceRow.h"
#include "Pellmar/views/sidebar/SidebarBlocks.h"
#include "Pellmar/views/sidebar/SidebarRow.h"
#include "Pellmar/views/sidebar/WorkspaceSwitcher.h"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Vertical gaps in pixels used by relayout(): above the first entry, below the last, and between
// two entries.
constexpr int topPadding = 10;
constexpr int bottomPadding = 12;
constexpr int entrySpacing = 2;
// A switch of workspace cross-fades the list over this time, easing in and out.
constexpr int switchMilliseconds = 200;

} // namespace

SidebarView::SidebarView(Library& library, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , scroll_(new QScrollArea(this))
    , content_(new QWidget)
    , switcher_(new WorkspaceSwitcher(library, this))
{
    setObjectName(QStringLiteral("sidebar"));
    // Tab reaches the list, and the arrow keys move through its rows; a click on a row leaves
    // the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("Sidebar"));
    scroll_->setObjectName(QStringLiteral("sidebarScroll"));
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content widget is sized by relayout() rather than by the scroll area, since every entry
    // is placed by hand.
    scroll_->setWidgetResizable(false);
    scroll_->setWidget(content_);
    // Filtering the viewport lets eventFilter() rerun relayout() whenever the viewport is resized,
    // so rows stay as wide as the visible area.
    scroll_->viewport()->installEventFilter(this);
    content_->setObjectName(QStringLiteral("sidebarContent"));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(scroll_, 1);
    column->addWidget(divider);
    column->addWidget(switcher_);

    using P = Library::Prop;
    auto* refresh = new CoalescedRefresh(
        library_,
        {P::sources, P::online, P::allCount, P::favoriteCount, P::notBackedUpCount, P::sourceFilter, P::pathFilter,
         P::smartFilter, P::favoritesOnly, P::notBackedUp, P::selectedDevice, P::pinned, P::workspaces, P::workspaceID,
         P::devices, P::verification, P::failures, P::status, P::lastError, P::trees, P::expanded, P::sourceProgress,
         P::hiddenSources, P::hiddenSmart, P::indexUpgrade},
        [this](const QSet<Library::Prop>& changed) {
            // The fade has to start before rebuild() so that it grabs the old workspace's list
            // while that list is still on screen.
            if (changed.contains(Library::Prop::workspaceID))
                fadeOutContent();
            rebuild();
        },
        this);
    refresh->requestAll();
}

// The returned nodeForKey closure holds the Library by reference, so the inputs must not outlive
// it; upgrading is true whenever an index upgrade is present.
SidebarInputs SidebarView::inputs(const Library& library, bool failuresOpen)
{
    return {
        .workspaceTrees = library.workspaceTrees(),
        .nodeForKey = [&library](const QString& key) { return library.nodeForKey(key); },
        .sources = library.sources(),
        .online = library.online(),
        .hiddenSources = library.hiddenSources(),
        .hiddenSmart = library.hiddenSmart(),
        .pinned = library.pinned(),
        .expanded = library.expanded(),
        .sourceProgress = library.sourceProgress(),
        .allCount = library.allCount(),
        .favoriteCount = library.favoriteCount(),
        .notBackedUpCount = library.notBackedUpCount(),
        .sourceFilter = library.sourceFilter(),
        .favoritesOnly = library.favoritesOnly(),
        .notBackedUp = library.notBackedUp(),
        .selectedDevice = library.selectedDevice(),
        .selectedNodeID = library.selectedNodeID(),
        .workspaceID = library.workspaceID(),
        .upgrading = library.indexUpgrade().has_value(),
        .devices = library.devices(),
        .verification = library.verification(),
        .failures = library.failures(),
        .failedFiles = library.status().failed,
        .lastError = library.lastError(),
        .failuresOpen = failuresOpen,
    };
}

void SidebarView::rebuild()
{
    entries_ = flattenSidebar(inputs(library_, failuresOpen_));
    positions_.clear();
    positions_.reserve(entries_.size());
    // Widgets move out of widgets_ into kept as their keys come up, so whatever is left in
    // widgets_ after the loop belongs to entries that are gone.
    QHash<QString, QWidget*> kept;
    kept.reserve(entries_.size());
    QList<QWidget*> created;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const SidebarEntry& entry = entries_[i];
        positions_.insert(entry.key, i);
        // A reused widget is cast by the new entry's kind in updateWidget(), so a key has to keep
        // the kind it had when its widget was made.
        QWidget* widget = widgets_.take(entry.key);
        if (!widget) {
            widget = createWidget(entry);
            // New widgets are collected here and shown only after relayout(), so they first appear
            // in their final place.
            created.append(widget);
        }
        updateWidget(widget, entry);
        kept.insert(entry.key, widget);
    }
    // What left the list goes later, so that a widget whose click led here finishes its event.
    for (QWidget* gone : std::as_const(widgets_)) {
        gone->hide();
        gone->deleteLater();
    }
    widgets_ = std::move(kept);
    // Each error the list comes to show is noted in the log once, as it reads in the window.
    const SidebarEntry* error = entry(QStringLiteral("error"));
    const QString errorText = error ? error->look.text : QString();
    // The same text on two rebuilds logs once; if the error clears, shownError_ becomes empty, and
    // the same text logs again when it returns.
    if (!errorText.isEmpty() && errorText != shownError_)
        qCInfo(logViews, "sidebar shows the error: %s", qUtf8Printable(errorText));
    shownError_ = errorText;
    // Layout comes before the focus ring and before new widgets are shown, so both see the final
    // geometry.
    relayout();
    showFocusRing();
    // Shown once in place, so that only the new rows in sight are painted.
    for (QWidget* widget : std::as_const(created))
        widget->show();
}

// Handlers capture the entry's key rather than the entry, because entries_ is replaced on every
// rebuild; they resolve the key again when they run and do nothing once it is gone.
QWidget* SidebarView::createWidget(const SidebarEntry& entry)
{
    const QString key = entry.key;
    QWidget* widget = nullptr;
    switch (entry.kind) {
    case SidebarEntryKind::row: {
        auto* row = new SidebarRow(content_);
        connect(row, &SidebarRow::clicked, this, [this, key] { rowClicked(key); });
        connect(row, &SidebarRow::chevronClicked, this, [this, key] { chevronClicked(key); });
        connect(row, &SidebarRow::menuRequested, this, [this, key, row](const QPoint& position) {
            // Connecting the row's update() to the menu's aboutToHide makes the row redraw once
            // its menu closes.
            if (QMenu* menu = popupMenu(key, position))
                connect(menu, &QMenu::aboutToHide, row, qOverload<>(&QWidget::update));
        });
        widget = row;
        break;
    }
    case SidebarEntryKind::header: {
        auto* header = new SidebarSectionHeader(content_);
        connect(header, &SidebarSectionHeader::addClicked, this, [this] { library_.addSource(); });
        widget = header;
        break;
    }
    case SidebarEntryKind::device: {
        // Device entries carry their device; the row is built from it here and given the newer one
        // in updateWidget().
        auto* row = new DeviceRow(library_, *entry.device, content_);
        connect(row, &DeviceRow::indexRequested, this,
                [this](const Device& device) { Tasks::start(library_.indexFolder(device.url, std::nullopt)); });
        connect(row, &DeviceRow::ejectRequested, this,
                [this](const Device& device) { Tasks::start(library_.ejectDevice(device)); });
        widget = row;
        break;
    }
    default: {
        auto* block = new SidebarBlock(entry.kind, content_);
        if (entry.kind == SidebarEntryKind::failures) {
            connect(block, &SidebarBlock::clicked, this, [this] {
                // failuresOpen_ belongs to the view and not to the Library, so no refresh would
                // follow; the block rebuilds at once to open or close the failure list.
                failuresOpen_ = !failuresOpen_;
                rebuild();
            });
        }
        if (entry.kind == SidebarEntryKind::failure)
            connect(block, &SidebarBlock::menuRequested, this,
                    [this, key](const QPoint& position) { popupMenu(key, position); });
        widget = block;
        break;
    }
    }
    // The object name is the entry key, so a widget can be found by it.
    widget->setObjectName(key);
    return widget;
}

// Pushes the entry's current look onto the existing widget, casting by the same kind cases that
// createWidget() used to make it.
void SidebarView::updateWidget(QWidget* widget, const SidebarEntry& entry)
{
    switch (entry.kind) {
    case SidebarEntryKind::row: static_cast<SidebarRow*>(widget)->setLook(entry.look); break;
    case SidebarEntryKind::header: static_cast<SidebarSectionHeader*>(widget)->setLook(entry.look); break;
    case SidebarEntryKind::device: static_cast<DeviceRow*>(widget)->setDevice(*entry.device); break;
    default: static_cast<SidebarBlock*>(widget)->setLook(entry.look); break;
    }
}

// Stacks entries top to bottom at the viewport's width. Rows and devices have fixed heights,
// headers use their size hint, and other blocks ask for the height that fits the width. For
// example, two rows of height 28 are placed at y = 10 and 40, leaving y = 70 and a content height
// of 70 - 2 + 12 = 80; an empty list gives 20.
void SidebarView::relayout()
{
    const int width = scroll_->viewport()->width();
    int y = topPadding;
    for (const SidebarEntry& entry : std::as_const(entries_)) {
        // rebuild() updates entries_ and widgets_ together, so every entry key has a widget here.
        QWidget* widget = widgets_.value(entry.key);
        int height = 0;
        switch (entry.kind) {
        case SidebarEntryKind::row: height = sidebarRowHeight(!entry.look.caption.isEmpty()); break;
        case SidebarEntryKind::device: height = DeviceRow::rowHeight; break;
        case SidebarEntryKind::header: height = widget->sizeHint().height(); break;
        default: height = widget->heightForWidth(width); break;
        }
        const QRect place(0, y, width, height);
        // Geometry is set only when it differs, so an unchanged widget is not moved or resized.
        if (widget->geometry() != place)
            widget->setGeometry(place);
        y += height + entrySpacing;
    }
    content_->resize(width, y - entrySpacing + bottomPadding);
}

void SidebarView::fadeOutContent()
{
    QWidget* viewport = scroll_->viewport();
    // A hidden viewport shows nothing to fade from.
    if (!viewport->isVisible())
        return;
    // A cover left from an earlier switch is removed first; fading_ is a QPointer, so it is
    // already null once that cover has deleted itself.
    delete fading_;
    auto* cover = new QLabel(viewport);
    cover->setObjectName(QStringLiteral("sidebarFade"));
    // Clicks pass through the picture to the new rows beneath it.
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    cover->setPixmap(viewport->grab());
    cover->setGeometry(viewport->rect());
    auto* opacity = new QGraphicsOpacityEffect(cover);
    cover->setGraphicsEffect(opacity);
    cover->show();
    // Raised above the rows, so the rebuild that follows stays under the picture until the fade
    // reveals it.
    cover->raise();
    // The animation is a child of the cover and goes with it when finished deletes the cover.
    auto* fade = new QPropertyAnimation(opacity, "opacity", cover);
    fade->setDuration(switchMilliseconds);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, cover, &QObject::deleteLater);
    fade->start();
    fading_ = cover;
}

// The focus ring shows only while the sidebar has the keyboard, so gaining and losing focus both
// redraw it.
void SidebarView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    showFocusRing();
}

void SidebarView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    showFocusRing();
}

void SidebarView::keyPressEvent(QKeyEvent* event)
{
    const std::optional<qsizetype> current = selectedRow();
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int direction = event->key() == Qt::Key_Up ? -1 : 1;
        // With no selection, Down starts at the first entry and Up at the last, and the loop skips
        // entries that are not rows. For example, with a row selected at 1, a device at 2 and a
        // row at 3, Down tries 2, skips it and selects 3; past either end nothing changes.
        qsizetype next = current ? *current + direction : (direction > 0 ? 0 : entries_.size() - 1);
        while (next >= 0 && next < entries_.size() && entries_[next].kind != SidebarEntryKind::row)
            next += direction;
        if (next >= 0 && next < entries_.size())
            selectRow(entries_[next].key);
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Right opens the selected row, Left closes it.
        if (current) {
            const SidebarEntry& row = entries_[*current];
            // The chevron holds whether the row is open, so Right toggles only a closed row and
            // Left only an open one; rows with no node or no chevron ignore both keys.
            if (row.node && row.look.chevron && *row.look.chevron != (event->key() == Qt::Key_Right))
                library_.toggleExpanded(*row.node);
        }
        break;
    default:
        // Keys other than the arrows go to QWidget, and return skips the accept below.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Index of the first row entry whose look is selected, or none; entries of other kinds are never
// counted.
std::optional<qsizetype> SidebarView::selectedRow() const
{
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].kind == SidebarEntryKind::row && entries_[i].look.selected)
            return i;
    }
    return std::nullopt;
}

void SidebarView::selectRow(const QString& key)
{
    const SidebarEntry* row = entry(key);
    if (!row)
        return;
    // Each target becomes a Library filter: all items clears the filter, favorites and not backed
    // up have calls of their own, and pinned and tree rows filter by their node's source, path and
    // smart value.
    switch (row->target) {
    case RowTarget::allItems: library_.setFilter(std::nullopt, QString(), std::nullopt); break;
    case RowTarget::favorites: library_.showFavorites(); break;
    case RowTarget::notBackedUp: library_.showNotBackedUp(); break;
    case RowTarget::pinned:
    case RowTarget::tree: library_.setFilter(row->node->sourceID, row->node->path, row->node->smart); break;
    }
    // Scrolls only as far as needed to bring the row into view, with no margin.
    if (QWidget* widget = widgets_.value(key))
        scroll_->ensureWidgetVisible(widget, 0, 0);
}

void SidebarView::showFocusRing()
{
    // Without focus no index matches, so every ring is cleared; i == selected is false whenever
    // selected is empty.
    const std::optional<qsizetype> selected = hasFocus() ? selectedRow() : std::nullopt;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].kind == SidebarEntryKind::row)
            static_cast<SidebarRow*>(widgets_.value(entries_[i].key))->setFocusRing(i == selected);
    }
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        relayout();
    // The event still goes on to its usual handling after relayout().
    return QWidget::eventFilter(watched, event);
}

// The pointer points into entries_ and holds only until the next rebuild replaces the list.
const SidebarEntry* SidebarView::entry(const QString& key) const
{
    const auto found = positions_.constFind(key);
    return found == positions_.cend() ? nullptr : &entries_[*found];
}

void SidebarView::rowClicked(const QString& key)
{
    const SidebarEntry* clicked = entry(key);
    if (!clicked)
        return;
    // The node and the toggle decision are taken before selectRow(), so they do not depend on
    // entries_ after it calls into the Library.
    const std::optional<FolderNode> node = clicked->node;
    const bool toggles = clicked->target == RowTarget::tree && tapToggles(clicked->look);
    selectRow(key);
    // Only tree rows for which tapToggles() holds also open or close; other rows are only
    // selected.
    if (toggles)
        library_.toggleExpanded(*node);
}

void SidebarView::chevronClicked(const QString& key)
{
    // A chevron click opens or closes the row without selecting it.
    if (const SidebarEntry* clicked = entry(key); clicked && clicked->node && clicked->look.chevron)
        library_.toggleExpanded(*clicked->node);
}

QMenu* SidebarView::popupMenu(const QString& key, const QPoint& globalPosition)
{
    const SidebarEntry* clicked = entry(key);
    // Failure entries get the file menu; of the other entries only those with a node get a menu,
    // and the rest return null.
    if (clicked && clicked->failure)
        return popupFailureMenu(*clicked->failure, globalPosition);
    if (!clicked || !clicked->node)
        return nullptr;
    const FolderNode node = *clicked->node;
    const std::optional<Source> source = library_.sourceByID(node.sourceID);
    // The menu's state is read once, when it opens: whether the node is pinned, whether its source
    // is online, the source itself and whether a paste can go there.
    const FolderMenuInputs menuInputs{
        .pinned = library_.pinned().contains(node.key()),
        .online = library_.online().contains(node.sourceID),
        .source = source,
        .canPaste = library_.canPaste(node.sourceID, node.path),
    };
    // Tree rows get a menu built with their look as well; pinned rows get the plain folder menu.
    const QList<FolderMenuEntry> entries = clicked->target == RowTarget::tree
                                               ? treeMenu(node, clicked->look, menuInputs)
                                               : folderMenu(menuInputs);

    // The menu belongs to the sidebar and its actions hold their node, so a rebuild while it is
    // open (or the row leaving) does not disturb it.
    auto* menu = new QMenu(this);
    // Deleted when closed, so each popup builds a fresh menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const FolderMenuEntry& item : entries) {
        if (item.separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(item.text);
        // Each action captures the node, the source and its command by value, as they were when
        // the menu opened.
        connect(action, &QAction::triggered, this, [this, node, source, command = item.command] {
            switch (command) {
            case FolderCommand::pin: library_.pin(node); break;
            case FolderCommand::reveal: library_.revealFolder(node.sourceID, node.path); break;
            case FolderCommand::paste: library_.paste(node.sourceID, node.path); break;
            case FolderCommand::toggleExpanded: library_.toggleExpanded(node); break;
            case FolderCommand::rescan: Tasks::start(library_.scan(*source)); break;
            case FolderCommand::verify: Tasks::start(library_.rescan(*source)); break;
            case FolderCommand::stopIndexing: library_.setStoppingSource(source); break;
            }
        });
    }
    menu->popup(globalPosition);
    return menu;
}

QMenu* SidebarView::popupFailureMenu(const Index::FileFailure& failure, const QPoint& globalPosition)
{
    // The entries depend on the failure's source and on whether it is online; when there are none,
    // no menu is made and null is returned.
    const QList<FolderMenuEntry> entries = failureMenu(
        {.online = library_.online().contains(failure.sourceID), .source = library_.sourceByID(failure.sourceID)});
    if (entries.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const FolderMenuEntry& item : entries) {
        connect(menu->addAction(item.text), &QAction::triggered, this,
                [this, failure] { library_.revealFile(failure.sourceID, failure.relativePath); });
    }
    menu->popup(globalPosition);
    return menu;
}
