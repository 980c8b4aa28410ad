#pragma once

#include "Pellmar/platform/FolderLock.h"

#include <QObject>
#include <QString>

class QLocalServer;

// One Quorvin per support folder: two on the same index would take each other's marks of the
// files being read for those of a process that ended while reading, and meet "database is locked".
// The first start holds the folder's lock and listens on a socket in the folder; a later start
// finds the lock taken, asks the first to bring its window forward, and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Makes the folder when it does not exist yet, and takes its lock when it can.
    explicit SingleInstance(const QString& supportDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    bool isFirst() const { return !lock_.busy(); }
    // Asks the start that holds the folder to show its window; whether it heard. Only for a later
    // start, which has no window of its own yet: waits for the socket for a second at most.
    bool askFirstToShow() const;

    // The text a later start ends with.
    static const QString alreadyRunningText;

Q_SIGNALS:
    // A later start asked this one to show its window.
    void showRequested();

private:
    QString socketPath_;
    FolderLock lock_;
    QLocalServer* server_ = nullptr;
};
