#include "Pellmar/app/SingleInstance.h"

#include "Pellmar/library/LibraryServices.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextStream>
#include <QThread>

namespace {

constexpr int connectMilliseconds = 1000;
// How often a start waiting for an ending one looks at the lock and the socket again.
constexpr int lookAgainMilliseconds = 50;
// A request is the folders' paths, each ended by a zero byte, then one more zero byte; the first
// answers it with this byte once it has taken it.
constexpr char taken = 'k';
// No request of a later start comes near this; a connection that sends more is dropped.
constexpr qint64 requestLimit = 1 << 20;

QByteArray requestOf(const QStringList& folders)
{
    QByteArray request;
    for (const QString& folder : folders)
        request += QFile::encodeName(folder) + '\0';
    return request + '\0';
}

// The folders of a whole request, or nothing while it is not complete.
std::optional<QStringList> foldersOf(const QByteArray& request)
{
    if (request != QByteArrayView("\0", 1) && !request.endsWith(QByteArrayView("\0\0", 2)))
        return std::nullopt;
    QStringList folders;
    for (const QByteArray& folder : request.split('\0')) {
        if (!folder.isEmpty())
            folders.append(QFile::decodeName(folder));
    }
    return folders;
}

} // namespace

const QString SingleInstance::alreadyRunningText = QStringLiteral("Quorvin is already running.");
const QString SingleInstance::stillEndingText =
    QStringLiteral("Another Quorvin is still ending; open Quorvin again once it has ended.");
const QString SingleInstance::waitingText = QStringLiteral("Another Quorvin is ending; waiting for it to end.");

QString SingleInstance::handedOverText(const QString& folder)
{
    return QStringLiteral("Quorvin is already running; it adds %1.").arg(folder);
}

QString SingleInstance::notAddedText(const QString& folder)
{
    return QStringLiteral("%1 was not added: the Quorvin that is running did not take it.").arg(folder);
}

SingleInstance::SingleInstance(const QString& supportDirectory, const std::function<void()>& waiting, Answers answers,
                               QObject* parent)
    : QObject(parent)
    , socketPath_(supportDirectory + QStringLiteral("/quorvin.socket"))
{
    // The Library makes the folder private to the user when it opens it.
    QDir().mkpath(supportDirectory);
    lock_.emplace(supportDirectory);
    bool listens = lock_->busy() && firstListens();
    if (lock_->busy() && !listens) {
        if (waiting)
            waiting();
        const QDeadlineTimer deadline(endingWaitMilliseconds);
        while (lock_->busy() && !deadline.hasExpired()) {
            QThread::msleep(lookAgainMilliseconds);
            lock_.reset();
            lock_.emplace(supportDirectory);
            // A start that was still on its way to listening, not one that ends.
            listens = lock_->busy() && firstListens();
            if (listens)
                break;
        }
    }
    // A folder that cannot be locked is the Library's to report.
    if (!lock_->held() || answers == Answers::none)
        return;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a start that ended abnormally; the lock says no one listens on it.
    QLocalServer::removeServer(socketPath_);
    if (!server_->listen(socketPath_))
        return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* later = server_->nextPendingConnection()) {
            connect(later, &QLocalSocket::disconnected, later, &QObject::deleteLater);
            connect(later, &QLocalSocket::readyRead, this, [this, later] { readRequest(later); });
            readRequest(later);
        }
    });
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::readRequest(QLocalSocket* later)
{
    if (later->bytesAvailable() > requestLimit) {
        later->abort();
        return;
    }
    // The request stays in the socket's buffer until it is whole.
    const std::optional<QStringList> folders = foldersOf(later->peek(later->bytesAvailable()));
    if (!folders)
        return;
    later->readAll();
    disconnect(later, &QLocalSocket::readyRead, this, nullptr);
    later->write(&taken, 1);
    later->flush();
    later->disconnectFromServer();
    if (!folders->isEmpty())
        Q_EMIT addRequested(*folders);
    Q_EMIT showRequested();
}

bool SingleInstance::firstListens() const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    const bool listens = socket.waitForConnected(connectMilliseconds);
    socket.disconnectFromServer();
    return listens;
}

bool SingleInstance::handOver(const QStringList& folders) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(connectMilliseconds))
        return false;
    socket.write(requestOf(folders));
    const QDeadlineTimer deadline(answerMilliseconds);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(int(deadline.remainingTime())))
        continue;
    while (socket.bytesAvailable() < 1 && socket.waitForReadyRead(int(deadline.remainingTime())))
        continue;
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == taken;
}

int SingleInstance::endLaterStart(const QStringList& folders) const
{
    const bool tookIt = handOver(folders);
    QTextStream err(stderr);
    if (folders.isEmpty()) {
        err << "quorvin: " << (tookIt ? alreadyRunningText : stillEndingText) << Qt::endl;
    } else {
        for (const QString& folder : folders)
            err << "quorvin: " << (tookIt ? handedOverText(folder) : notAddedText(folder)) << Qt::endl;
    }
    return tookIt ? 0 : 1;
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
