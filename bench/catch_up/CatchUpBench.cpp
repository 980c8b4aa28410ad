// The first pass after a start over a folder source already in the index, as the program runs it
// once its watches are in place: the watcher's report of the root, which lists again only the
// folders whose time changed, and the background pass over the files' stamps with the pass it
// asks for. Every row written to the files and folders tables is counted by triggers. The 2 s
// gathering of a change pass is skipped (the clock is moved on), so the times are the work alone.
// Prints, tab-separated:
//   first   MS ROWS     the pass from the report to its end, and the rows it wrote
//   settled MS ROWS     to the end of the stamp pass and of the passes it asked for, all rows
//   files   N           the source's files in the index at the end
//
// Usage: catch_up_bench SUPPORT_DIR ROOT   (SUPPORT_DIR/index.sqlite holds the source of ROOT;
// bench/catch_up.sh runs it)

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/ChangeWatcher.h"
#include "bench/BenchLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

qint64 rowsWritten(Library& library)
{
    return waitFor(library.index().run([](Index& index) {
        Statement count(index.database().db(), QStringLiteral("SELECT count(*) FROM temp.written"));
        count.step();
        return count.int64(0);
    }));
}

// Turns the event loop until `done` answers true, moving the clock past every pass's gathering.
template <typename Done>
void runUntil(ManualClock& clock, Done done)
{
    while (!done()) {
        clock.advance(2s);
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: %s SUPPORT_DIR ROOT\n", argv[0]);
        return 2;
    }
    const QString supportDirectory = QDir(args[1]).absolutePath();
    const QString root = QDir::cleanPath(QDir(args[2]).absolutePath());

    Defaults defaults(supportDirectory + QStringLiteral("/bench.conf"));
    const auto clock = std::make_shared<ManualClock>();
    Library::Services services = benchServices(supportDirectory, defaults, clock);
    // The source records the volume it is on, which is compared with the mounted ones at each listing.
    auto volumes = std::make_shared<SystemVolumeService>();
    QEventLoop listed;
    QObject::connect(volumes.get(), &VolumeService::volumesChanged, &listed, &QEventLoop::quit);
    QTimer::singleShot(30s, &listed, &QEventLoop::quit);
    listed.exec();
    services.volumes = volumes;
    Library library(std::move(services));
    const QList<Source> sources = waitFor(library.index().run([](Index& index) { return index.sources(); }));
    const auto source = std::find_if(sources.cbegin(), sources.cend(),
                                     [&root](const Source& each) { return QDir::cleanPath(each.rootPath) == root; });
    if (source == sources.cend()) {
        std::fprintf(stderr, "no source of %s in %s\n", qUtf8Printable(root), qUtf8Printable(supportDirectory));
        return 1;
    }
    library.setSources({*source});
    library.setOnline({source->id});

    waitFor(library.index().run([](Index& index) {
        Database& db = index.database();
        db.exec(QStringLiteral("CREATE TEMP TABLE written (n INTEGER)"));
        for (const char* table : {"files", "folders"}) {
            for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
                db.exec(QStringLiteral("CREATE TEMP TRIGGER count_%1_%2 AFTER %2 ON main.%1 BEGIN "
                                       "INSERT INTO written VALUES (1); END")
                            .arg(QString::fromUtf8(table), QString::fromUtf8(event)));
            }
        }
    }));

    ChangeWatcher& watcher = library.changeWatcher();
    int passes = 0;
    QObject::connect(&watcher, &ChangeWatcher::passEnded, [&passes] { ++passes; });
    QElapsedTimer timer;
    timer.start();
    watcher.noteFolderChanges(source->id, {root}, {WatchFlags::mustScanSubfolders | WatchFlags::catchUp});
    runUntil(*clock, [&] { return passes > 0; });
    const qint64 firstMs = timer.elapsed();
    const qint64 firstRows = rowsWritten(library);
    runUntil(*clock, [&] { return watcher.stampPasses().isEmpty() && !watcher.changeTask(); });
    const qint64 settledMs = timer.elapsed();
    const qint64 files = waitFor(library.index().run([id = source->id](Index& index) {
        Statement count(index.database().db(), QStringLiteral("SELECT count(*) FROM files WHERE source_id = ?"));
        count.bind({id});
        count.step();
        return count.int64(0);
    }));

    std::printf("first\t%lld\t%lld\n", firstMs, firstRows);
    std::printf("settled\t%lld\t%lld\n", settledMs, rowsWritten(library));
    std::printf("files\t%lld\n", files);
    return 0;
}
