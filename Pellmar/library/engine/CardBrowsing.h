#pragma once

// The selection of the card grid: the ticked files and the focused one, which the inspector shows
// and from which a shift-click extends a range.

#include "Pellmar/index/Model.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

struct CardSelection {
    std::optional<CardFile> focus;
    QSet<QString> ticked;   // file urls

    bool operator==(const CardSelection&) const = default;
};

// The selection after one click on `file` in the grid that shows `visible`, in its order.
// Command ticks or unticks the file; shift ticks the run from the focus to the file when both are
// shown; a plain click ticks only the file, and clicking the focus while at most one file is ticked
// clears the selection. A shift-click that cannot form a run counts as a plain click.
CardSelection clickedCardSelection(const CardSelection& current, const CardFile& file,
                                   const QList<CardFile>& visible, bool command, bool shift);

// The selection once the card at `root` has been listed again as `listing`: ticked files and the
// focus that the listing no longer holds (deleted after an import, or by another program) leave
// it; the focus takes the listed file's facts; files of other cards stay.
CardSelection listedCardSelection(const CardSelection& current, const QString& root, const QList<CardFile>& listing);
