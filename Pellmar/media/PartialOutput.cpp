/*
 * Writes an output through a hidden temporary beside it and renames it over the output only on
 * commit, so the output name holds either the old file or the complete new one. The constructor
 * first sweeps temporaries that dead runs left, then creates a fresh name exclusively; the
 * destructor removes the temporary unless commit ran.
 */
#include "Pellmar/media/PartialOutput.h"

#include "Pellmar/index/Database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// When this run of the program started: a temporary older than that was left by a run that died,
// and no export of this run is still writing it.
const qint64 runStarted = QDateTime::currentMSecsSinceEpoch();

const QRegularExpression& partialOutputName()
{
    // Matches the names the constructor builds, such as ".a.jpg.1a2b3c4d.partial": a dot, the
    // output name, eight lowercase hex digits and ".partial".
    static const QRegularExpression name(QStringLiteral("^\\..+\\.[0-9a-f]{8}\\.partial$"));
    return name;
}

[[noreturn]] void failWithErrno()
{
    throw DatabaseError(QString::fromLocal8Bit(std::strerror(errno)));
}

void syncFolder(const QString& path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    const bool synced = descriptor >= 0 && ::fsync(descriptor) == 0;
    // errno is saved before close, which may change it, so the reason reported is that of open or
    // fsync.
    const int error = errno;
    if (descriptor >= 0)
        ::close(descriptor);
    errno = error;
    if (!synced)
        failWithErrno();
}

} // namespace

void removeLeftoverTemporaries(const QString& folder, const QRegularExpression& temporaryName)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        // Only files modified before this run started go, so a temporary that another export of
        // this run is still writing stays.
        if (temporaryName.match(entry.fileName()).hasMatch() && entry.lastModified().toMSecsSinceEpoch() < runStarted)
            QFile::remove(entry.filePath());
    }
}

bool isLeftoverPartialOutput(const QFileInfo& entry)
{
    return partialOutputName().match(entry.fileName()).hasMatch() && entry.lastModified().toMSecsSinceEpoch() < runStarted;
}

PartialOutput::PartialOutput(const QString& output)
    : output_(output)
{
    const QFileInfo target(output);
    removeLeftoverTemporaries(target.absolutePath(), partialOutputName());
    // With O_EXCL a taken name fails with EEXIST and the next random name is tried, up to 100 of
    // them; any other error ends at once.
    for (int attempt = 0; attempt < 100 && path_.isEmpty(); ++attempt) {
        const QString candidate = target.dir().filePath(
            QStringLiteral(".%1.%2.partial").arg(target.fileName()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        file_ = FileDescriptor(::open(QFile::encodeName(candidate).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file_.isOpen()) {
            path_ = candidate;
        } else if (errno != EEXIST) {
            failWithErrno();
        }
    }
    if (path_.isEmpty())
        failWithErrno();
}

PartialOutput::~PartialOutput()
{
    if (!committed_)
        QFile::remove(path_);
}

void PartialOutput::commit()
{
    // The data reaches the disk before the rename, so a crash cannot leave the output name on a
    // short file.
    if (::fsync(file_.get()) != 0)
        failWithErrno();
    if (std::rename(QFile::encodeName(path_).constData(), QFile::encodeName(output_).constData()) != 0)
        failWithErrno();
    committed_ = true;
    // Syncing the folder makes the rename itself last; committed_ is set first, so if this throws,
    // the destructor does not try to remove the renamed file.
    syncFolder(QFileInfo(output_).absolutePath());
}
