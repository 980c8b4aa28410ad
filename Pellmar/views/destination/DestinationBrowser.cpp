/*
 * Builds the sheet where the user picks where imports go. On the left is a list of places: recent
 * targets, import locations and Photos. On the right are a caption, a page of folder columns or of
 * album groups and albums, and a bar with a create button and a search field. Every change goes
 * through refresh(), which takes a fresh BrowserInput from the library and redraws each part from
 * it. Clicks go through choose(), which stores the target, refreshes and emits targetChanged.
 * load() runs on each show and fetches the album tree and the recent targets in the background,
 * dropping answers meant for an earlier show.
 */
#include "Pellmar/views/destination/DestinationBrowser.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/SourceOrder.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/PhotosFolderLibrary.h"
#include "Pellmar/media/PhotosReading.h"
#include "Pellmar/platform/PhotoLibrary.h"
#include "Pellmar/views/destination/FolderColumns.h"
#include "Pellmar/views/frame/AlertDialog.h"
#include "Pellmar/views/kit/ElidedLabel.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/TextColors.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace destination;

namespace {

constexpr int placeListWidth = 180;
constexpr int groupListWidth = 200;
constexpr int searchWidth = 200;
constexpr int rowHeight = 24;
enum Page { emptyPage, folderPage, albumPage };
// Item data: kindRole holds a PlaceRow::Kind, indexRole the row's position in the list it was
// built from, and idRole an album group's id.
enum Role { kindRole = Qt::UserRole, indexRole, idRole };

QFrame* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QListWidget* rowList(QWidget* parent)
{
    auto* list = new QListWidget(parent);
    // Rows are never selected; the chosen row is shown by addRow's tint instead.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    list->setTextElideMode(Qt::ElideMiddle);
    list->setSpacing(1);
    list->setIconSize(QSize(14, 14));
    return list;
}

// A row of either list: its symbol in the accent colour and a tinted background while highlighted.
QListWidgetItem* addRow(QListWidget* list, const QString& title, const QString& symbol, bool highlighted)
{
    const QPalette& palette = list->palette();
    const QColor accent = palette.color(QPalette::Highlight);
    auto* item = new QListWidgetItem(Icons::icon(symbol, highlighted ? accent : secondaryTextColor(palette)), title, list);
    item->setSizeHint(QSize(0, rowHeight));
    if (highlighted) {
        QColor tint = accent;
        tint.setAlphaF(0.18);
        item->setBackground(tint);
    }
    return item;
}

void addHeader(QListWidget* list, const QString& title)
{
    auto* item = new QListWidgetItem(title, list);
    QFont font = list->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    item->setFont(font);
    item->setForeground(secondaryTextColor(list->palette()));
    // Headers take no clicks or focus, and kindRole marks them so that placeClicked ignores them.
    item->setFlags(Qt::NoItemFlags);
    item->setSizeHint(QSize(0, rowHeight + 6));
    item->setData(kindRole, int(PlaceRow::Kind::header));
}

QCoro::Task<> loadRecent(QPointer<DestinationBrowser> browser, Library& library,
                         std::function<void(DestinationBrowser&, QList<ImportTarget>)> apply)
{
    QList<ImportTarget> recent = co_await library.recentImportTargets();
    // The browser may be gone by the time the recent targets arrive; the QPointer is then null and
    // nothing is applied.
    if (browser)
        apply(*browser, std::move(recent));
}

} // namespace

PhotosAlbums PhotosAlbums::system()
{
    // Access is asked afresh each time the first function runs; the second reads the tree and is
    // run on a pool thread by load().
    return {[] { return isPhotoAccessGranted(sharedPhotoLibrary()->authorizationStatus()); },
            [] { return logDuplicateFolderNames(*sharedPhotoLibrary()); }};
}

DestinationBrowser::DestinationBrowser(Library& library, bool allowsNewAlbum, QWidget* parent)
    : DestinationBrowser(library, allowsNewAlbum, PhotosAlbums::system(), poolFolderLister(library.pools()), parent)
{
}

DestinationBrowser::DestinationBrowser(Library& library, bool allowsNewAlbum, PhotosAlbums photos,
                                       std::unique_ptr<FolderLister> lister, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , allowsNewAlbum_(allowsNewAlbum)
    , photos_(std::move(photos))
    , places_(rowList(this))
    , caption_(new ElidedLabel(this, Qt::ElideLeft))
    , middle_(new QStackedWidget(this))
    , columns_(new FolderColumns(std::move(lister), middle_))
    , groups_(rowList(this))
    , albums_(rowList(this))
    , action_(new QPushButton(this))
    , search_(new QLineEdit(this))
{
    places_->setObjectName(QStringLiteral("places"));
    places_->setFixedWidth(placeListWidth);
    places_->setAutoFillBackground(true);
    // The place list's base becomes the window colour at 40% opacity.
    QPalette quiet = places_->palette();
    QColor background = quiet.color(QPalette::Window);
    background.setAlphaF(0.4);
    quiet.setColor(QPalette::Base, background);
    places_->setPalette(quiet);
    connect(places_, &QListWidget::itemClicked, this, &DestinationBrowser::placeClicked);

    caption_->setObjectName(QStringLiteral("caption"));
    QPalette secondary = caption_->palette();
    secondary.setColor(QPalette::WindowText, secondaryTextColor(secondary));
    caption_->setPalette(secondary);
    caption_->setContentsMargins(9, 0, 0, 0);

    auto* albumPane = new QWidget(middle_);
    auto* albumLayout = new QHBoxLayout(albumPane);
    albumLayout->setContentsMargins(0, 0, 0, 0);
    albumLayout->setSpacing(0);
    groups_->setObjectName(QStringLiteral("groups"));
    groups_->setFixedWidth(groupListWidth);
    albums_->setObjectName(QStringLiteral("albums"));
    albumLayout->addWidget(groups_);
    albumLayout->addWidget(divider(Qt::Vertical, albumPane));
    albumLayout->addWidget(albums_, 1);
    connect(groups_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Picking a group only changes which albums are listed; the target stays as it was.
        albumFolder_ = item->data(idRole).toString();
        refresh();
    });
    connect(albums_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int index = item->data(indexRole).toInt();
        // The list is rebuilt with the same grouping, folder and search that fillAlbums used, so a
        // row's index finds its album. The new-album row has index -1 and fails the bounds check.
        const QList<PhotosNode> shown = filterAlbums(albumGroups(albumTree_), albumFolder_, search_->text());
        if (index >= 0 && index < shown.size())
            choose(albumTarget(shown[index]));
    });
    middle_->insertWidget(emptyPage, new QWidget(middle_));
    middle_->insertWidget(folderPage, columns_);
    middle_->insertWidget(albumPage, albumPane);
    // The columns report a picked folder, or none, and it becomes the target through choose, which
    // emits targetChanged.
    columns_->coordinator().onPick = [this](const std::optional<QString>& folder) {
        choose(folder ? std::optional(ImportTarget::folder(*folder)) : std::nullopt);
    };

    action_->setObjectName(QStringLiteral("newFolder"));
    connect(action_, &QPushButton::clicked, this, &DestinationBrowser::askName);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setFixedWidth(searchWidth);
    // The clear button draws our own symbol: the style's would load the icon theme on the GUI
    // thread as the sheet opens.
    auto* clear = search_->addAction(Icons::icon(QStringLiteral("xmark.circle.fill"), secondaryTextColor(palette())),
                                     QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearSearch"));
    clear->setToolTip(QStringLiteral("Clear"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, search_, &QLineEdit::clear);
    connect(search_, &QLineEdit::textChanged, clear, [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    // Each keystroke redraws the middle page with the new search.
    connect(search_, &QLineEdit::textChanged, this, &DestinationBrowser::refresh);

    auto* bar = new QHBoxLayout;
    bar->addWidget(action_);
    bar->addStretch(1);
    bar->addWidget(search_);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(12, 12, 12, 12);
    right->setSpacing(8);
    right->addWidget(caption_);
    right->addWidget(middle_, 1);
    right->addLayout(bar);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(places_);
    layout->addWidget(divider(Qt::Vertical, this));
    layout->addLayout(right, 1);

    // This first pass runs before the recent targets and albums are loaded; load() fills them in
    // once the sheet is shown.
    refresh();
}

DestinationBrowser::~DestinationBrowser() = default;

void DestinationBrowser::setTarget(const std::optional<ImportTarget>& target)
{
    // Unlike choose, setting the target from outside emits no targetChanged; an equal target does
    // nothing.
    if (target_ == target)
        return;
    target_ = target;
    // The owner's folder may have been made after the columns were listed (the default Downloads
    // in a home without one), so they are listed again to show and select it.
    if (target_ && std::holds_alternative<ImportTarget::Folder>(target_->destination))
        ++reload_;
    refresh();
}

void DestinationBrowser::choose(const std::optional<ImportTarget>& target)
{
    // A repeated choice neither refreshes nor emits.
    if (target_ == target)
        return;
    target_ = target;
    refresh();
    Q_EMIT targetChanged(target_);
}

BrowserInput DestinationBrowser::input() const
{
    // Locations are read and sorted afresh at each call. The label function captures this, so the
    // input must not outlive the browser.
    QList<Source> locations = library_.importLocations();
    sortInSourceOrder(locations);
    return {target_, root_, recent_, locations, photos_.access && photos_.access(), allowsNewAlbum_,
            [this](const ImportTarget& target) { return library_.destinationLabel(target); }};
}

void DestinationBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void DestinationBrowser::load()
{
    // Each show gets a number, and answers carry it. An answer is dropped when a later show has
    // started, so a slow reading from an earlier opening cannot overwrite a newer one.
    const quint64 show = ++shows_;
    albumsLoaded_ = false;
    recentLoaded_ = false;
    // Without access or a reader, the album tree is left as it was and counted as loaded.
    if (photos_.access && photos_.access() && photos_.readTree) {
        whenDone(library_.pools().run(Priority::userInitiated, photos_.readTree), this, [this, show](const QList<PhotosNode>& tree) {
            if (show != shows_)
                return;
            albumTree_ = tree;
            albumsLoaded_ = true;
            refresh();
        });
    } else {
        albumsLoaded_ = true;
    }
    Tasks::start(loadRecent(this, library_, [show](DestinationBrowser& browser, QList<ImportTarget> recent) {
        if (show != browser.shows_)
            return;
        browser.recent_ = std::move(recent);
        browser.recentLoaded_ = true;
        browser.refresh();
    }));
}

void DestinationBrowser::refresh()
{
    const BrowserInput in = input();
    const std::optional<QString> place = currentPlace(in);
    // The first pass only records the place; later passes notice a move to another place.
    if (!placeShown_ || place != shownPlace_) {
        // A new place starts with an empty search; the first one keeps what is there.
        const bool moved = placeShown_;
        placeShown_ = true;
        shownPlace_ = place;
        // Returns after clearing because clear() emits textChanged, which enters refresh again
        // with empty text. Example: with "beach" typed on a location, picking Photos clears it,
        // and the second pass draws Photos with no search.
        if (moved && !search_->text().isEmpty()) {
            search_->clear();   // refreshes again
            return;
        }
    }

    fillPlaces(in);
    caption_->setFullText(caption(in));
    const BottomBar bar = bottomBar(in);
    action_->setVisible(bar.button.has_value());
    action_->setText(bar.button.value_or(QString()));
    action_->setEnabled(bar.buttonEnabled);
    search_->setPlaceholderText(bar.placeholder);

    if (photosMode(in)) {
        middle_->setCurrentIndex(albumPage);
        fillAlbums(in);
    } else if (const std::optional<Source> location = currentLocation(in)) {
        middle_->setCurrentIndex(folderPage);
        // The folder target becomes the columns' selection only when it lies at or below the
        // current location's root.
        std::optional<QString> selection;
        if (target_)
            if (const auto* folder = std::get_if<ImportTarget::Folder>(&target_->destination))
                if (isAtOrBelow(folder->url, location->rootPath))
                    selection = folder->url;
        // Device folders are handed to the columns as excluded.
        QStringList excluded;
        for (const Device& device : library_.devices())
            excluded.append(device.url);
        // reload_ goes along, so the count raised by setTarget or create makes the columns list
        // again.
        columns_->update({location->rootPath, excluded, search_->text(), reload_, selection});
    } else {
        middle_->setCurrentIndex(emptyPage);
    }
}

void DestinationBrowser::fillPlaces(const BrowserInput& in)
{
    // Rebuilt from scratch; each row stores its kind and index for placeClicked.
    places_->clear();
    for (const PlaceRow& row : placeRows(in)) {
        if (row.kind == PlaceRow::Kind::header) {
            addHeader(places_, row.title);
            continue;
        }
        QListWidgetItem* item = addRow(places_, row.title, row.symbol, row.highlighted);
        item->setData(kindRole, int(row.kind));
        item->setData(indexRole, row.index);
    }
}

void DestinationBrowser::fillAlbums(const BrowserInput& in)
{
    const QList<AlbumGroup> groups = albumGroups(albumTree_);
    // While searching, group highlights are dropped and albums show their path rather than their
    // name.
    const bool searching = !search_->text().trimmed().isEmpty();
    groups_->clear();
    for (const AlbumGroup& group : groups) {
        const bool top = group.id == QString::fromUtf16(topAlbumsGroup);
        QListWidgetItem* item = addRow(groups_, group.name, top ? QStringLiteral("rectangle.stack") : QStringLiteral("folder"),
                                       !searching && albumFolder_ == group.id);
        item->setData(idRole, group.id);
    }
    albums_->clear();
    const QList<PhotosNode> shown = filterAlbums(groups, albumFolder_, search_->text());
    for (int i = 0; i < shown.size(); ++i) {
        QListWidgetItem* item = addRow(albums_, searching ? shown[i].path : shown[i].name, QStringLiteral("rectangle.stack"),
                                       in.target == albumTarget(shown[i]));
        item->setData(indexRole, i);
    }
    // A new album chosen but not yet made shows as an extra highlighted row at the end, with index
    // -1 so that clicks on it are ignored.
    if (in.target)
        if (const auto* album = std::get_if<ImportTarget::NewAlbum>(&in.target->destination)) {
            QListWidgetItem* item = addRow(albums_, album->name + tr(" (new)"), QStringLiteral("plus.rectangle.on.rectangle"), true);
            item->setData(indexRole, -1);
        }
}

void DestinationBrowser::placeClicked(QListWidgetItem* item)
{
    // The input is read again at the click and indexes are checked against it, since the lists may
    // have changed since the rows were drawn.
    const BrowserInput in = input();
    const int index = item->data(indexRole).toInt();
    switch (PlaceRow::Kind(item->data(kindRole).toInt())) {
    case PlaceRow::Kind::header:
        return;
    case PlaceRow::Kind::recent:
        if (index < 0 || index >= in.recent.size())
            return;
        root_ = rootKey(in.recent[index], in.locations);
        choose(in.recent[index]);
        break;
    case PlaceRow::Kind::location:
        if (index < 0 || index >= in.locations.size())
            return;
        // Picking a location makes its root folder the target.
        root_ = in.locations[index].id;
        choose(ImportTarget::folder(in.locations[index].rootPath));
        break;
    case PlaceRow::Kind::photos:
        root_ = QString::fromUtf16(photosPlace);
        // Moving to Photos drops a folder target but keeps an album target.
        if (target_ && std::holds_alternative<ImportTarget::Folder>(target_->destination))
            choose(std::nullopt);
        break;
    }
    // Refreshes even when choose did nothing, since root_ may have changed while the target did
    // not.
    refresh();
}

void DestinationBrowser::askName()
{
    // While a prompt is open, no second one is made.
    if (prompt_)
        return;
    const bool photos = photosMode(input());
    prompt_ = new AlertDialog(photos ? tr("New Album") : tr("New Folder"), QString(), tr("Create"),
                              AlertDialog::Role::normal, this);
    prompt_->setAttribute(Qt::WA_DeleteOnClose);
    prompt_->addField(tr("Name"))->setPlaceholderText(tr("Name"));
    // The lambda keeps its own pointer to the dialog it was made for.
    connect(prompt_, &QDialog::accepted, this, [this, prompt = prompt_] { create(prompt->field()->text()); });
    prompt_->open();
}

void DestinationBrowser::create(const QString& typed)
{
    const QString name = trimBlanks(typed);
    // A name of blanks only creates nothing.
    if (name.isEmpty())
        return;
    const BrowserInput in = input();
    if (photosMode(in)) {
        // In Photos nothing is made now: the new album becomes the target by name.
        choose(ImportTarget::newAlbum(name));
        return;
    }
    const std::optional<Source> location = currentLocation(in);
    if (!location)
        return;
    const QString parent = newFolderParent(target_, location->rootPath);
    // The folder is made on a pool thread, inside the parent newFolderParent picks.
    auto made = library_.pools().run(Priority::userInitiated, [name, parent] { return createFolder(name, parent); });
    whenDone(made, this, [this, name](const CreatedFolder& folder) {
        // An empty path means failure, told through the library: for "Trips", "Could not create
        // Trips. " followed by the reason.
        if (folder.path.isEmpty()) {
            library_.setLastError(tr("Could not create ") + name + QStringLiteral(". ") + folder.error);
            return;
        }
        // The raised count makes the columns list again so that the new folder appears. The
        // refresh below covers the case where choose returned early on an unchanged target.
        ++reload_;
        choose(ImportTarget::folder(folder.path));
        refresh();
    });
}
