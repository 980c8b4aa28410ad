#pragma once

// A reader process as its pool keeps it; shared by the pool's files.

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ReaderPool.h"

#include <QDir>
#include <QString>

#include <cerrno>
#include <csignal>

#include <sys/types.h>
#include <sys/wait.h>

struct ReaderPool::Reader {
    pid_t pid = 0;
    FileDescriptor socket;
    QString folder;        // its private folder for the links it makes
    FileDescriptor lock;   // its folder's lock, shared with it
    bool ready = false;    // it said its start is over
    bool alone = false;    // its reading runs with no other beside it
    bool stopped = false;  // killed by stop()
    bool dying = false;    // being reaped: never signalled again
    bool hungUp = false;   // the keeper saw its socket hang up: it died

    // Kills the reader and anything in its process group. Before it is reaped, its process id
    // is still its own and its group's, alive or a zombie.
    void kill() const
    {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }

    // Kills the reader, if it still lives, and reaps it; its wait status.
    int end()
    {
        kill();
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        QDir(folder).removeRecursively();
        return status;
    }
};

