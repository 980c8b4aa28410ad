/*
 * Builds the three detail panels shown for a drive or card: one for the device itself, one for a
 * single focused card file, and one for several ticked files. Each is a PanelFrame whose refresh
 * reads the shown device and the Library's listings, selection and ticks, and fills its labels
 * through the DevicePanelRules functions. Every import button goes through openImport, which sets
 * the subset before the device. The file panel also starts a CaptureDates read for its file and
 * fills its facts again when the date arrives. factLines reads the shown facts back from the grid
 * as text.
 */
#include "Pellmar/views/device/DevicePanels.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/views/device/CaptureDates.h"
#include "Pellmar/views/device/DevicePanelRules.h"
#include "Pellmar/views/frame/RootView.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/TextColors.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace cards;

namespace {

std::optional<Device> shownDevice(const Library& library)
{
    return RootView::selectedDevice(library.devices(), library.selectedDevice());
}

QGridLayout* factsGrid()
{
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // Only the value column stretches, so labels take their own width and values take the rest.
    grid->setColumnStretch(1, 1);
    return grid;
}

// Label and value rows, the labels quieter.
void fillFacts(QGridLayout& grid, const QList<Fact>& facts, QWidget* parent)
{
    // Each refill deletes the previous labels before adding rows, so rows left over from a longer
    // list disappear.
    clearLayout(grid);
    for (int row = 0; row < facts.size(); ++row) {
        QLabel* label = panelLabel(TextStyle::callout, true, parent);
        label->setText(facts[row].label);
        QLabel* value = panelLabel(TextStyle::callout, false, parent);
        value->setText(facts[row].value);
        // Values can be selected with the mouse for copying; labels cannot.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid.addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid.addWidget(value, row, 1);
    }
}

QStringList lines(const QGridLayout& grid)
{
    QStringList lines;
    // A grid's rowCount does not shrink when its items are removed, so rows past the current facts
    // have no label. The empty-label check skips them.
    for (int row = 0; row < grid.rowCount(); ++row) {
        const auto text = [&](int column) {
            QLayoutItem* cell = grid.itemAtPosition(row, column);
            const auto* label = cell ? qobject_cast<QLabel*>(cell->widget()) : nullptr;
            return label ? label->text() : QString();
        };
        // Each row is written as "Label: value".
        if (!text(0).isEmpty())
            lines.append(text(0) + QStringLiteral(": ") + text(1));
    }
    return lines;
}

QPushButton* makeImportButton(QWidget* parent)
{
    auto* button = new QPushButton(QObject::tr("Import…"), parent);
    button->setObjectName(QStringLiteral("import"));
    button->setDefault(true);   // the prominent button of the panel
    return button;
}

// Opens the import sheet for the card: the files of `subset`, or the whole card when it is empty.
// The subset is in place before the device makes the sheet appear.
void openImport(Library& library, const Device& device, const QSet<QString>& subset)
{
    library.setImportSubset(subset);
    library.setImportDevice(device);
}

} // namespace

DevicePanel::DevicePanel(Library& library, QWidget* parent)
    : PanelFrame(parent)
    , library_(library)
    , name_(panelLabel(TextStyle::headline, false, &content()))
    , usage_(panelLabel(TextStyle::caption, true, &content()))
    , looking_(new QWidget(&content()))
    , factsBox_(new QWidget(&content()))
    , facts_(factsGrid())
    , leftOut_(panelLabel(TextStyle::callout, false, &content()))
    , import_(makeImportButton(&content()))
    , index_(new QPushButton(tr("Index"), &content()))
    , eject_(new QPushButton(tr("Eject"), &content()))
{
    setObjectName(QStringLiteral("devicePanel"));
    // The drive symbol is drawn here, in the window text colour at the panel's pixel ratio.
    auto* icon = new QLabel(&content());
    icon->setPixmap(Icons::pixmap(QStringLiteral("externaldrive"), 32, palette().color(QPalette::WindowText),
                                  devicePixelRatioF()));
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(icon);
    header->addWidget(name_, 1);
    column().addLayout(header);
    column().addWidget(usage_);
    column().addWidget(panelDivider(&content()));

    auto* busy = new QHBoxLayout(looking_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(6);
    auto* spinner = new QProgressBar(looking_);
    // A range of 0 to 0 makes the bar a busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 8);
    QLabel* lookingText = panelLabel(TextStyle::callout, true, looking_);
    lookingText->setText(tr("Looking for photos and videos"));
    busy->addWidget(spinner);
    busy->addWidget(lookingText, 1);
    // facts_ is made without a parent and becomes factsBox_'s layout here.
    factsBox_->setLayout(facts_);
    column().addWidget(looking_);
    column().addWidget(factsBox_);
    leftOut_->setObjectName(QStringLiteral("leftOnCard"));
    leftOut_->setWordWrap(true);
    column().addWidget(leftOut_);

    index_->setObjectName(QStringLiteral("index"));
    eject_->setObjectName(QStringLiteral("eject"));
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addWidget(import_);
    actions->addWidget(index_);
    actions->addWidget(eject_);
    actions->addStretch(1);
    column().addLayout(actions);

    // Each acts on the device shown when the button was clicked.
    connect(import_, &QPushButton::clicked, this, [this] {
        if (device_)
            openImport(library_, *device_, {});
    });
    connect(index_, &QPushButton::clicked, this, [this] {
        if (device_)
            Tasks::start(library_.indexFolder(device_->url, std::nullopt));
    });
    connect(eject_, &QPushButton::clicked, this, [this] {
        if (device_)
            Tasks::start(library_.ejectDevice(*device_));
    });
}

void DevicePanel::refresh()
{
    // When no device is shown, the widgets keep the texts they had last.
    device_ = shownDevice(library_);
    if (!device_)
        return;
    name_->setText(device_->name);
    usage_->setText(usageText(*device_));
    const QHash<QString, QList<CardFile>>& listings = library_.deviceFiles();
    std::optional<QList<CardFile>> listing;
    // A device with no entry in deviceFiles is not listed yet; deviceFacts turns that into the
    // looking row.
    if (const auto found = listings.constFind(device_->id()); found != listings.constEnd())
        listing = *found;
    // value() gives a default CardLeftOut for a device with no left-out entry.
    const DeviceFacts facts = deviceFacts(listing, library_.deviceFilesLeftOut().value(device_->id()), device_->name);
    looking_->setVisible(!facts.listed);
    factsBox_->setVisible(facts.listed);
    leftOut_->setText(facts.leftOut);
    leftOut_->setVisible(!facts.leftOut.isEmpty());
    // The fact labels belong to factsBox_, so they hide along with it.
    fillFacts(*facts_, facts.facts, factsBox_);
    import_->setEnabled(facts.canImport);
}

QStringList DevicePanel::factLines() const
{
    // isVisibleTo(this) counts the facts as shown whenever they would be visible once the panel
    // is, even while the panel is off screen. While the card is still being listed, there are
    // none.
    return factsBox_->isVisibleTo(this) ? lines(*facts_) : QStringList();
}

CardFilePanel::CardFilePanel(Library& library, QWidget* parent)
    : CardFilePanel(library, CaptureDates::onPools(library.pools(), nullptr), parent)
{
}

CardFilePanel::CardFilePanel(Library& library, CaptureDates* dates, QWidget* parent)
    : PanelFrame(parent)
    , library_(library)
    , dates_(dates)
    , name_(panelLabel(TextStyle::headline, false, &content()))
    , deviceLine_(panelLabel(TextStyle::caption, true, &content()))
    , facts_(factsGrid())
    , import_(makeImportButton(&content()))
{
    setObjectName(QStringLiteral("cardFilePanel"));
    // From here on the panel owns the reader, including one that a caller passes in.
    dates_->setParent(this);
    name_->setWordWrap(true);
    name_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column().addWidget(name_);
    column().addWidget(deviceLine_);
    column().addWidget(panelDivider(&content()));
    column().addLayout(facts_);
    column().addWidget(import_, 0, Qt::AlignLeft);
    // The whole card, never only this file.
    connect(import_, &QPushButton::clicked, this, [this] {
        if (device_)
            openImport(library_, *device_, {});
    });
    connect(dates_, &CaptureDates::capturedChanged, this, &CardFilePanel::showFacts);
}

void CardFilePanel::refresh()
{
    device_ = shownDevice(library_);
    file_ = library_.selectedCardFile();
    // Without both a device and a file, the panel keeps what it last showed.
    if (!device_ || !file_)
        return;
    name_->setText(QFileInfo(file_->url).fileName());
    deviceLine_->setText(tr("On ") + device_->name);
    // The read starts before the facts are filled. The same file again keeps its known date. For a
    // new file, captured() has already been cleared, so the modification date shows until
    // capturedChanged calls showFacts again.
    dates_->show(*file_);
    showFacts();
}

void CardFilePanel::showFacts()
{
    if (file_)
        fillFacts(*facts_, cardFileFacts(*file_, dates_->captured()), &content());
}

QStringList CardFilePanel::factLines() const
{
    // Unlike the device panel's lines, these are read whether or not the grid is visible.
    return lines(*facts_);
}

CardGroupPanel::CardGroupPanel(Library& library, QWidget* parent)
    : PanelFrame(parent)
    , library_(library)
    , heading_(panelLabel(TextStyle::headline, false, &content()))
    , summary_(panelLabel(TextStyle::callout, true, &content()))
    , import_(makeImportButton(&content()))
{
    setObjectName(QStringLiteral("cardGroupPanel"));
    summary_->setWordWrap(true);
    column().addWidget(heading_);
    column().addWidget(summary_);
    column().addWidget(import_, 0, Qt::AlignLeft);
    // Exactly the ticked files, also those the listing no longer holds.
    connect(import_, &QPushButton::clicked, this, [this] {
        if (device_)
            openImport(library_, *device_, library_.selectedCards());
    });
}

void CardGroupPanel::refresh()
{
    device_ = shownDevice(library_);
    if (!device_)
        return;
    const GroupSummary summary =
        groupSummary(library_.deviceFiles().value(device_->id()), library_.selectedCards(), device_->name);
    heading_->setText(summary.heading);
    summary_->setText(summary.line);
}
