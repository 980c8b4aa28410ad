/*
 * A stacked widget that shows one detail panel for whatever is selected in the Library. A
 * CoalescedRefresh watches the listed Library properties and calls refresh(). refresh() passes a
 * summary of the selection to inspector::choosePanel, creates that panel the first time it is
 * needed, refreshes it and brings it to the front. Panels that are not shown are kept but not
 * refreshed.
 */
#include "Pellmar/views/details/DetailsPane.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/views/device/DevicePanels.h"
#include "Pellmar/views/details/GroupPanel.h"
#include "Pellmar/views/details/ItemDetailPanel.h"
#include "Pellmar/views/details/LocationPanel.h"
#include "Pellmar/views/kit/CoalescedRefresh.h"

using PanelKind = inspector::Panel;

DetailsPane::DetailsPane(Library& library, QWidget* parent)
    : QStackedWidget(parent)
    , library_(library)
{
    setObjectName(QStringLiteral("inspector"));
    using P = Library::Prop;
    // The callback ignores which properties changed; any change to a listed property re-chooses
    // and refreshes the shown panel.
    refresh_ = new CoalescedRefresh(
        library,
        {P::selectedIDs, P::selection, P::devices, P::selectedDevice, P::deviceFiles, P::deviceFilesLeftOut, P::selectedCards,
         P::selectedCardFile, P::locations, P::online, P::copies, P::probable, P::fileFacts, P::favorites, P::photoFavorites,
         P::previewFailure, P::sources,
         P::items, P::itemLocations, P::sourceFilter, P::pathFilter, P::smartFilter, P::favoritesOnly, P::notBackedUp,
         P::summary, P::heroItems, P::onlyHere, P::workspaceID, P::workspaces, P::indexUpgrade},
        [this](const QSet<Library::Prop>&) { refresh(); }, this);
    // Asks for a refresh at construction, so a panel is chosen without waiting for a Library
    // change.
    refresh_->requestAll();
}

inspector::PanelState DetailsPane::stateOf(const Library& library)
{
    // Only counts and presence flags of the selection reach choosePanel, along with the devices
    // and the selected device.
    return {library.selectedIDs().size(), library.selection().has_value(), library.devices(),
            library.selectedDevice(), library.selectedCards().size(), library.selectedCardFile().has_value()};
}

QWidget& DetailsPane::panel(PanelKind kind)
{
    // Each kind of panel is made once, parented to this pane and added to the stack; later calls
    // return the same widget.
    if (const auto found = panels_.find(kind); found != panels_.end())
        return *found->second;
    QWidget* made = nullptr;
    switch (kind) {
    case PanelKind::item: made = new ItemDetailPanel(library_, this); break;
    case PanelKind::group: made = new GroupPanel(library_, this); break;
    case PanelKind::location: made = new LocationPanel(library_, this); break;
    case PanelKind::cardGroup: made = new CardGroupPanel(library_, this); break;
    case PanelKind::cardFile: made = new CardFilePanel(library_, this); break;
    case PanelKind::device: made = new DevicePanel(library_, this); break;
    }
    panels_.emplace(kind, made);
    addWidget(made);
    return *made;
}

ItemDetailPanel& DetailsPane::itemDetail()
{
    return static_cast<ItemDetailPanel&>(panel(PanelKind::item));
}

// Only the chosen panel is refreshed; a hidden panel keeps its last contents until it is chosen
// and refreshed again.
void DetailsPane::refresh()
{
    shown_ = inspector::choosePanel(stateOf(library_));
    QWidget& current = panel(shown_);
    switch (shown_) {
    case PanelKind::item: itemDetail().refresh(); break;
    case PanelKind::group: static_cast<GroupPanel&>(current).refresh(); break;
    case PanelKind::location: static_cast<LocationPanel&>(current).refresh(); break;
    case PanelKind::cardGroup: static_cast<CardGroupPanel&>(current).refresh(); break;
    case PanelKind::cardFile: static_cast<CardFilePanel&>(current).refresh(); break;
    case PanelKind::device: static_cast<DevicePanel&>(current).refresh(); break;
    }
    setCurrentWidget(&current);
}
