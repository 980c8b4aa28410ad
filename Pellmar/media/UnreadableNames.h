#pragma once

// Files that a walk of a folder source leaves out because their name, or the name of a folder they
// are in, is not UTF-8: the index holds paths as text, and such a name cannot be named again. They
// are counted, so that the user learns that they are missing from the index and why.

#include "Pellmar/media/FolderDescriptors.h"

#include <QByteArrayView>

#include <functional>

// Whether one of the files that mark a software project is among the listed entries.
bool holdsProjectMarker(const FolderListing& listing);

// How many files a walk would have indexed for one entry of an open folder, the entry's name being
// one that is not UTF-8: 1 for a regular file or a package; for a folder that the scanning rules
// admit, the files below it, walked by bytes down to the deepest walked level; 0 for a hidden name
// and anything else. `depth`: the entry's level below the source's root. The count stops going
// deeper once `stopRequested` (which may be empty) answers true.
qint64 filesLeftOutBelow(int folder, const FolderListing::Entry& entry, QByteArrayView name, int depth,
                         const std::function<bool()>& stopRequested);
