// The idle pass that reads every copy in full, on a folder indexed first by quick indexing alone
// (the user stays at the keyboard, so the pass waits). The machine then turns idle, and the pass
// runs to its end. Prints, tab-separated:
//   quick   MS SETS         quick indexing (scan included), and the sets of copies it found
//   pass    MS FILES BYTES  the pass, the files it read and their bytes
//   sets    SETS            the sets of copies after the pass
// and writes the sets after the pass to SETS_FILE, one per line, each as its sorted paths (relative
// to FOLDER) joined by tabs, the lines sorted.
//
// Usage: full_digest_bench SUPPORT_DIR FOLDER SETS_FILE   (bench/full_digest.sh runs it)

#include "Pellmar/index/Database.h"
#include "Pellmar/index/Index.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/IdleMonitor.h"
#include "Pellmar/library/engine/QuickIndexWorker.h"
#include "Pellmar/library/frame/Tasks.h"
#include "bench/BenchLibrary.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <limits>

namespace {

// The user at the keyboard: the monitor's own polls never call the machine idle.
struct AtTheKeyboard final : UserIdle {
    std::optional<double> secondsSinceInput() override { return 0.0; }
};

void turnEventLoop()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList copySets(Library& library)
{
    return waitFor(library.readIndex().run([](Index& index) {
        Statement rows(index.database().db(),
                       QStringLiteral("SELECT group_concat(rel_path, char(9)) FROM (SELECT item_id, rel_path FROM files "
                                      "WHERE item_id IS NOT NULL AND quick_hash IS NOT NULL ORDER BY item_id, rel_path) "
                                      "GROUP BY item_id HAVING count(*) > 1"));
        QStringList sets;
        while (rows.step())
            sets.append(rows.text(0));
        sets.sort();
        return sets;
    }));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: %s SUPPORT_DIR FOLDER SETS_FILE\n", argv[0]);
        return 2;
    }
    const QString supportDirectory = QDir(args[1]).absolutePath();
    const QString root = QDir::cleanPath(QDir(args[2]).absolutePath());
    QDir().mkpath(supportDirectory);
    {
        Index index(supportDirectory + QStringLiteral("/index.sqlite"));
        waitFor(index.run([](Index& ix) { ix.migrate(); }));
    }

    Defaults defaults(supportDirectory + QStringLiteral("/bench.conf"));
    Library::Services services = benchServices(supportDirectory, defaults, std::make_shared<ManualClock>());
    const IdleMonitor::Readings system = IdleMonitor::Readings::system();
    services.idleReadings = {std::make_shared<AtTheKeyboard>(), system.power, system.thermal};
    services.workerBodies = WorkerControl::Bodies{.quickIndex = quickIndexWorker};
    Library library(std::move(services));
    const Source source{QStringLiteral("BENCH"), QStringLiteral("Bench"), root, QString(), QString(), currentDate(),
                        SourceKind::folder};
    waitFor(library.index().run([source](Index& index) { index.saveSource(source); }));
    library.setSources({source});
    library.setOnline({source.id});

    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(library.scan(source));
    while (library.processing())
        turnEventLoop();
    std::printf("quick\t%lld\t%lld\n", timer.elapsed(), qint64(copySets(library).size()));

    timer.restart();
    library.idle().setIsIdle(true);
    const auto undigested = [&library] {
        return waitFor(library.readIndex().run([](Index& index) {
            return index.undigestedCopies(QString(), std::numeric_limits<qint64>::max()).copies.size();
        }));
    };
    do
        turnEventLoop();
    while (undigested() > 0 || Tasks::oneShotRunning() > 0);
    const qint64 passMs = timer.elapsed();
    const auto [files, bytes] = waitFor(library.readIndex().run([](Index& index) {
        Statement read(index.database().db(),
                       QStringLiteral("SELECT count(*), COALESCE(sum(size), 0) FROM files WHERE content_hash IS NOT NULL"));
        read.step();
        return std::pair(read.int64(0), read.int64(1));
    }));
    std::printf("pass\t%lld\t%lld\t%lld\n", passMs, files, bytes);

    const QStringList sets = copySets(library);
    std::printf("sets\t%lld\n", qint64(sets.size()));
    QFile out(args[3]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    out.write((sets.join(u'\n') + u'\n').toUtf8());
    return 0;
}
