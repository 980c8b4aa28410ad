// A program that starts as Quorvin does, single instance and all, on the support folder it is given,
// for the tests of restarts and quits. Usage: SUPPORT_DIR LOG RELEASE [--stay]. It notes what
// happens in LOG, one line each: "started"; "waiting" while another start holds the folder and
// answers no one; "showed the first" or "gave up" as a later start; "damaged" when the index is,
// after which it rebuilds it, which starts the program again; else "opened N sources". With
// "--stay" it then runs until it is asked to quit (SIGTERM). Its end, as that of a program whose
// pool job reads a file or loads a library, waits for a job that ends once the named pipe RELEASE
// is opened and closed by the test.

#include "Pellmar/app/SingleInstance.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/IndexRepair.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/QuitSignals.h"
#include "Pellmar/platform/VolumeService.h"
#include "tests/library/FakeReadings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4)
        return 2;
    const QString support = arguments[1];
    const QString release = arguments[3];
    const auto note = [log = arguments[2]](const QString& line) {
        QFile file(log);
        if (file.open(QIODevice::Append))
            file.write((line + u'\n').toUtf8());
    };
    // RELEASE is a named pipe: opening it waits for the test to open its other end, and a read
    // ends when the test closes it.
    const auto holdTheEnd = [release](Library& library) {
        library.pools().run(Priority::utility, [path = QFile::encodeName(release)] {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            char byte = 0;
            while (::read(fd, &byte, 1) > 0)
                continue;
            ::close(fd);
        });
    };

    note(QStringLiteral("started"));
    SingleInstance instance(support, [&] { note(QStringLiteral("waiting")); });
    if (!instance.isFirst()) {
        const int code = instance.endLaterStart();
        note(code == 0 ? QStringLiteral("showed the first") : QStringLiteral("gave up"));
        return code;
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopListening);
    const QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, &QCoreApplication::quit);

    Defaults defaults(support + QStringLiteral("/settings.conf"));
    FakeReadings fakes;
    Library::Services services;
    services.supportDirectory = support;
    services.defaults = &defaults;
    services.clock = std::make_shared<RealClock>();
    services.idleReadings = fakes.readings();
    services.volumes = std::make_shared<VolumeService>();
    services.restart = [&instance] { instance.restartProgram(); };
    services.fatalStop = [&](const QString& message) {
        note(QStringLiteral("stopped: ") + message);
        QCoreApplication::exit(1);
    };
    Library library(std::move(services));
    bool started = false;
    QObject::connect(&library, &Library::startupFinished, [&started] { started = true; });
    while (!started)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A damage found during the start-up is told through the event loop.
    QCoreApplication::processEvents();

    if (library.indexDamage()) {
        note(QStringLiteral("damaged"));
        holdTheEnd(library);
        Tasks::start(library.repair().rebuild());
        return QCoreApplication::exec();
    }
    const QList<Source> sources = waitFor(library.index().run([](Index& index) { return index.sources(); }));
    note(QStringLiteral("opened %1 sources").arg(sources.size()));
    if (!arguments.contains(QStringLiteral("--stay")))
        return 0;
    holdTheEnd(library);
    return QCoreApplication::exec();
}
