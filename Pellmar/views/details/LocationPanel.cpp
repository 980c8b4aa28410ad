/*
 * Builds the inspector panel shown while no item is selected, describing the place the grid shows.
 * The constructor makes every widget once and lays them out in a fixed column; refresh reads the
 * current filters, source and summary from the Library, passes them to the location rules, and
 * sets texts and visibility. The figures grid and the action row are cleared and rebuilt on every
 * refresh, and their buttons capture the state read at that refresh. Callers call refresh whenever
 * the Library's place or counts change.
 */
#include "Pellmar/views/details/LocationPanel.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/views/details/CopyRowView.h"
#include "Pellmar/views/details/LocationRules.h"
#include "Pellmar/views/details/Mosaic.h"
#include "Pellmar/views/kit/ElidedLabel.h"
#include "Pellmar/views/kit/Formatters.h"
#include "Pellmar/views/kit/Icons.h"
#include "Pellmar/views/kit/PlaceWords.h"
#include "Pellmar/views/kit/TextColors.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

LocationPanel::LocationPanel(Library& library, QWidget* parent)
    : PanelFrame(parent)
    , library_(library)
    , mosaic_(new Mosaic(library.pools(), &content()))
    , symbol_(new QLabel(&content()))
    , title_(panelTitle(&content()))
    , sourceCaption_(new QWidget(&content()))
    , dot_(new StatusDot(7, sourceCaption_))
    , connection_(panelLabel(TextStyle::caption, true, sourceCaption_))
    , path_(new ElidedLabel(sourceCaption_))
    , scopeCaption_(panelLabel(TextStyle::caption, true, &content()))
    , empty_(panelLabel(TextStyle::callout, true, &content()))
    , figuresDivider_(panelDivider(&content()))
    , figures_(new QWidget(&content()))
    , figureGrid_(new QGridLayout(figures_))
    , unreadableNames_(panelLabel(TextStyle::callout, false, &content()))
    , actions_(new QWidget(&content()))
    , actionRow_(new QHBoxLayout(actions_))
{
    setObjectName(QStringLiteral("locationPanel"));
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(symbol_);
    header->addWidget(title_, 1);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(dot_);
    status->addWidget(connection_, 1);
    auto* captionColumn = new QVBoxLayout(sourceCaption_);
    captionColumn->setContentsMargins(0, 0, 0, 0);
    captionColumn->setSpacing(2);
    captionColumn->addLayout(status);
    captionColumn->addWidget(path_);
    // The path line copies the status line's font and palette so both caption lines look alike.
    path_->setFont(connection_->font());
    path_->setPalette(connection_->palette());
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    empty_->setText(QStringLiteral("No photos or videos here"));
    figureGrid_->setContentsMargins(0, 0, 0, 0);
    figureGrid_->setHorizontalSpacing(12);
    figureGrid_->setVerticalSpacing(6);
    figureGrid_->setColumnStretch(1, 1);
    unreadableNames_->setObjectName(QStringLiteral("unreadableNames"));
    unreadableNames_->setWordWrap(true);
    actionRow_->setContentsMargins(0, 0, 0, 0);
    actionRow_->setSpacing(8);

    QVBoxLayout& col = column();
    col.addWidget(mosaic_);
    col.addLayout(header);
    col.addWidget(sourceCaption_);
    col.addWidget(scopeCaption_);
    col.addWidget(empty_);
    col.addWidget(figuresDivider_);
    col.addWidget(figures_);
    col.addWidget(unreadableNames_);
    col.addWidget(actions_);
    // The stretch keeps all parts at the top when the panel is taller than its content.
    col.addStretch(1);
}

void LocationPanel::refresh()
{
    std::optional<Source> source;
    // source stays empty when no source filter is set or sourceByID finds none, and every
    // source-only part is then hidden.
    if (const std::optional<QString>& id = library_.sourceFilter())
        source = library_.sourceByID(*id);
    const LocationSummary summary = library_.summary();
    const inspector::PlaceTitle place = inspector::placeTitle(
        {library_.favoritesOnly(), library_.notBackedUp(), library_.smartFilter(), library_.pathFilter(), source});
    const bool empty = inspector::emptyFolder(summary, source, library_.favoritesOnly());
    const inspector::PlaceParts parts =
        inspector::placeParts(library_.indexUpgrade().has_value(), source.has_value(), empty);

    // Only an empty folder hides the mosaic; the paths are still set below.
    mosaic_->setVisible(!empty);
    QList<std::optional<QString>> pictures;
    // One path per hero item, in order; an item without a preview passes an empty optional.
    for (const Item& item : library_.heroItems())
        pictures.append(library_.previewURL(item));
    mosaic_->setPaths(pictures);

    // The symbol is as tall as the title's text line, tinted with the secondary text color, and
    // drawn at the device pixel ratio to stay sharp.
    const int symbolSize = title_->fontMetrics().height();
    symbol_->setPixmap(Icons::pixmap(place.symbol, symbolSize, secondaryTextColor(palette()), devicePixelRatioF()));
    title_->setText(place.title);

    sourceCaption_->setVisible(source.has_value());
    scopeCaption_->setVisible(parts.scopeCaption);
    if (source) {
        const bool online = library_.online().contains(source->id);
        dot_->setOn(online);
        connection_->setText(online ? QStringLiteral("Connected") : QStringLiteral("Not plugged in"));
        // A folder source shows its root plus the path filter with native separators; other kinds
        // show locationTitle. Example: root "/media/pics" and filter "trips/summer" give
        // "/media/pics/trips/summer" on Unix.
        const QString path = source->kind == SourceKind::folder
                                 ? QDir::toNativeSeparators(library_.pathFilter().isEmpty()
                                                                ? source->rootPath
                                                                : source->rootPath + u'/' + library_.pathFilter())
                                 : library_.locationTitle();
        // An empty path falls back to the source's name.
        path_->setFullText(path.isEmpty() ? source->name : path);
    } else {
        // Without a source the caption text is set here; whether it shows follows placeParts
        // above.
        scopeCaption_->setText(inspector::scopeCaption(library_.notBackedUp(), library_.favoritesOnly(),
                                                       library_.workspaceMembers(), library_.sources().size()));
    }

    empty_->setVisible(parts.emptyNote);
    figuresDivider_->setVisible(parts.figures);
    figures_->setVisible(parts.figures);
    // The rows are rebuilt from scratch so rows left from the previous place do not stay.
    clearLayout(*figureGrid_);
    int row = 0;
    for (const inspector::FigureRow& figure : inspector::figureRows(summary, source)) {
        QLabel* label = panelLabel(TextStyle::callout, true, figures_);
        label->setText(figure.label);
        figureGrid_->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        QLabel* value = panelLabel(TextStyle::callout, false, figures_);
        value->setText(figure.value);
        // The "Only here" value and its button share one cell; the button text follows onlyHere as
        // read at this refresh, and a click sets the opposite of that.
        if (figure.onlyHereButton) {
            auto* cell = new QWidget(figures_);
            auto* line = new QHBoxLayout(cell);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            value->setParent(cell);
            line->addWidget(value);
            const bool on = library_.onlyHere();
            auto* button = new QPushButton(on ? QStringLiteral("Show all") : QStringLiteral("Show"), cell);
            connect(button, &QPushButton::clicked, this, [this, on] { library_.setOnlyHere(!on); });
            line->addWidget(button);
            line->addStretch(1);
            figureGrid_->addWidget(cell, row, 1);
        } else {
            figureGrid_->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        }
        ++row;
    }

    // Said next to "Rescan", which takes their new names once they are renamed.
    const QString leftOut = source ? unreadableNamesText(source->unreadableNames, source->name) : QString();
    unreadableNames_->setText(leftOut);
    unreadableNames_->setVisible(!leftOut.isEmpty());

    actions_->setVisible(source.has_value());
    clearLayout(*actionRow_);
    if (source) {
        // "Show in Files" appears only for a folder source that is online, and is the default
        // button.
        if (source->kind == SourceKind::folder && library_.online().contains(source->id)) {
            auto* reveal = new QPushButton(QString::fromUtf16(showInFilesLabel), actions_);
            reveal->setDefault(true);
            connect(reveal, &QPushButton::clicked, this, [this, id = source->id] {
                library_.revealFolder(id, library_.pathFilter());
            });
            actionRow_->addWidget(reveal);
        }
        auto* rescan = new QPushButton(QStringLiteral("Rescan"), actions_);
        // The source is copied at refresh, and the QPointer makes a click after the Library is
        // gone do nothing.
        QPointer<Library> owner(&library_);
        connect(rescan, &QPushButton::clicked, this, [owner, scanned = *source] {
            if (owner)
                Tasks::start(owner->scan(scanned));
        });
        actionRow_->addWidget(rescan);
        actionRow_->addStretch(1);
    }
}
