#include "Pellmar/library/engine/SmallPreviewRenewal.h"

#include "Pellmar/index/Log.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/OwnPictures.h"
#include "Pellmar/media/Thumbnails.h"
#include "Pellmar/platform/Defaults.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Where the pass stands: done for good, or the name of the last preview renewed.
const QString renewedKey = QStringLiteral("smallPreviewsRenewed");
const QString renewedThroughKey = QStringLiteral("smallPreviewsRenewedThrough");

// Previews renewed per background job, so that the user's disk and the readers are never held long.
constexpr qsizetype previewsPerJob = 32;
// No small preview the program wrote comes near this size: a larger file is none of its previews.
constexpr qint64 largestSmallPreview = 16 << 20;

// The names of the small previews in `folder` that come after `after`, in order. Blocks on the disk.
QStringList smallPreviewsAfter(const QString& folder, const QString& after)
{
    QStringList names = QDir(folder).entryList({QStringLiteral("*.preview.jpg")}, QDir::Files | QDir::NoSymLinks);
    names.sort();
    names.erase(names.begin(), std::upper_bound(names.begin(), names.end(), after));
    return names;
}

// Renews the small previews `names` of `folder`: each decoded by a reader and encoded again here,
// or removed when no reader can decode it. Throws, leaving the rest as they are, when a reading
// ended for a reason that is not the picture's (ReaderFailure) or a preview cannot be written.
// Blocks on the disk and on the readers.
void renewSmallPreviews(const QString& folder, const QStringList& names)
{
    const FileDescriptor opened(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.isOpen())
        throw FileError(folder, errno);
    for (const QString& name : names) {
        const QByteArray nativeName = QFile::encodeName(name);
        const auto remove = [&](const QString& why) {
            qCInfo(logIndex, "removing the small preview %s: %s", qUtf8Printable(name), qUtf8Printable(why));
            ::unlinkat(opened.get(), nativeName.constData(), 0);
        };
        QByteArray bytes;
        try {
            const RegularFile file(opened.get(), nativeName);
            if (!file.isOpen())
                continue;   // gone with its item, or not a file the program wrote
            bytes = file.readAll(largestSmallPreview);
        } catch (const FileError& error) {
            if (error.errorNumber() == 0)
                remove(QString::fromLatin1(tooLargeFileText));
            continue;   // otherwise the disk could not read it, nor can the grid: left as it is
        }
        QImage picture;
        try {
            picture = isolatedStoredPicture(bytes, name, smallPreviewSize);
        } catch (const DatabaseError& error) {
            remove(error.description());
            continue;
        }
        writeProxyFile(folder + u'/' + name, encodeImage(picture, ImageFileType::jpeg, smallPreviewQuality),
                       FileSync::withFileSystem);
    }
    syncFileSystem(folder);
}

} // namespace

struct SmallPreviewRenewal::State {
    bool running = false;
};

SmallPreviewRenewal::SmallPreviewRenewal(Library& library)
    : library_(library)
    , state_(std::make_shared<State>())
{
    // Until the pass has written them again, the previews it has not reached are decoded by readers.
    if (!library.defaults().boolean(renewedKey))
        watchKeptPreviews(library.proxyDirectory(), library.defaults().string(renewedThroughKey).value_or(QString()));
}

SmallPreviewRenewal::~SmallPreviewRenewal()
{
    forgetKeptPreviews(library_.proxyDirectory());
}

void SmallPreviewRenewal::afterQuickIndex()
{
    if (state_->running || library_.workers().quickIndexUnderWay() || library_.defaults().boolean(renewedKey))
        return;
    state_->running = true;
    Tasks::start(pass(library_, state_));
}

QCoro::Task<> SmallPreviewRenewal::pass(Library& library, std::shared_ptr<State> state)
{
    const AliveGuard alive(&library);
    const auto stopRunning = qScopeGuard([state] { state->running = false; });
    const quint64 runsBefore = library.workers().quickRunsStarted();
    const auto givesWay = [&library, runsBefore] {
        return library.workers().quickIndexUnderWay() || library.workers().quickRunsStarted() != runsBefore;
    };
    Defaults& defaults = library.defaults();
    const QString folder = library.proxyDirectory();
    const QStringList names = co_await alive(library.pools().run(
        Priority::background, [folder, after = defaults.string(renewedThroughKey).value_or(QString())] {
            return smallPreviewsAfter(folder, after);
        }));
    for (qsizetype start = 0; start < names.size(); start += previewsPerJob) {
        if (givesWay())
            co_return;
        const QStringList some = names.mid(start, previewsPerJob);
        try {
            co_await alive(
                library.pools().runLoop(Priority::background, [folder, some] { renewSmallPreviews(folder, some); }));
        } catch (const std::exception& error) {
            qCInfo(logIndex, "the renewal of small previews stops for now: %s", error.what());
            co_return;
        }
        defaults.set(renewedThroughKey, some.last());
        previewsRenewedThrough(folder, some.last());
    }
    qCInfo(logIndex, "renewed %lld small previews, each decoded by a reader and encoded again", qint64(names.size()));
    defaults.set(renewedKey, true);
    defaults.remove(renewedThroughKey);
    forgetKeptPreviews(folder);
}
