/*
 * Defines the probe's "import" command. It checks the arguments, locks the support folder and
 * opens a probe library. It then lists the card folder's media files, prints how many were found
 * and left out, starts an import through the library, waits for its tasks and prints the result
 * and any error. The exit code is 0 when the card has no files, or when a result exists with no
 * error.
 */
#include "tools/probe/ProbeLibrary.h"

#include "Pellmar/media/CardFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

// import SUPPORT_DIR CARD_DIR DEST_DIR [--delete]: lists the card's media files as the device list
// does (the folder need not be a mounted device), imports them all into DEST_DIR through the
// library, and prints the result.
const ProbeCommand importCommand(
    QStringLiteral("import"), QStringLiteral("SUPPORT_DIR CARD_DIR DEST_DIR [--delete]"),
    [](const QStringList& args, ProbeIo& io) {
        // "--delete" counts only as the fourth argument. Three arguments, or four ending in
        // "--delete", pass; anything else prints usage.
        const bool deleteAfter = args.size() == 4 && args[3] == QStringLiteral("--delete");
        if (args.size() != 3 && !deleteAfter)
            return probeUsage(importCommand, io);
        // The lock lives until the command returns, covering the whole import.
        const FolderLock lock(args[0]);
        if (lock.busy())
            return supportFolderBusy(args[0], io);
        const std::unique_ptr<ProbeLibrary> probe = ProbeLibrary::open(args[0], io);
        if (!probe)
            return 1;
        Library& library = *probe->library;

        const QString cardPath = QFileInfo(args[1]).absoluteFilePath();
        // The device has zero capacity and zero space available. Its name is the folder's last
        // component, so "/mnt/x/CARD" gives "CARD".
        const Device device{cardPath, QDir(cardPath).dirName(), 0, 0};
        const CardListing listing = scanCard(cardPath);
        const QList<CardFile>& files = listing.files;
        io.out << files.size() << " media files on the card" << Qt::endl;
        if (listing.leftOut.total() > 0)
            io.out << listing.leftOut.total() << " media files left out (names not UTF-8: "
                   << listing.leftOut.unreadableNames << ", hidden: " << listing.leftOut.hiddenNames << ")" << Qt::endl;
        if (files.isEmpty())
            return 0;
        // The files the scan left out are recorded under the card's path before the import starts.
        library.setDeviceFilesLeftOut({{cardPath, listing.leftOut}});

        library.startImport(files, device, QFileInfo(args[2]).absoluteFilePath(), deleteAfter);
        // Blocks until the import's tasks finish, so importResult holds the result of this import.
        ProbeLibrary::finishTasks();
        const std::optional<ImportResult> result = library.importResult();
        if (result) {
            io.out << "imported " << result->count << ", deleted " << result->deleted
                   << (result->cancelled ? ", cancelled" : "") << " into " << result->folder.value_or(QString())
                   << ", left on the card " << result->leftOnCard.total() << Qt::endl;
        }
        if (library.lastError())
            io.out << "error: " << *library.lastError() << Qt::endl;
        return result && !library.lastError() ? 0 : 1;
    });

} // namespace
