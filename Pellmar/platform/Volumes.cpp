/*
 * Turns the kernel's mount table and the facts of block devices into MountedVolume records. It
 * also answers which volumes the user sees and which one holds a path. Volumes::system() reads
 * /proc/self/mountinfo afresh at every question, while VolumeList answers from a list read once.
 * Free space is read separately: each volume's statvfs runs on a detached thread with a time
 * limit.
 */
#include "Pellmar/platform/Volumes.h"

#include "Pellmar/platform/BlockDevices.h"
#include "Pellmar/platform/MountTable.h"

#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <thread>

namespace {

// True when path is the mount path or lies under it; checking the next character keeps
// "/media/card" from holding "/media/card2/x". Every path counts as under "/".
bool holds(const QString& mountPath, const QString& path)
{
    return mountPath == QLatin1String("/") || path == mountPath
        || (path.startsWith(mountPath) && path.at(mountPath.size()) == QLatin1Char('/'));
}

struct FreeSpace {
    qint64 capacity = 0;
    qint64 available = 0;
};

// statvfs on a thread of its own, so that a share that hangs holds up only that thread, which ends
// whenever the call returns.
std::optional<FreeSpace> freeSpaceWithin(const QString& path, std::chrono::milliseconds limit)
{
    // The outer optional marks whether the thread has answered, the inner one whether statvfs
    // succeeded. Shared ownership keeps this state alive for a thread that answers after the
    // caller stopped waiting.
    struct Reading {
        std::mutex lock;
        std::condition_variable done;
        std::optional<std::optional<FreeSpace>> result;
    };
    auto reading = std::make_shared<Reading>();
    std::thread([reading, path = QFile::encodeName(path)] {
        struct statvfs figures {};
        std::optional<FreeSpace> space;
        if (statvfs(path.constData(), &figures) == 0)
            space = FreeSpace{qint64(figures.f_blocks) * qint64(figures.f_frsize),
                              qint64(figures.f_bavail) * qint64(figures.f_frsize)};
        const std::lock_guard guard(reading->lock);
        reading->result = space;
        reading->done.notify_all();
    }).detach();
    std::unique_lock guard(reading->lock);
    // A timeout gives nothing, and so does a statvfs that failed, since the inner optional is then
    // empty; either way the volume counts as not responding.
    if (!reading->done.wait_for(guard, limit, [&] { return reading->result.has_value(); }))
        return std::nullopt;
    return *reading->result;
}

QList<MountedVolume> readSystemVolumes()
{
    return readVolumes(QStringLiteral("/proc/self/mountinfo"), BlockDevices());
}

class SystemVolumes : public Volumes {
public:
    QList<MountedVolume> mounted() const override { return visibleVolumes(readSystemVolumes()); }

    std::optional<MountedVolume> volumeOf(const QString& path) const override
    {
        return volumeHolding(readSystemVolumes(), path);
    }

    std::shared_ptr<const Volumes> readNow() const override { return std::make_shared<VolumeList>(readSystemVolumes()); }
};

} // namespace

// The aliasing constructor with an empty owner gives a pointer to this list that owns nothing, so
// the caller must keep the list alive while using the result.
std::shared_ptr<const Volumes> Volumes::readNow() const
{
    // Shares nothing: the list answers for itself as long as the caller holds it.
    return std::shared_ptr<const Volumes>(std::shared_ptr<const Volumes>(), this);
}

const Volumes& Volumes::system()
{
    // One instance for the process; it holds no state, since every call reads the table again.
    static const SystemVolumes volumes;
    return volumes;
}

QList<MountedVolume> VolumeList::mounted() const
{
    return visibleVolumes(volumes_);
}

std::optional<MountedVolume> VolumeList::volumeOf(const QString& path) const
{
    return volumeHolding(volumes_, path);
}

QList<MountedVolume> visibleVolumes(QList<MountedVolume> volumes)
{
    volumes.removeIf([](const MountedVolume& volume) { return volume.hidden; });
    return volumes;
}

QString mountFolderName(const QString& mountPath)
{
    // The last part of the path: "/media/u/CARD" gives "CARD", and "/" gives an empty part, so the
    // root is named "/".
    const QString name = mountPath.section(QLatin1Char('/'), -1);
    return name.isEmpty() ? QStringLiteral("/") : name;
}

QList<MountedVolume> readVolumes(const QString& mountTable, const BlockDevices& devices)
{
    QList<MountedVolume> volumes;
    // Device numbers met so far, handed to isHiddenMount with each entry.
    QList<quint64> seenDevices;
    for (const MountEntry& entry : readMountTable(mountTable)) {
        MountedVolume volume;
        volume.url = entry.mountPoint;
        volume.device = entry.source;
        volume.type = entry.type;
        volume.deviceNumber = entry.deviceNumber;
        volume.local = !entry.network;
        volume.hidden = isHiddenMount(entry, seenDevices);
        const BlockDeviceFacts facts = devices.facts(entry.deviceNumber, entry.source);
        volume.uuid = facts.uuid;
        volume.name = facts.label;
        volume.removable = facts.removable;
        volume.ejectable = facts.ejectable;
        // Where udev knows nothing of a block device (a container), a local file system mounted where
        // removable media are mounted is taken for one.
        if (!facts.known && major(entry.deviceNumber) != 0 && volume.local && isUnderMountRoot(volume.url))
            volume.removable = true;
        // A label from the device wins; otherwise the mount folder's name is used, so the name is
        // never empty.
        if (volume.name.isEmpty())
            volume.name = mountFolderName(volume.url);
        volumes.append(volume);
    }
    return volumes;
}

void readFreeSpace(QList<MountedVolume>& volumes, std::chrono::milliseconds limit)
{
    for (MountedVolume& volume : volumes) {
        // Hidden volumes are not read, so a hung system mount cannot slow the list; they keep
        // whatever capacity and responding values they had.
        if (volume.hidden)
            continue;
        // Volumes are read one after another, so each hung share adds up to `limit` to the total.
        const std::optional<FreeSpace> space = freeSpaceWithin(volume.url, limit);
        volume.responding = space.has_value();
        volume.capacity = space ? space->capacity : 0;
        volume.available = space ? space->available : 0;
    }
}

std::optional<MountedVolume> volumeHolding(const QList<MountedVolume>& volumes, const QString& path)
{
    struct stat status {};
    // A path that cannot be stat'ed has no volume.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Of several mounts of the device (bind mounts), the deepest that holds the path, and of equals
    // the one mounted last, as the kernel resolves it.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    std::optional<MountedVolume> best;
    qsizetype bestDepth = -1;
    for (const MountedVolume& volume : volumes) {
        const bool inside = holds(volume.url, canonical);
        // A volume of known device must match the path's st_dev; one of unknown device must hold
        // the canonical path by its mount path.
        if (volume.deviceNumber != 0 ? volume.deviceNumber != quint64(status.st_dev) : !inside)
            continue;
        const qsizetype depth = inside ? volume.url.size() : 0;
        // Example: with "/" and a bind mount "/home" of the same device, "/home/a/x.jpg" gives
        // depths 1 and 5, so "/home" wins. A matching device whose mount path does not hold the
        // path still counts, at depth 0. The >= lets a later equal mount replace an earlier one.
        if (depth >= bestDepth) {
            best = volume;
            bestDepth = depth;
        }
    }
    return best;
}
