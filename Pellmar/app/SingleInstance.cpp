#include "Pellmar/app/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

constexpr int answerMilliseconds = 1000;

// The Library makes the folder private to the user when it opens it.
FolderLock lockOf(const QString& folder)
{
    QDir().mkpath(folder);
    return FolderLock(folder);
}

} // namespace

const QString SingleInstance::alreadyRunningText = QStringLiteral("Quorvin is already running.");

SingleInstance::SingleInstance(const QString& supportDirectory, QObject* parent)
    : QObject(parent)
    , socketPath_(supportDirectory + QStringLiteral("/quorvin.socket"))
    , lock_(lockOf(supportDirectory))
{
    // A folder that cannot be locked is the Library's to report.
    if (!lock_.held())
        return;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a start that ended abnormally; the lock says no one listens on it.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_))
        return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* later = server_->nextPendingConnection()) {
            later->deleteLater();
            Q_EMIT showRequested();
        }
    });
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askFirstToShow() const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    const bool heard = socket.waitForConnected(answerMilliseconds);
    socket.disconnectFromServer();
    return heard;
}
