/*
 * Builds a Library over an existing support folder's index for probe commands, along with helpers
 * those commands share. `open` refuses a folder without index.sqlite; the constructor then fills
 * Library::Services with the probe's private Defaults, a real clock, system idle readings, and
 * either the given volume service or a bare one, with start-up off. `folderSourceFor` and
 * `filesByState` take an Index and run inside index jobs. `readyVolumeService` blocks on a local
 * event loop until the service first reports its volumes.
 */
#include "tools/probe/ProbeLibrary.h"

#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/platform/VolumeService.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <array>

std::unique_ptr<ProbeLibrary> ProbeLibrary::open(const QString& supportDirectory, ProbeIo& io,
                                                 std::shared_ptr<VolumeService> volumes)
{
    if (!QFileInfo(supportDirectory + QStringLiteral("/index.sqlite")).isFile()) {
        io.err << "no index.sqlite in " << supportDirectory << Qt::endl;
        return nullptr;
    }
    return std::make_unique<ProbeLibrary>(supportDirectory, std::move(volumes));
}

ProbeLibrary::ProbeLibrary(const QString& supportDirectory, std::shared_ptr<VolumeService> volumes,
                           WorkerControl::Bodies workers)
{
    Library::Services services;
    services.supportDirectory = supportDirectory;
    // `defaults` is declared before `library`, so it is built first and destroyed after the
    // Library that holds its address.
    services.defaults = &defaults;
    services.clock = std::make_shared<RealClock>();
    services.idleReadings = IdleMonitor::Readings::system();
    services.volumes = volumes ? std::move(volumes) : std::make_shared<VolumeService>();
    services.startUp = false;
    services.workerBodies = std::move(workers);
    library = std::make_unique<Library>(std::move(services));
}

int supportFolderBusy(const QString& supportDirectory, ProbeIo& io)
{
    io.err << "Quorvin is already running on " << supportDirectory << Qt::endl;
    return 1;
}

void ProbeLibrary::finishTasks()
{
    // A finished index job posts an event, so the loop wakes for each step of a task.
    while (Tasks::oneShotRunning() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Matching is by exact root path string, so a path that differs only by a trailing slash or a
// relative form would add a second source; the sync command cleans and absolutizes its path first.
Source folderSourceFor(Index& index, const QString& rootPath)
{
    for (const Source& source : index.sources()) {
        if (source.kind == SourceKind::folder && source.rootPath == rootPath)
            return source;
    }
    // The source stores the uuid and name of the volume as read now, alongside its path.
    const VolumeIdentity volume = volumeIdentity(rootPath);
    Source source;
    source.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    source.name = QDir(rootPath).dirName();
    source.rootPath = rootPath;
    source.volumeUUID = volume.uuid;
    source.volumeName = volume.name;
    source.addedAt = currentDate();
    index.saveSource(source);
    return source;
}

QueueStatus filesByState(Index& index, const QString& sourceID)
{
    Statement rows(index.database().db(),
                   QStringLiteral("SELECT state, COUNT(*) FROM files WHERE source_id = ? GROUP BY state"));
    rows.bind({sourceID});
    QueueStatus counts;
    while (rows.step()) {
        // The state value indexes this array: a row with state 2 sets counts.ready, and a state
        // outside 0 to 4 is skipped, leaving its count out of every field.
        const std::array<qint64*, 5> byState{&counts.found, &counts.identified, &counts.ready, &counts.failed,
                                             &counts.empty};
        if (const qint64 state = rows.int64(0); state >= 0 && state < qint64(byState.size()))
            *byState[size_t(state)] = rows.int64(1);
    }
    return counts;
}

std::shared_ptr<SystemVolumeService> readyVolumeService()
{
    auto service = std::make_shared<SystemVolumeService>();
    QEventLoop loop;
    // The loop ends on the first volumesChanged; the 30 second timer bounds the wait if that never
    // comes, and the service is returned either way.
    QObject::connect(service.get(), &VolumeService::volumesChanged, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::seconds(30), &loop, &QEventLoop::quit);
    loop.exec();
    return service;
}
