#include "Pellmar/library/engine/CopySplit.h"

#include "Pellmar/library/engine/QuickIndexFile.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/media/SearchText.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <algorithm>

namespace {

QString nameOf(const Location& location)
{
    return location.relativePath.mid(location.relativePath.lastIndexOf(u'/') + 1);
}

QString pictureName(const QString& itemID, const QString& role, const QString& extension)
{
    return itemID + QStringLiteral(".%1.%2").arg(role, extension);
}

// An item of the former one's facts with the file's own name and type, for a copy that cannot be
// read as a folder file (an asset of the photo library): its pictures are the former item's,
// copied; one that cannot be copied is left to be made again.
Item itemLike(const Item& former, const QString& key, const Location& file, const QString& proxyDirectory)
{
    Item item = former;
    item.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    item.quickHash = key;
    item.filename = nameOf(file);
    item.kind = mediaKindForExtension(item.filename).value_or(former.kind);
    item.uti = fileTypeName(item.filename, false);
    item.proxyExtension.clear();   // the larger preview is made again from this content
    const QDir proxies(proxyDirectory);
    const auto copied = [&](const QString& extension, const QString& role) {
        return !extension.isEmpty()
                && QFile::copy(proxies.filePath(pictureName(former.id, role, extension)),
                               proxies.filePath(pictureName(item.id, role, extension)))
            ? extension
            : QString();
    };
    item.previewExtension = copied(former.previewExtension, QStringLiteral("preview"));
    item.posterExtension = copied(former.posterExtension, QStringLiteral("poster"));
    return item;
}

} // namespace

Index::CopySplit splitOff(const Item& former, const QString& key, const QList<Location>& leaving,
                          const QList<Location>& staying, const QHash<QString, Source>& sources,
                          const QString& proxyDirectory)
{
    Index::CopySplit split{.formerItemID = former.id};
    for (const Location& file : leaving)
        split.fileIDs.append(file.id);
    if (leaving.isEmpty())
        return split;
    // The part that holds the file the item is named after keeps that name: its item is made from it.
    const auto named = std::find_if(leaving.begin(), leaving.end(), [&](const Location& file) {
        return nameOf(file) == former.filename;
    });
    const Location& first = named != leaving.end() ? *named : leaving.first();
    const Source source = sources.value(first.sourceID);
    bool made = false;
    if (first.local && first.assetID.isEmpty() && source.kind == SourceKind::folder) {
        try {
            const OwnItem own = ownItemOfFile(key, source, first.relativePath, proxyDirectory);
            split.item = own.item;
            split.searchText = own.searchText;
            made = true;
        } catch (const std::exception&) {
            // Unreadable now: the former item's facts stand in.
        }
    }
    if (!made) {
        split.item = itemLike(former, key, first, proxyDirectory);
        split.searchText = itemSearchText(split.item, first.relativePath, source, split.item.uti);
    }

    const bool namedByLeaving = named != leaving.end();
    const bool namedByStaying = std::any_of(staying.begin(), staying.end(), [&](const Location& file) {
        return nameOf(file) == former.filename;
    });
    if (namedByLeaving && !namedByStaying && !staying.isEmpty()) {
        Item renamed = former;
        renamed.filename = nameOf(staying.first());
        split.formerName = renamed.filename;
        split.formerSearchText = itemSearchText(renamed, staying.first().relativePath,
                                                sources.value(staying.first().sourceID), former.uti);
    }
    return split;
}

void removeSplitPictures(const Item& item, const QString& proxyDirectory)
{
    const QDir proxies(proxyDirectory);
    if (!item.previewExtension.isEmpty())
        QFile::remove(proxies.filePath(pictureName(item.id, QStringLiteral("preview"), item.previewExtension)));
    if (!item.posterExtension.isEmpty())
        QFile::remove(proxies.filePath(pictureName(item.id, QStringLiteral("poster"), item.posterExtension)));
}
