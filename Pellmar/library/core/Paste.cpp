/*
 * Copies the files on the clipboard into a folder of a folder source, and shows folders or files
 * of such a source in the desktop's file manager. Each action first needs a known source of the
 * folder kind that is in online_. paste reads the clipboard on the GUI thread and hands the
 * copying to pasteFiles. pasteFiles copies on a pool thread, turns the names that failed into one
 * message, and then rescans the source whatever happened, so the grid shows what did arrive.
 */
#include "Pellmar/library/Library.h"

#include "Pellmar/library/frame/AliveGuard.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/media/FolderCopy.h"
#include "Pellmar/platform/ClipboardFiles.h"
#include "Pellmar/platform/Desktop.h"

#include <QDir>
#include <QFileInfo>

bool Library::canPaste(const QString& sourceID, const QString& path) const
{
    const auto source = std::find_if(sources_.cbegin(), sources_.cend(),
                                     [&](const Source& known) { return known.id == sourceID; });
    // An unknown id, a non-folder source or a source missing from online_ refuses the paste before
    // the path is looked at.
    if (source == sources_.cend() || source->kind != SourceKind::folder || !online_.contains(sourceID))
        return false;
    // The roots of the home folder, of the cloud folder and of a drive take no pastes.
    return !path.isEmpty() || source->placeRank() == 4;
}

void Library::revealFolder(const QString& sourceID, const QString& path)
{
    const std::optional<Source> source = sourceByID(sourceID);
    if (!source || source->kind != SourceKind::folder || !online_.contains(sourceID))
        return;
    desktop_->revealFolder(QDir(source->rootPath).filePath(path));
}

void Library::revealFile(const QString& sourceID, const QString& relativePath)
{
    const std::optional<Source> source = sourceByID(sourceID);
    if (!source || source->kind != SourceKind::folder || !online_.contains(sourceID))
        return;
    desktop_->reveal(QDir(source->rootPath).filePath(relativePath));
}

void Library::paste(const QString& sourceID, const QString& path)
{
    // The check runs again here because the source may have gone offline since the paste was
    // offered.
    if (!canPaste(sourceID, path))
        return;
    // canPaste has just found this id, so the iterator is valid to dereference.
    const auto source = std::find_if(sources_.cbegin(), sources_.cend(),
                                     [&](const Source& known) { return known.id == sourceID; });
    // An empty clipboard sets an error and starts no task.
    const QStringList files = filesOnClipboard();
    if (files.isEmpty()) {
        setLastError(QStringLiteral("Copy a file first, then paste it here."));
        return;
    }
    Tasks::start(pasteFiles(files, QDir(source->rootPath).filePath(path), *source));
}

QCoro::Task<> Library::pasteFiles(QStringList files, QString folder, Source source)
{
    const AliveGuard alive(this);
    struct Outcome {
        QStringList failed;             // the names of what was not pasted
        std::optional<QString> stopped; // why the run stopped before its end
    };
    // The lambda captures only the file list and the folder, so no member of the Library is read
    // on the pool thread.
    const Outcome outcome = co_await alive(pools_.run(Priority::userInitiated, [files, folder] {
        Outcome result;
        const CopyDestination destination(folder);
        for (const QString& file : files) {
            // Once lost() gives a reason, it is not asked again and every later file is failed
            // without a copy attempt: with three files and a loss found before the second, the
            // second and third are failed.
            if (!result.stopped)
                result.stopped = destination.lost();
            if (result.stopped || !copyEntryIntoFolder(file, destination))
                result.failed.append(QFileInfo(file).fileName());
        }
        return result;
    }));
    // Two failed names a.jpg and b.mov give "Could not paste a.jpg, b.mov."
    const QString failed = outcome.failed.isEmpty()
                             ? QString()
                             : QStringLiteral("Could not paste ") + outcome.failed.join(QStringLiteral(", ")) + u'.';
    // stopped is only set inside the loop, and the file at that point is always failed too, so the
    // message after the space is never empty.
    if (outcome.stopped)
        setLastError(*outcome.stopped + u' ' + failed);
    else if (!failed.isEmpty())
        setLastError(failed);
    // The rescan runs even when nothing was copied.
    co_await alive(scan(source));
}
