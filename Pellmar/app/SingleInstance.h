#pragma once

#include "Pellmar/platform/FolderLock.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One Quorvin per support folder: two on the same index would take each other's marks of the
// files being read for those of a process that ended while reading, and meet "database is locked".
// The first start holds the folder's lock and listens on a socket in the folder; a later start
// finds the lock taken, hands the first what it was started for (show the window, add the folders
// of "--add"), and ends. A start that is ending (its last window closed, or it starts the program
// again) stops listening first, and a later start that finds the lock held with no one listening
// waits for the lock. A start without a window, which only runs the start-up and exits, never
// listens: it has no window to show and could end before it added a later start's folders, so a
// later start waits for it to end and then does its own work.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Whether this start, when it is the first, takes the requests of later starts.
    enum class Answers { laterStarts, none };

    // Makes the folder when it does not exist yet, and takes its lock when it can. When another start
    // holds it and listens, this start is a later one; while it answers no one, waits for the lock,
    // up to endingWaitMilliseconds, and `waiting` is called once as that wait begins. Blocks: for the
    // start of the program, before any window.
    explicit SingleInstance(const QString& supportDirectory, const std::function<void()>& waiting = {},
                            Answers answers = Answers::laterStarts, QObject* parent = nullptr);
    ~SingleInstance() override;

    bool isFirst() const { return !lock_->busy(); }
    // Asks the start that holds the folder to show its window and to add `folders` (absolute
    // paths); whether it took the request. Only for a later start, which has no window of its own
    // yet: waits for the answer for answerMilliseconds at most.
    bool handOver(const QStringList& folders) const;
    // The end of a later start: hands its request over; says on standard error that the first
    // took it, or that it did not and which folders were not added, and gives the exit code: 0
    // when the first took it, else 1.
    int endLaterStart(const QStringList& folders = {}) const;
    // From now on a later start waits for this one to end instead of handing it its request.
    void stopListening();
    // Starts the program again and ends this one (Rebuild Index): the new start waits for this one
    // to have ended, its index closed and the folder's lock let go, before it opens the index.
    void restartProgram();

    // The texts a later start ends with, or waits with.
    static const QString alreadyRunningText;
    static const QString stillEndingText;
    static const QString waitingText;
    static QString handedOverText(const QString& folder);
    static QString notAddedText(const QString& folder);
    static constexpr int endingWaitMilliseconds = 60000;
    static constexpr int answerMilliseconds = 15000;

Q_SIGNALS:
    // A later start asked this one to show its window.
    void showRequested();
    // A later start asked this one to add these folders (before it asks for the window).
    void addRequested(const QStringList& folders);

private:
    // Whether a start listens on the folder's socket (a start on its way to listening, or one
    // that has stopped, does not).
    bool firstListens() const;
    void readRequest(QLocalSocket* later);

    QString socketPath_;
    std::optional<FolderLock> lock_;
    QLocalServer* server_ = nullptr;
};
