#pragma once

// A reader process as its pool keeps it; shared by the pool's files.

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ReaderPool.h"

#include <QDir>
#include <QString>

#include <cerrno>
#include <optional>
#include <csignal>

#include <sys/eventfd.h>
#include <sys/types.h>
#include <sys/wait.h>

struct ReaderPool::Reader {
    pid_t pid = 0;
    FileDescriptor socket;
    MessageReceiver messages;   // its messages, taken in turn from the socket
    QString folder;        // its private folder for the links it makes
    FileDescriptor lock;   // its folder's lock, shared with it
    FileDescriptor progress;   // the eventfd on which it counts the files it begins
    quint64 answered = 0;      // the files it answered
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

    // How many of the files of its request under way, whose first `answered` were answered
    // before, it began; nothing when that cannot be told.
    std::optional<quint64> begunOfRequest() const
    {
        eventfd_t begun = 0;
        if (::eventfd_read(progress.get(), &begun) != 0 || begun < answered)
            return std::nullopt;
        return begun - answered;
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

