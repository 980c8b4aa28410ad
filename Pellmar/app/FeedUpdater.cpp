/*
 * Checks a configured release feed, an https address or a local file, for a version newer than the
 * running one. check() turns checking off, then fetches either over the network with a streamed
 * size cap or on a pool thread that reads the file. Both paths end in finish(), which emits
 * checked with a title and message and turns checking back on while a feed is set. answer() reads
 * the JSON object's version and compares it with QVersionNumber.
 */
#include "Pellmar/app/FeedUpdater.h"

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/library/frame/TaskPools.h"
#include "Pellmar/platform/Defaults.h"

#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>
#include <QVersionNumber>

#include <cstring>
#include <memory>

namespace {

// The Defaults key whose string names the feed.
const QString feedKey = QStringLiteral("updateFeed");
// A feed is a few lines; anything larger is not one, and is not read further.
constexpr qint64 maxFeedSize = 1 << 20;
// Used as the transfer timeout: a reply that sends no bytes for this long is aborted.
constexpr int networkTimeoutMs = 15000;

// Carries the read from the pool thread back to the GUI thread; an empty error means data is
// valid.
struct FeedRead {
    QByteArray data;
    QString error;
};

QString tooLargeText()
{
    return FeedUpdater::tr("The release feed is larger than 1 MiB.");
}

// Only a regular file is read: a FIFO named as the feed would hold a pool thread, and Quit with it.
FeedRead readFile(const QString& path)
{
    const RegularFile file(path);
    if (!file.isOpen())
        return {{}, file.errorText()};
    try {
        return {file.readAll(maxFeedSize), {}};
    } catch (const FileError& error) {
        // A FileError with errno 0 is taken as the size limit being hit; any other code is shown
        // as the system's error text.
        return {{}, error.errorNumber() == 0 ? tooLargeText() : QString::fromLocal8Bit(std::strerror(error.errorNumber()))};
    }
}

} // namespace

FeedUpdater::FeedUpdater(Defaults& defaults, TaskPools& pools, QString currentVersion, QObject* parent)
    : Updater(parent)
    , defaults_(defaults)
    , pools_(pools)
    , currentVersion_(std::move(currentVersion))
{
}

QString FeedUpdater::feed() const
{
    // A missing or whitespace-only value counts as no feed.
    return defaults_.string(feedKey).value_or(QString()).trimmed();
}

void FeedUpdater::start()
{
    setCanCheck(!feed().isEmpty());
}

void FeedUpdater::check()
{
    const QString location = feed();
    // canCheck is cleared until finish(), so a second check while one runs is ignored.
    if (!canCheck() || location.isEmpty())
        return;
    setCanCheck(false);

    // A bare path such as /srv/feed.json has an empty scheme and falls through to the local-file
    // branch as written; a file: URL is converted.
    const QUrl url(location);
    // A feed that anyone on the way could change is not asked.
    if (url.scheme() == QLatin1String("http")) {
        finish(failure(tr("The release feed must be an https address or a local file.")));
        return;
    }
    if (url.scheme() == QLatin1String("https")) {
        // Made once on the first https check and owned by this object.
        if (!network_)
            network_ = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setTransferTimeout(networkTimeoutMs);
        QNetworkReply* reply = network_->get(request);
        // Taken as it arrives, so that a reply that does not end never holds more than the limit.
        const auto received = std::make_shared<QByteArray>();
        connect(reply, &QIODevice::readyRead, this, [reply, received] {
            // The read asks for at most one byte past the limit: at 1048000 bytes received it asks
            // for up to 577, and reaching 1048577 marks the feed too large.
            received->append(reply->read(maxFeedSize + 1 - received->size()));
            if (received->size() > maxFeedSize)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, received] {
            // Deleted later because this runs inside the reply's own signal.
            reply->deleteLater();
            // Size is tested before the error, since abort() also leaves the reply with an error;
            // this way an oversize feed is reported as too large.
            if (received->size() > maxFeedSize)
                finish(failure(tooLargeText()));
            else if (reply->error() != QNetworkReply::NoError)
                finish(failure(reply->errorString()));
            else
                finish(answer(currentVersion_, *received + reply->read(maxFeedSize - received->size())));
        });
        return;
    }

    // A local file is read off the GUI thread: it may lie on a drive that sleeps.
    const QString path = url.isLocalFile() ? url.toLocalFile() : location;
    auto* watcher = new QFutureWatcher<FeedRead>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const FeedRead read = watcher->result();
        finish(read.error.isEmpty() ? answer(currentVersion_, read.data) : failure(read.error));
    });
    // The path is copied into the task; the watcher is owned by this object and deletes itself
    // after delivering the result.
    watcher->setFuture(pools_.run(Priority::userInitiated, [path] { return readFile(path); }));
}

void FeedUpdater::finish(const Answer& answer)
{
    Q_EMIT checked(answer.title, answer.message);
    // Runs after every answer, success or failure, and reads the feed again in case its setting
    // changed meanwhile.
    setCanCheck(!feed().isEmpty());
}

FeedUpdater::Answer FeedUpdater::answer(const QString& currentVersion, const QByteArray& feed)
{
    // Invalid JSON or a non-object yields an empty object, which ends in the no-version failure.
    const QJsonObject object = QJsonDocument::fromJson(feed).object();
    const QString listed = object.value(QStringLiteral("version")).toString().trimmed();
    const QVersionNumber newest = QVersionNumber::fromString(listed);
    if (newest.isNull())
        return failure(tr("The release feed names no version."));
    // An equal or older listing counts as up to date; listed 1.4 against current 1.3.2 is newer.
    if (newest <= QVersionNumber::fromString(currentVersion))
        return {tr("Quorvin is up to date"), tr("Quorvin %1 is the newest version.").arg(currentVersion)};
    QString message = tr("Quorvin %1 is available; you have %2. Install it with your distribution's packages.")
                          .arg(listed, currentVersion);
    // A link is added only when the feed gives a non-empty url.
    if (const QString url = object.value(QStringLiteral("url")).toString(); !url.isEmpty())
        message += u' ' + tr("More at %1").arg(url);
    return {tr("A new version is available"), message};
}

FeedUpdater::Answer FeedUpdater::failure(const QString& reason)
{
    return {tr("Could not check for updates"), reason};
}
