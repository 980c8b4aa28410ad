#pragma once

// Which item a hashed file joins. Files with equal quick hashes agree in size and first 64 KiB only:
// a file larger than that joins an item only when the digest of its last 64 KiB equals the item's
// too; otherwise its key is the quick hash followed by its tail digest, an item of its own. The
// tails are read lazily: only once a second file comes with a quick hash that an item holds.

#include "Pellmar/index/Index.h"
#include "Pellmar/platform/Volumes.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class PhotoLibrary;

struct ContentKey {
    QString key;
    std::optional<QString> tailHash;   // the file's tail digest, when it was read
    bool tailUnchecked = false;        // no item held the quick hash: the tail was not read
};

// The stored copies of a quick hash's content (Index::contentCopies), as a connection that sees
// what was committed finds them.
using CopiesLookup = std::function<QList<Index::ContentCopy>(const QString& quickHash)>;

// The key of a hashed file of `size` bytes; `ownTail` reads the file's own tail digest, and is
// called only when an item holds the quick hash. An item's tail that is not known yet is read from
// the first of its copies that can be reached (readCopyTail) and kept through `index` (the writer);
// one that cannot be had leaves the file joining the item as its quick hash says. Items are looked
// up through `copiesOf`, or on `index` when it is empty. Throws what `ownTail` throws when the
// file's own tail cannot be read.
ContentKey contentKeyOf(qint64 size, const QString& quickHash, const std::function<QString()>& ownTail,
                        const QHash<QString, Source>& sources, Index& index, const CopiesLookup& copiesOf = {},
                        const PhotoLibrary* photos = nullptr);

// The tail digest of a stored copy, read now: a file on a folder source of `sources` available on
// `volumes`, or an asset of the photo library (`photos`, else the shared one) whose data is on this
// computer. Nothing when the copy cannot be reached or read: an absent copy proves nothing either
// way. Blocks on the disk.
std::optional<QString> readCopyTail(const Index::ContentCopy& copy, const QHash<QString, Source>& sources,
                                    const PhotoLibrary* photos = nullptr, const Volumes& volumes = Volumes::system());
