/*
 * Builds a main window's content and keeps it in step with the Library. The constructor creates
 * the toolbar, the detail column's strip and stacked grids, the sidebar and inspector in a
 * splitter, the dialog presenter and the hidden fullscreen viewer, then wires their signals. A
 * coalesced refresh on the devices, selected device, fullscreen and selection props drives
 * showContent, which picks the card grid or the item grid, and followFullscreen, which shows or
 * hides the viewer and the toolbar. Tab is ordered through fixed regions, and the keyboard is
 * moved between the search field and the grid. An event filter on the detail column keeps the
 * search bar sized to that column.
 */
#include "Pellmar/views/frame/RootView.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/views/device/CardGrid.h"
#include "Pellmar/views/device/ImportSheet.h"
#include "Pellmar/views/frame/DialogPresenter.h"
#include "Pellmar/views/frame/FullscreenView.h"
#include "Pellmar/views/grid/GridView.h"
#include "Pellmar/views/details/DetailsPane.h"
#include "Pellmar/views/details/ItemMenus.h"
#include "Pellmar/views/kit/CoalescedRefresh.h"
#include "Pellmar/views/sidebar/SidebarView.h"
#include "Pellmar/views/workspace/WorkspaceSheet.h"
#include "Pellmar/views/strip/ActivityStrip.h"
#include "Pellmar/views/toolbar/SearchBar.h"
#include "Pellmar/views/toolbar/SearchToolbar.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Splitter pane widths in pixels; the detail column takes what is left over (see the sizes set in
// the constructor).
constexpr int sidebarMinimumWidth = 220;
constexpr int sidebarWidth = 260;
constexpr int inspectorMinimumWidth = 280;
constexpr int inspectorWidth = 340;
constexpr int inspectorMaximumWidth = 420;
// The detail column's width before it is first laid out.
constexpr int unmeasuredContentWidth = 600;

// An empty pane that another view takes the place of.
// The viewer's preview-folder files, as the Library names them.
FullscreenView::Files viewerFiles(const Library& library)
{
    // Both lambdas capture the Library by reference, so the viewer must not outlive it.
    return {[&library](const Item& item) { return library.proxyURL(item); },
            [&library](const Item& item) { return library.imageURL(item); }};
}

// The confirmations' operations that the Library offers; the others keep their buttons off.
DialogActions dialogActions(Library& library)
{
    // Every lambda holds the Library by reference. moveToTrash and removeSource hand what the
    // Library returns to Tasks::start, the others call the Library directly, and the two sheet
    // factories return a new dialog parented to the widget they are given.
    DialogActions actions;
    actions.removeWorkspace = [&library](const Workspace& workspace) { library.removeWorkspace(workspace); };
    actions.moveToTrash = [&library](const QList<ItemCopy>& copies) { Tasks::start(library.moveToTrash(copies)); };
    actions.trash = [&library](const ItemCopy& copy) { library.trash(copy.item, copy.location); };
    actions.removeSource = [&library](const Source& source) { Tasks::start(library.removeSource(source.id)); };
    actions.rename = [&library](const ItemCopy& copy, const QString& name) { library.rename(copy.item, copy.location, name); };
    actions.workspaceSheet = [&library](const Workspace& workspace, QWidget* parent) -> QDialog* {
        return new WorkspaceSheet(library, workspace, parent);
    };
    actions.importSheet = [&library](const Device& device, QWidget* parent) -> QDialog* {
        return new ImportSheet(library, device, parent);
    };
    return actions;
}

} // namespace

// Members are initialised in their declaration order in the header, which this list follows.
// searchToolbar_ needs toolbar_ as its parent, searchField_ is read from searchToolbar_, and
// strip_ and contentStack_ are parented to detail_, so reordering the declarations would use
// pointers before they are set.
RootView::RootView(Library& library, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , toolbar_(new QToolBar(this))
    , searchToolbar_(new SearchToolbar(library, toolbar_))
    , searchField_(&searchToolbar_->bar().field())
    , detail_(new QWidget(this))
    , strip_(new ActivityStrip(library, detail_))
    , contentStack_(new QStackedWidget(detail_))
    , grid_(new GridView(library, contentStack_))
    , cardGrid_(new CardGrid(library, contentStack_))
    , dialogs_(new DialogPresenter(library, *this, dialogActions(library)))
    , viewer_(new FullscreenView(library, viewerFiles(library), this))
{
    setMinimumSize(minimumWidth, minimumHeight);

    toolbar_->setObjectName(QStringLiteral("toolbar"));
    toolbar_->setMovable(false);
    searchField_->setObjectName(QStringLiteral("search"));
    // Until detail_ is first resized, the bar takes the width for a 600-pixel column: 600 - 24 =
    // 576.
    searchToolbar_->setBarWidth(searchFieldWidth(unmeasuredContentWidth));
    toolbar_->addWidget(searchToolbar_);
    // The search bar hands the keyboard to the grid through the same path as any other caller.
    connect(&searchToolbar_->bar(), &SearchBar::focusGridRequested, this, [this] { setFocusField(Field::grid); });

    grid_->setObjectName(QStringLiteral("grid"));
    // Both menus pop up with this view as their parent, at the anchor and point the grid reports.
    connect(grid_, &GridView::itemMenuRequested, this, [this](const Item& item, const QString& anchor, const QPoint& at) {
        inspector::popupItemMenu(library_, item, anchor, at, this);
    });
    connect(grid_, &GridView::groupMenuRequested, this, [this](const QString& anchor, const QPoint& at) {
        inspector::popupGroupMenu(library_, anchor, at, this);
    });
    cardGrid_->setObjectName(QStringLiteral("cardGrid"));
    contentStack_->addWidget(grid_);
    contentStack_->addWidget(cardGrid_);

    auto* detailLayout = new QVBoxLayout(detail_);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    connect(strip_, &ActivityStrip::ejectRequested, this,
            [this](const Device& device) { Tasks::start(library_.ejectDevice(device)); });
    detailLayout->addWidget(strip_);
    detailLayout->addWidget(contentStack_, 1);
    // Routes detail_'s resize and move events to eventFilter below, which keeps the search bar's
    // width in step with the column.
    detail_->installEventFilter(this);
    searchToolbar_->setColumn(detail_);

    auto* sidebar = new SidebarView(library_, this);
    sidebar->setMinimumWidth(sidebarMinimumWidth);
    auto* inspector = new DetailsPane(library_, this);
    inspector->setMinimumWidth(inspectorMinimumWidth);
    inspector->setMaximumWidth(inspectorMaximumWidth);

    auto* split = new QSplitter(Qt::Horizontal, this);
    // With collapsing off, no pane can be dragged to zero width, so the minimum widths set above
    // hold.
    split->setChildrenCollapsible(false);
    split->addWidget(sidebar);
    split->addWidget(detail_);
    split->addWidget(inspector);
    // Index 1 is detail_, so extra window width goes to the grid column while the side panes keep
    // their sizes.
    split->setStretchFactor(1, 1);
    // At the minimum width of 1100, the three panes start at 260, 1100 - 260 - 340 = 500 and 340
    // pixels.
    split->setSizes({sidebarWidth, minimumWidth - sidebarWidth - inspectorWidth, inspectorWidth});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(split, 1);
    // The viewer is a direct child laid over everything else, and it stays hidden until
    // followFullscreen shows it.
    viewer_->hide();

    // Tab goes from the toolbar to the sidebar, the activity strip's buttons, the grid (or the
    // card's) and the inspector, as they stand in the window.
    tabRegions_ = {toolbar_, sidebar, strip_, contentStack_, inspector};

    // The shortcut of the invisible "Find" button of the window, from wherever its keyboard is.
    auto* find = new QShortcut(QKeySequence::Find, this, [this] { setFocusField(Field::search); });
    // WindowShortcut makes Find work while any widget in this window holds the keyboard, not only
    // this view.
    find->setContext(Qt::WindowShortcut);

    using P = Library::Prop;
    // The callback ignores which props changed and redoes both steps, so a change to any of the
    // four updates both the content pane and the viewer. requestAll is called only after every
    // widget the callback touches exists.
    auto* refresh = new CoalescedRefresh(
        library_, {P::devices, P::selectedDevice, P::fullscreen, P::selection}, [this](const QSet<Library::Prop>&) {
            showContent();
            followFullscreen();
        },
        this);
    refresh->requestAll();
}

QList<QWidget*> RootView::tabStops() const
{
    QList<QWidget*> stops;
    // Regions are visited in tabRegions_ order, so the overall order follows the window's layout
    // rather than Qt's focus chain.
    for (QWidget* region : tabRegions_) {
        // The stops of the region and what lies inside it that can take the keyboard now, in their
        // order in the focus chain, which widgets made later join at its end.
        QWidget* widget = region;
        // The walk starts at the region and follows nextInFocusChain until it returns to the
        // region or the chain ends. It keeps only widgets inside the region that accept Tab and
        // are visible and enabled, and it leaves out widgets that delegate to a focus proxy.
        do {
            if ((widget == region || region->isAncestorOf(widget)) && (widget->focusPolicy() & Qt::TabFocus)
                && !widget->focusProxy() && widget->isVisible() && widget->isEnabled())
                stops.append(widget);
            widget = widget->nextInFocusChain();
        } while (widget && widget != region);
    }
    return stops;
}

bool RootView::focusNextPrevChild(bool next)
{
    const QList<QWidget*> stops = tabStops();
    // If the keyboard is on a widget that is not among the stops, Qt's default focus chain
    // decides.
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    if (at < 0)
        return QWidget::focusNextPrevChild(next);
    const qsizetype count = stops.size();
    // Adding count - 1 steps back without going negative. With 5 stops, Shift+Tab from stop 0
    // gives (0 + 4) % 5 = 4, the last stop, and Tab from stop 4 gives 5 % 5 = 0, the first.
    stops.at((at + (next ? 1 : count - 1)) % count)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

int RootView::searchFieldWidth(int contentWidth)
{
    // A 600-pixel column gives 576. Below 284 the 260-pixel floor applies, so a 200-pixel column
    // still gives 260.
    return std::max(contentWidth - 24, 260);
}

std::optional<Device> RootView::selectedDevice(const QList<Device>& devices, const std::optional<QString>& selected)
{
    // No selection and a selected id whose device has gone both give nullopt, so a removed device
    // falls back to the item grid.
    if (!selected)
        return std::nullopt;
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const Device& device) {
        return device.id() == *selected;
    });
    if (found == devices.end())
        return std::nullopt;
    return *found;
}

void RootView::setFocusField(std::optional<Field> field)
{
    if (!field) {
        // Only focus inside this view is cleared; a widget elsewhere in the window keeps it.
        if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
        return;
    }
    if (*field == Field::search) {
        searchField_->setFocus(Qt::ShortcutFocusReason);
        // Selecting the whole query lets typing after Find replace it.
        searchField_->selectAll();
    } else {
        grid_->setFocus(Qt::OtherFocusReason);
    }
}

std::optional<RootView::Field> RootView::focusField() const
{
    const QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return std::nullopt;
    if (focused == searchField_)
        return Field::search;
    // A focused child of the grid, such as its viewport, also counts as the grid.
    if (focused == grid_ || grid_->isAncestorOf(focused))
        return Field::grid;
    return std::nullopt;
}

QWidget* RootView::content() const
{
    return contentStack_->currentWidget();
}

bool RootView::eventFilter(QObject* watched, QEvent* event)
{
    // Move is handled as well as Resize. The event is never consumed; it always goes on to the
    // base filter.
    if (watched == detail_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        // Over the grid's column, wherever the splitter puts it.
        searchToolbar_->setBarWidth(searchFieldWidth(detail_->width()));
    }
    return QWidget::eventFilter(watched, event);
}

void RootView::showContent()
{
    const std::optional<Device> device = selectedDevice(library_.devices(), library_.selectedDevice());
    if (device) {
        cardGrid_->setDevice(device);
        contentStack_->setCurrentWidget(cardGrid_);
    } else {
        // The card grid is always given the current device, nullopt included, whichever pane is
        // shown.
        cardGrid_->setDevice(std::nullopt);
        contentStack_->setCurrentWidget(grid_);
    }
}

void RootView::followFullscreen()
{
    const bool fullscreen = library_.fullscreen();
    toolbar_->setVisible(!fullscreen);
    const std::optional<Item>& selection = library_.selection();
    // The viewer shows only when fullscreen and a selection are both present. Fullscreen without a
    // selection hides the viewer while the toolbar stays hidden.
    if (fullscreen && selection) {
        // setItem is skipped when the item is unchanged, since this refresh also runs for device
        // and selected-device changes.
        if (viewer_->item() != selection)
            viewer_->setItem(*selection);
        // The geometry is set on each show as well as in resizeEvent, and raise keeps the viewer
        // above the splitter and toolbar.
        viewer_->setGeometry(rect());
        viewer_->raise();
        viewer_->show();
    } else {
        viewer_->hide();
    }
    // fullscreen_ holds the previous state, so the grid takes the keyboard only on the step out of
    // fullscreen, not on every refresh while windowed.
    if (fullscreen_ && !fullscreen)
        setFocusField(Field::grid);
    fullscreen_ = fullscreen;
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The viewer follows the view's size even while hidden, so it covers the whole view when
    // shown.
    viewer_->setGeometry(rect());
}
