// quorvin-reader: the process that reads strangers' files for the program (ReaderService.h).
// Started by ReaderPool with its socket as descriptor 3, its folder's lock as descriptor 4 (held
// open as long as it lives, ReaderFolders.h), the eventfd that counts the files it begins as
// descriptor 5, a private folder and the program's process id as its
// arguments.

#include "Pellmar/media/ReaderService.h"
#include "Pellmar/platform/TimeZone.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

// libnuma tells of a call that failed on standard error, through these two, which it lets a
// program replace: x265 moves its workers to other processors through libnuma, and the reader's
// system call filter refuses that, as it should (ReaderConfinement.h).
extern "C" __attribute__((visibility("default"))) void numa_error(char*) {}
extern "C" __attribute__((visibility("default"))) void numa_warn(int, char*, ...) {}

int main(int argc, char** argv)
{
    // Ends with the program, even one killed outright, before anything else can keep it going: a
    // program that ended before this was asked is no longer its parent.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 3 || ::getppid() != pid_t(std::strtol(argv[2], nullptr, 10))) {
        std::fprintf(stderr, "quorvin-reader is started by Quorvin, not by hand\n");
        return 2;
    }
    // A logout, Ctrl+C or a closed terminal is the program's to act on: the reader ends when its
    // socket closes, and a reading under way is not cut short for it. The program starts it with
    // these signals blocked, so that one sent before now is dropped here.
    sigset_t quits;
    sigemptyset(&quits);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        ::signal(signal, SIG_IGN);
        sigaddset(&quits, signal);
    }
    ::sigprocmask(SIG_UNBLOCK, &quits, nullptr);
    // A write to a pipe nobody reads any more (the program's standard error gone with its terminal,
    // a helper a library started that ended) fails; it does not end the reading.
    ::signal(SIGPIPE, SIG_IGN);
    readSystemTimeZoneOnce();
    QCoreApplication app(argc, argv);
    constexpr int socket = 3;
    constexpr int progress = 5;
    return serveReadRequests(socket, progress, QString::fromLocal8Bit(argv[1]));
}
