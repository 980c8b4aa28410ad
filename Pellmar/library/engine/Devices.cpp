/*
 * Lists the local removable or ejectable drives that are not indexed sources as devices, reads
 * each one's media files on a pool thread, and keeps the Library's device, file, left-out and
 * selection properties in step as drives come and go. refreshDevices rebuilds the list, drops the
 * files, left-out entries and selection of devices no longer listed, and starts a listing for each
 * new device; relistCardFiles lists one again at higher priority, and ejectDevice refreshes after
 * any eject.
 */
#include "Pellmar/library/engine/Devices.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/CardBrowsing.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/CardFiles.h"
#include "Pellmar/platform/VolumeEjector.h"
#include "Pellmar/platform/VolumeService.h"

#include <QCoroFuture>
#include <QDir>

#include <algorithm>

namespace {

// Compares by exact string with the cleaned paths that deviceList stores as device urls.
bool isListed(const Library& library, const QString& path)
{
    return std::any_of(library.devices().cbegin(), library.devices().cend(),
                       [&path](const Device& device) { return device.url == path; });
}

// Lists a device's media files and keeps them while the device is still listed.
QCoro::Task<> listDeviceFiles(Library& library, Device device, Priority priority)
{
    const AliveGuard alive(&library);
    // The scan runs on a pool thread at the given priority; the device's url is its root.
    const CardListing listing =
        co_await alive(library.pools().run(priority, [root = device.url] { return scanCard(root); }));
    // A card ejected meanwhile gets no listing back.
    if (!isListed(library, device.url))
        co_return;
    const CardSelection kept =
        listedCardSelection({library.selectedCardFile(), library.selectedCards()}, device.url, listing.files);
    library.setSelectedCardFile(kept.focus);
    library.setSelectedCards(kept.ticked);
    // What was left out is in place by the time the listing is seen.
    QHash<QString, CardLeftOut> leftOut = library.deviceFilesLeftOut();
    leftOut.insert(device.url, listing.leftOut);
    library.setDeviceFilesLeftOut(leftOut);
    QHash<QString, QList<CardFile>> all = library.deviceFiles();
    all.insert(device.url, listing.files);
    library.setDeviceFiles(all);
}

} // namespace

QList<Device> deviceList(const QList<MountedVolume>& volumes, const QList<Source>& sources)
{
    QStringList roots;
    for (const Source& source : sources) {
        if (source.kind == SourceKind::folder)
            roots.append(source.rootPath);
    }
    QList<Device> devices;
    for (const MountedVolume& volume : volumes) {
        const QString path = QDir::cleanPath(volume.url);
        // Skips the root volume, volumes that are not local, and volumes that are neither
        // removable nor ejectable.
        if (path == QLatin1String("/") || !volume.local || !(volume.removable || volume.ejectable))
            continue;
        // A drive that is indexed itself, or holds an indexed folder, is a source, not a device.
        if (std::any_of(roots.cbegin(), roots.cend(), [&path](const QString& root) {
                // The appended slash matters: a root of /Volumes/Card/DCIM makes /Volumes/Card a
                // source, but a root of /Volumes/Card2 does not.
                return root == path || root.startsWith(path + QLatin1Char('/'));
            }))
            continue;
        // A volume with no name is shown by the name of its mount folder.
        devices.append(Device{path, volume.name.isEmpty() ? mountFolderName(path) : volume.name, volume.capacity,
                              volume.available});
    }
    return devices;
}

void Library::refreshDevices()
{
    setDevices(deviceList(volumes_->mounted(), sources_));

    QHash<QString, CardLeftOut> leftOut = deviceFilesLeftOut_;
    leftOut.removeIf([this](const auto& entry) { return !isListed(*this, entry.key()); });
    setDeviceFilesLeftOut(leftOut);
    QHash<QString, QList<CardFile>> files = deviceFiles_;
    files.removeIf([this](const auto& entry) { return !isListed(*this, entry.key()); });
    setDeviceFiles(files);

    // Selection belongs to the selected device, so all three parts are cleared when that device
    // leaves the list.
    if (selectedDevice_ && !isListed(*this, *selectedDevice_)) {
        setSelectedDevice(std::nullopt);
        setSelectedCardFile(std::nullopt);
        setSelectedCards({});
    }

    const QList<Device> listed = devices_;
    for (const Device& device : listed) {
        // Only devices with no files yet are listed here, at utility priority; listed ones keep
        // their files.
        if (!deviceFiles_.contains(device.url))
            Tasks::start(listDeviceFiles(*this, device, Priority::utility));
    }
}

QCoro::Task<> Library::relistCardFiles(Device device)
{
    // Lists the device again even when its files are present, at user-initiated priority.
    return listDeviceFiles(*this, std::move(device), Priority::userInitiated);
}

QCoro::Task<> Library::ejectDevice(Device device)
{
    const AliveGuard alive(this);
    const std::optional<QString> failure = co_await alive(ejector_->eject(device.url));
    // The devices are refreshed whether or not the eject failed.
    if (failure)
        setLastError(QStringLiteral("Could not eject %1. %2").arg(device.name, *failure));
    refreshDevices();
}
