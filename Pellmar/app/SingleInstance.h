#pragma once

#include "Pellmar/platform/FolderLock.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;

// One Quorvin per support folder: two on the same index would take each other's marks of the
// files being read for those of a process that ended while reading, and meet "database is locked".
// The first start holds the folder's lock and listens on a socket in the folder; a later start
// finds the lock taken, asks the first to bring its window forward, and ends. A start that is
// ending (its last window closed, or it starts the program again) stops listening first, and a
// later start that finds the lock held with no one listening waits for the lock.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Makes the folder when it does not exist yet, and takes its lock when it can. When another start
    // holds it, asks that one to show its window; while it answers no one, waits for the lock, up to
    // endingWaitMilliseconds, and `waiting` is called once as that wait begins. Blocks: for the start
    // of the program, before any window.
    explicit SingleInstance(const QString& supportDirectory, const std::function<void()>& waiting = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    bool isFirst() const { return !lock_->busy(); }
    // Asks the start that holds the folder to show its window; whether it heard. Only for a later
    // start, which has no window of its own yet: waits for the socket for a second at most.
    bool askFirstToShow() const;
    // The end of a later start: the first was asked to show its window (asked again when it did not
    // hear); says so on standard error, or that the first is still ending, and gives the exit code:
    // 0 when the first heard, else 1.
    int endLaterStart() const;
    // From now on a later start waits for this one to end instead of asking it for a window.
    void stopListening();
    // Starts the program again and ends this one (Rebuild Index): the new start waits for this one
    // to have ended, its index closed and the folder's lock let go, before it opens the index.
    void restartProgram();

    // The texts a later start ends with, or waits with.
    static const QString alreadyRunningText;
    static const QString stillEndingText;
    static const QString waitingText;
    static constexpr int endingWaitMilliseconds = 60000;

Q_SIGNALS:
    // A later start asked this one to show its window.
    void showRequested();

private:
    QString socketPath_;
    std::optional<FolderLock> lock_;
    QLocalServer* server_ = nullptr;
    bool firstHeard_ = false;   // a later start's request to show was heard
};
