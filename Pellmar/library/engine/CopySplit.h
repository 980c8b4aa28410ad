#pragma once

// Splitting an item whose files turned out to differ in content: the files that differ go to an
// item of their own, made from the first of them as indexing makes the item of a new file, so that
// each part keeps its own file's name, facts and search text. Shared by the full compare before a
// copy goes to the Trash and by the pass that reads every copy in full.

#include "Pellmar/index/Index.h"

#include <QHash>
#include <QList>
#include <QString>

// The split of `former` that moves `leaving` to an item keyed `key`. The new item is made from the
// leaving file the former item is named after, else the first, when it is a file on a folder source
// that can be read (its small picture is written into `proxyDirectory`); else it keeps the former
// item's facts and pictures (copied) with its own file's name and type. The former item takes the
// name and search text of the first of `staying` when its name was a leaving file's. Blocks on the disk.
Index::CopySplit splitOff(const Item& former, const QString& key, const QList<Location>& leaving,
                          const QList<Location>& staying, const QHash<QString, Source>& sources,
                          const QString& proxyDirectory);

// Removes the pictures a split wrote for an item that was not stored. Blocks on the disk.
void removeSplitPictures(const Item& item, const QString& proxyDirectory);
