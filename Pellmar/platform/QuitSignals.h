#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into the signal quitRequested on the thread that made this
// object, so that the ways a desktop ends a program (logout, shutdown, a service manager, `kill`,
// Ctrl+C in a terminal) take the program's own way out, as Quit does, instead of ending it at once.
// The handler only writes a byte into a pipe that the event loop reads. A second such signal ends
// the process at once, as before: a quit that hangs can still be ended. One object per process.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    // Gives the signals back to their default action.
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested();

private:
    void drain();

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
};
