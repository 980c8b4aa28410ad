/*
 * Keeps a list of mounted volumes that any thread may read under a mutex. The system variant adds
 * a thread that watches the kernel's mount table and reads it again when it changes. The
 * constructor reads the table once, without free space. The watcher then reads it with free space,
 * and again after each burst of mount changes has gone quiet, emitting volumesChanged from its own
 * thread. The destructor writes to an eventfd to end the watcher before the descriptors are
 * closed.
 */
#include "Pellmar/platform/VolumeService.h"

#include "Pellmar/platform/BlockDevices.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Mount events of one plug-in (a card with two partitions, a desktop's automounter) come in a burst.
constexpr int coalescingMilliseconds = 300;
// A volume whose free space is not known by then counts as not responding.
constexpr auto freeSpaceLimit = 2s;

} // namespace

VolumeService::VolumeService(QList<MountedVolume> volumes, QObject* parent)
    : QObject(parent)
    , volumes_(std::move(volumes))
{
}

QList<MountedVolume> VolumeService::mounted() const
{
    return visibleVolumes(all());
}

std::optional<MountedVolume> VolumeService::volumeOf(const QString& path) const
{
    return volumeHolding(all(), path);
}

QList<MountedVolume> VolumeService::all() const
{
    // Returns a copy made under the lock, so no caller sees the list while setVolumes replaces it.
    const QMutexLocker locker(&lock_);
    return volumes_;
}

void VolumeService::setVolumes(const QList<MountedVolume>& volumes)
{
    {
        const QMutexLocker locker(&lock_);
        volumes_ = volumes;
    }
    // Emitted after the lock is released, on the calling thread; for SystemVolumeService that is
    // the watcher thread.
    Q_EMIT volumesChanged();
}

SystemVolumeService::SystemVolumeService(const QString& mountTable, const QString& systemRoot, QObject* parent)
    : VolumeService(readVolumes(mountTable, BlockDevices(systemRoot)), parent)
    , mountTable_(mountTable)
    , systemRoot_(systemRoot)
    , mountInfo_(open(QFile::encodeName(mountTable).constData(), O_RDONLY | O_CLOEXEC))
    , stop_(eventfd(0, EFD_CLOEXEC))
{
    // Without either descriptor no watcher starts, and the volumes stay as read above, with no
    // free space.
    if (mountInfo_ < 0 || stop_ < 0) {
        qWarning("cannot watch the mount table: %s", strerror(errno));
        return;
    }
    thread_ = std::thread([this] { watch(); });
}

SystemVolumeService::~SystemVolumeService()
{
    // Writing to the eventfd wakes whichever poll the watcher is in; joining before closing keeps
    // it from polling a closed descriptor.
    if (thread_.joinable()) {
        const eventfd_t one = 1;
        eventfd_write(stop_, one);
        thread_.join();
    }
    if (mountInfo_ >= 0)
        close(mountInfo_);
    if (stop_ >= 0)
        close(stop_);
}

void SystemVolumeService::refresh()
{
    QList<MountedVolume> volumes = readVolumes(mountTable_, BlockDevices(systemRoot_));
    // Each visible volume may take up to two seconds here, all on the watcher thread, so a refresh
    // with hung shares is slow.
    readFreeSpace(volumes, freeSpaceLimit);
    setVolumes(volumes);
}

bool SystemVolumeService::waitForQuiet()
{
    pollfd fds[2] = {{mountInfo_, POLLPRI, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        // Returns true only after 300 ms pass with no further event, since each event restarts the
        // wait. Example: changes at 0, 100 and 250 ms lead to one reading at about 550 ms.
        const int ready = poll(fds, 2, coalescingMilliseconds);
        if (ready < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
        if (ready == 0)
            return true;
    }
}

void SystemVolumeService::watch()
{
    // The first reading with free space happens here, off the constructor's thread.
    refresh();
    // The kernel flags the mount table file with POLLPRI (and POLLERR) each time a mount or an
    // unmount changes it; poll() itself consumes the event.
    pollfd fds[2] = {{mountInfo_, POLLPRI, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            qWarning("watching the mount table failed: %s", strerror(errno));
            return;
        }
        if (fds[1].revents != 0)
            return;
        // A stop signal during the quiet wait ends the watcher without reading again.
        if ((fds[0].revents & (POLLPRI | POLLERR)) && waitForQuiet())
            refresh();
    }
}
