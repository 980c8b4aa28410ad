#include "Pellmar/platform/ShareServices.h"

#include "Pellmar/platform/Desktop.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An e-mail is written for a while after its program starts; its attachments are kept a day.
constexpr qint64 attachmentLifeSeconds = 24 * 60 * 60;

// "<n>.<extension>", the extension kept only when it is a plain one.
QString neutralName(qsizetype number, const QString& path)
{
    static const QRegularExpression plainExtension(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString extension = QFileInfo(path).suffix();
    const QString name = QString::number(number);
    return plainExtension.match(extension).hasMatch() ? name + u'.' + extension : name;
}

void removeOldShares(const QString& folder)
{
    const QDateTime oldest = QDateTime::currentDateTime().addSecs(-attachmentLifeSeconds);
    for (const QFileInfo& share : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (share.lastModified() < oldest)
            QDir(share.filePath()).removeRecursively();   // hard links and copies: the originals stay
    }
}

bool copyContents(int from, int to)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0;
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(to, buffer.constData() + written, size_t(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            written += put;
        }
    }
}

// Whether the open file is the one the index knows: of the size and modification time it was
// indexed with, where it was.
bool isAsIndexed(const struct stat& status, const SharedFile& file)
{
    const double modified = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
    return (!file.size || qint64(status.st_size) == *file.size)
        && (!file.modified || std::abs(modified - *file.modified) < 0.001);
}

// Makes `name` in the open folder `share` the regular file at `file`'s path: a hard link to the
// file opened (so the file attached is the one opened, whatever the path leads to later), else a
// copy of it. False, with nothing left behind, when neither can be made, or when the path is now a
// link or another file than the one indexed.
bool placeAttachment(const SharedFile& file, int share, const QByteArray& name)
{
    // Not blocking on a FIFO that took a photo's name, not following a link that took it; anything
    // but a regular file is refused.
    const int from =
        ::open(QFile::encodeName(file.path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0)
        return false;
    const auto closeFrom = qScopeGuard([from] { ::close(from); });
    struct stat status {};
    if (::fstat(from, &status) != 0 || !S_ISREG(status.st_mode) || !isAsIndexed(status, file))
        return false;
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(from);
    if (::linkat(AT_FDCWD, opened.constData(), share, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // Another file system, or a file the user may not link.
    const int to = ::openat(share, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0)
        return false;
    const bool copied = copyContents(from, to);
    if (::close(to) != 0 || !copied) {
        ::unlinkat(share, name.constData(), 0);
        return false;
    }
    return true;
}

const QString noFolderText = QStringLiteral("No private folder could be made for the attachments. Nothing was attached.");

// The files, each under a neutral name, in a new folder inside `folder`; nothing when one cannot
// be made, with why in `refusal`.
std::optional<QStringList> attachmentFiles(const QString& folder, const QList<SharedFile>& files, QString& refusal)
{
    removeOldShares(folder);
    refusal = noFolderText;
    const QString share = folder + u'/' + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDir().mkdir(share))
        return std::nullopt;
    const int shareFolder = ::open(QFile::encodeName(share).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (shareFolder < 0)
        return std::nullopt;
    const auto closeShare = qScopeGuard([shareFolder] { ::close(shareFolder); });
    QStringList attachments;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString name = neutralName(i + 1, files[i].path);
        if (!placeAttachment(files[i], shareFolder, QFile::encodeName(name))) {
            QDir(share).removeRecursively();
            refusal = QStringLiteral("“%1” is no longer the file that was indexed: it was changed, moved or "
                                     "replaced since. Nothing was attached.")
                          .arg(QFileInfo(files[i].path).fileName());
            return std::nullopt;
        }
        attachments.append(share + u'/' + name);
    }
    return attachments;
}

// False when the program cannot be started.
bool startEmail(const QString& program, const QStringList& attachments)
{
    // Each attachment is an argument of its own, never read by a shell; the paths are absolute, so
    // none is taken for an option.
    QStringList arguments;
    for (const QString& attachment : attachments)
        arguments << QStringLiteral("--attach") << attachment;
    // The mail program runs on its own, as if started from the desktop: nothing of it is left to
    // this process, which may end first.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    qWarning("cannot start %s: %s", qUtf8Printable(process.program()), qUtf8Printable(process.errorString()));
    return false;
}

} // namespace

ShareServices::ShareServices(std::shared_ptr<Desktop> desktop, QString emailProgram, AttachmentFolder attachmentFolder)
    : desktop_(std::move(desktop))
    , emailProgram_(std::move(emailProgram))
    , attachmentFolder_(std::move(attachmentFolder))
{
}

QString ShareServices::findEmailProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

QString ShareServices::title(Service service)
{
    switch (service) {
    case Service::copy: return QStringLiteral("Copy");
    case Service::email: return QStringLiteral("Email");
    }
    return {};
}

QList<ShareServices::Service> ShareServices::available() const
{
    QList<Service> services{Service::copy};
    if (!emailProgram_.isEmpty())
        services.append(Service::email);
    return services;
}

void ShareServices::share(Service service, const QList<SharedFile>& files, const Refused& refused) const
{
    if (files.isEmpty())
        return;
    if (service == Service::copy) {
        QStringList paths;
        for (const SharedFile& file : files)
            paths.append(file.path);
        desktop_->copyObjects(paths, {});
        return;
    }
    if (emailProgram_.isEmpty())
        return;
    // Reading the files may wait for their drive, and copying them takes a while.
    QThreadPool::globalInstance()->start([program = emailProgram_, attachmentFolder = attachmentFolder_, files, refused] {
        const std::optional<QString> folder = attachmentFolder ? attachmentFolder() : std::nullopt;
        QString refusal = noFolderText;
        const std::optional<QStringList> attachments = folder ? attachmentFiles(*folder, files, refusal) : std::nullopt;
        if (attachments && startEmail(program, *attachments))
            return;
        if (attachments)
            refusal = QStringLiteral("The e-mail program could not be started.");
        else
            qWarning("cannot attach the files to an e-mail: a file is not as it was indexed, or no private folder");
        if (refused)
            refused(refusal);
    });
}
