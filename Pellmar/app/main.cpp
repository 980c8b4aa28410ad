#include "Pellmar/app/Application.h"
#include "Pellmar/app/FeedUpdater.h"
#include "Pellmar/app/SingleInstance.h"
#include "Pellmar/app/StallMonitor.h"
#include "Pellmar/app/StartupScreenshot.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/CardPreviews.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/Desktop.h"
#include "Pellmar/platform/QuitSignals.h"
#include "Pellmar/platform/ShareServices.h"
#include "Pellmar/platform/TimeZone.h"
#include "Pellmar/views/details/ProxyPlayer.h"
#include "Pellmar/views/frame/FileDialogFolderChooser.h"
#include "Pellmar/views/grid/GridCell.h"
#include "Pellmar/views/grid/QuickLookWindow.h"
#include "Pellmar/views/kit/ShareMenu.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// The value after `wanted` ("--screenshot FILE"), or nothing.
std::optional<QString> argumentValue(int argc, char** argv, const char* wanted)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    }
    return std::nullopt;
}

bool hasArgument(int argc, char** argv, const char* wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

// An error the program cannot go on after, shown in a dialog as well as on standard error; the
// program ends with exit code 1 once the dialog is closed.
void showFatalStop(const QString& message)
{
    QTextStream(stderr) << "quorvin: " << message << Qt::endl;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Quorvin"),
                                QStringLiteral("Quorvin cannot open its index.\n\n") + message, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, [] { QCoreApplication::exit(1); });
    box->open();
}

// Loads the video player's backend on a thread of its own, so that the first video need not wait
// for it, and so that the end of the program does not: on a fresh cache GStreamer first builds its
// registry, for up to 20 s, and a Quit must end the program, and free its folder for the next
// start, long before that. A QThread, not a bare thread: the player made there to load its plugins
// watches its pipeline's messages through the thread's own event loop, never the GUI thread's.
// True once loaded.
std::shared_ptr<const std::atomic<bool>> loadPlayerBackend()
{
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    QThread* thread = QThread::create([loaded] {
        TaskPools::applyPriorityToThisThread(Priority::utility);
        ProxyPlayer::startBackend();
        loaded->store(true);
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return loaded;
}

// Ends the program while the player's backend still loads: the destructors of static objects would
// take the libraries from under its thread. What they would write out is written first.
[[noreturn]] void endBeforePlayerBackend(int code)
{
    Defaults::standard().sync();
    std::fflush(nullptr);
    std::_Exit(code);
}

// The windows over the Library until the last of them has closed; the exit code.
int showWindows(Library& library, const QuitSignals& quitSignals, SingleInstance& instance, int argc, char** argv)
{
    // The grid's first document caption and type icon should not wait for the MIME database.
    library.pools().run(Priority::utility, [] { grid::loadTypeDatabase(); });
    // The program ends with its last main window, not with the last window of any kind.
    QApplication::setQuitOnLastWindowClosed(false);
    FeedUpdater updater(library.defaults(), library.pools(), QStringLiteral(QUORVIN_VERSION));
    updater.start();
    // One preview window for every main window's Space key.
    QuickLookWindow quickLook(library, library.pools());
    Application windows(library, updater);
    QObject::connect(&windows, &Application::lastWindowClosed, QCoreApplication::instance(), &QCoreApplication::quit);
    // The way Quit goes: every main window closes, and the program ends with the last.
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &windows, [&windows] {
        if (windows.windows().isEmpty())
            QCoreApplication::quit();
        else
            windows.closeAllWindows();
    });
    QObject::connect(&instance, &SingleInstance::addRequested, &library,
                     [&library](const QStringList& folders) { Tasks::start(library.addFolders(folders)); });
    QObject::connect(&instance, &SingleInstance::showRequested, &windows, &Application::showFrontWindow);
    MainWindow* window = windows.openWindow();
    if (const std::optional<QString> screenshot = argumentValue(argc, argv, "--screenshot"))
        takeStartupScreenshot(library, windows, *window, *screenshot);
    std::unique_ptr<StallMonitor> stalls;
    if (const std::optional<QString> stallLog = argumentValue(argc, argv, "--stall-log"))
        stalls = std::make_unique<StallMonitor>(*stallLog);
    const int code = QCoreApplication::exec();
    if (stalls && !stalls->write())
        return code != 0 ? code : 1;
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    readSystemTimeZoneOnce();
    // The start-up check runs without a display: it needs no window, and a QApplication would
    // refuse to start where no display server exists.
    const bool exitAfterStartup = hasArgument(argc, argv, "--exit-after-startup");
    // The video player draws its frames with the processor: drawn through OpenGL, the first frame
    // makes the GUI thread load the GL driver, compile its shaders and then wait up to a second for
    // the playing pipeline to take a new video sink.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    std::unique_ptr<QCoreApplication> app = exitAfterStartup ? std::make_unique<QCoreApplication>(argc, argv)
                                                             : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quorvin"));
    if (!exitAfterStartup)
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvin.svg")));

    Library::Services services = Library::Services::system();
    SingleInstance instance(
        services.supportDirectory, [] { QTextStream(stderr) << "quorvin: " << SingleInstance::waitingText << Qt::endl; },
        exitAfterStartup ? SingleInstance::Answers::none : SingleInstance::Answers::laterStarts);
    if (!instance.isFirst())
        return instance.endLaterStart(LibraryServices::foldersToAdd(QCoreApplication::arguments()));
    // A program that is ending answers no later start, which then waits for it instead of asking it
    // for a window it no longer shows; the start that takes over after a rebuild waits the same way.
    QObject::connect(app.get(), &QCoreApplication::aboutToQuit, &instance, &SingleInstance::stopListening);
    services.restart = [&instance] { instance.restartProgram(); };
    // Logout, shutdown, a service manager or `kill` end the program the way Quit does: the workers
    // stop and leave no file marked as being read.
    const QuitSignals quitSignals;
    if (!exitAfterStartup) {
        services.fatalStop = showFatalStop;
        services.folderChooser = std::make_shared<FileDialogFolderChooser>();
        services.desktop = systemDesktop();
        services.sharePicker = std::make_shared<ShareMenu>(
            std::make_shared<ShareServices>(services.desktop, ShareServices::findEmailProgram(), [] {
                return privateFolder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                     + QStringLiteral("/QuorvinAttachments"));
            }));
    }
    auto library = std::make_unique<Library>(std::move(services));
    QTextStream out(stdout);
    out << "support folder: " << library->supportDirectory() << Qt::endl
        << "index: " << library->supportDirectory() << "/index.sqlite" << Qt::endl
        << "selection reader: " << (library->reader() ? "open" : "not open") << Qt::endl;

    if (exitAfterStartup) {
        QObject::connect(library.get(), &Library::startupFinished, app.get(), &QCoreApplication::quit, Qt::QueuedConnection);
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, app.get(), &QCoreApplication::quit);
        const int code = QCoreApplication::exec();
        // Without a window to offer Rebuild Index, a damaged index is a failed start.
        if (const std::optional<QString> damage = library->indexDamage()) {
            QTextStream(stderr) << "quorvin: " << *damage << Qt::endl;
            return code != 0 ? code : 1;
        }
        return code;
    }

    const std::shared_ptr<const std::atomic<bool>> playerLoaded = loadPlayerBackend();
    const int code = showWindows(*library, quitSignals, instance, argc, argv);
    // The jobs of the pools end and the index closes before the folder's lock is let go.
    library.reset();
    if (!*playerLoaded)
        endBeforePlayerBackend(code);
    return code;
}
