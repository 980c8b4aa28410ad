#include "Pellmar/app/SingleInstance.h"

#include "Pellmar/library/LibraryServices.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextStream>
#include <QThread>

namespace {

constexpr int answerMilliseconds = 1000;
// How often a start waiting for an ending one looks at the lock and the socket again.
constexpr int lookAgainMilliseconds = 50;

} // namespace

const QString SingleInstance::alreadyRunningText = QStringLiteral("Quorvin is already running.");
const QString SingleInstance::stillEndingText =
    QStringLiteral("Another Quorvin is still ending; open Quorvin again once it has ended.");
const QString SingleInstance::waitingText = QStringLiteral("Another Quorvin is ending; waiting for it to end.");

SingleInstance::SingleInstance(const QString& supportDirectory, const std::function<void()>& waiting, QObject* parent)
    : QObject(parent)
    , socketPath_(supportDirectory + QStringLiteral("/quorvin.socket"))
{
    // The Library makes the folder private to the user when it opens it.
    QDir().mkpath(supportDirectory);
    lock_.emplace(supportDirectory);
    firstHeard_ = lock_->busy() && askFirstToShow();
    if (lock_->busy() && !firstHeard_) {
        if (waiting)
            waiting();
        const QDeadlineTimer deadline(endingWaitMilliseconds);
        while (lock_->busy() && !deadline.hasExpired()) {
            QThread::msleep(lookAgainMilliseconds);
            lock_.reset();
            lock_.emplace(supportDirectory);
            // A start that was still on its way to listening, not one that ends.
            firstHeard_ = lock_->busy() && askFirstToShow();
            if (firstHeard_)
                break;
        }
    }
    // A folder that cannot be locked is the Library's to report.
    if (!lock_->held())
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

int SingleInstance::endLaterStart() const
{
    const bool shown = firstHeard_ || askFirstToShow();
    QTextStream(stderr) << "quorvin: " << (shown ? alreadyRunningText : stillEndingText) << Qt::endl;
    return shown ? 0 : 1;
}

void SingleInstance::stopListening()
{
    // Closing removes the socket's file: a later start finds no one to ask.
    if (server_)
        server_->close();
}

void SingleInstance::restartProgram()
{
    stopListening();
    LibraryServices::restartProgram();
}
