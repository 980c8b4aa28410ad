#include "Pellmar/library/Library.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/index/IndexHealth.h"
#include "Pellmar/library/engine/IndexRepair.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Post.h"
#include "Pellmar/media/FolderDescriptors.h"
#include "Pellmar/platform/Defaults.h"

#include <QCoroFuture>

#include <algorithm>
#include <array>

QCoro::Task<> Library::startupTask()
{
    const AliveGuard alive(this);
    const double started = clock_->uptime();
    bool droppedOldSchema = false;
    // An upgrade reports its steps on the writer's thread; the window hears the latest of them.
    const LatestPost<Library, IndexUpgrade> upgradeReports(
        this, [](Library& library, const IndexUpgrade& upgrade) { library.setIndexUpgrade(upgrade); });
    if (!repair_->health()->damage() && !co_await alive(repair_->checkDamageMark())) {
        upgradeReports.close();
        Q_EMIT startupFinished();
        co_return;
    }
    // Earlier versions noted the sources listed whole in the settings, which outlived the index.
    const QString listedKey = QStringLiteral("allFilesSources");
    try {
        droppedOldSchema = co_await alive(index().run([upgradeReports, listed = defaults_->stringList(listedKey)](Index& index) {
            return index.migrate([&](int done, int steps) { upgradeReports.send({done, steps}); }, listed);
        }));
    } catch (const DatabaseError& error) {
        upgradeReports.close();
        setIndexUpgrade(std::nullopt);
        // A damaged file is the window's to tell, with what the user can do about it.
        if (repair_->health()->damage()) {
            Q_EMIT startupFinished();
            co_return;
        }
        fatalStop_(IndexRepair::openFailureText(supportDirectory_ + QStringLiteral("/index.sqlite"), error));
        co_return;
    }
    indexMigrated = true;
    defaults_->remove(listedKey);
    qCInfo(logSearch,
           "index migration call returned to the main actor %ld ms after it was made; the migrate fast path or "
           "full path line in category index has the time spent inside",
           long((clock_->uptime() - started) * 1000));

    co_await alive(repair_->takeOverFromDamagedFile());

    // A file that was being read at two abnormal ends in a row fails now instead of being read
    // again; the others those ends left marked wait to be read alone.
    ReadingMarks& marks = workers_->readingMarks();
    if (const ReadingMarks::Left left = marks.left(); left.isEmpty()) {
        marks.forgetLeft();
    } else {
        try {
            co_await alive(index().run([left](Index& index) {
                for (const qint64 fileID : left.fileIDs)
                    index.setFileState(fileID, ReadingMarks::endedWhileReadText, FileState::failed);
                for (const QString& itemID : left.itemIDs)
                    index.setFullError(itemID, ReadingMarks::endedWhileReadText);
            }));
            marks.forgetLeft();
        } catch (const DatabaseError& error) {
            qCWarning(logIndex, "the files left being read could not be failed: %s", error.what());
        }
    }

    // Readers once failed their file for any way they ended (a busy machine's clock, a logout's
    // signal, the out-of-memory killer): the files and larger previews failed so are read once more.
    if (!defaults_->boolean(QStringLiteral("readerFailuresRetried"))) {
        try {
            co_await alive(index().run([](Index& index) {
                for (const Source& source : index.sources())
                    ReadingMarks::retryDoubtfulFailures(index, source.id);
            }));
            defaults_->set(QStringLiteral("readerFailuresRetried"), true);
        } catch (const DatabaseError& error) {
            qCWarning(logIndex, "the files failed by their readers wait for the next start: %s", error.what());
        }
    }

    if (droppedOldSchema) {
        // The preview files belonged to the dropped items.
        co_await alive(pools_.run(Priority::userInitiated, [proxies = proxyDirectory_] {
            remakeEmptyFolder(proxies);
        }));
    }

    static constexpr std::array steps{&Library::reload,           &Library::relinkSources,
                                      &Library::walkNewSources,   &Library::rescanAllFiles,
                                      &Library::addDefaultSources, &Library::addLaunchSources,
                                      &Library::scanPhotosOnce};
    for (const auto step : steps) {
        // Each step reports its own failures; one that escapes does not keep the later steps from running.
        try {
            co_await alive((this->*step)());
        } catch (const std::exception& error) {
            qCWarning(logSearch, "a start-up step failed: %s", error.what());
        }
        // The window says the index is being updated until it can show the sources again.
        if (step == &Library::reload) {
            upgradeReports.close();
            setIndexUpgrade(std::nullopt);
        }
    }
    qCInfo(logSearch, "start-up passes done %ld ms after they began", long((clock_->uptime() - started) * 1000));
    // A start that found nothing to index runs no quick-index run whose end would start the passes.
    workers_->startBackgroundPasses();
    Q_EMIT startupFinished();
}

// The photo library source is scanned once, at the first start that finds one. The flag is set
// before the scan, so that a crash during the scan does not repeat it at the next start.
QCoro::Task<> Library::scanPhotosOnce()
{
    const AliveGuard alive(this);
    if (defaults_->boolean(QStringLiteral("photosSmartGroups")))
        co_return;
    const auto photos = std::find_if(sources_.cbegin(), sources_.cend(),
                                     [](const Source& source) { return source.kind == SourceKind::photos; });
    if (photos == sources_.cend())
        co_return;
    defaults_->set(QStringLiteral("photosSmartGroups"), true);
    // On disk before the scan starts; the write waits for the disk, so it runs on a pool thread.
    co_await alive(pools_.run(Priority::utility, [defaults = defaults_] { defaults->sync(); }));
    const Source source = *photos;
    co_await alive(scan(source));
}
