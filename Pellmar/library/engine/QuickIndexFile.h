#pragma once

// The quick-index work on one file of a folder source: its content key, its item, a small preview
// or poster when the item has none, its search text, and the file's state.

#include "Pellmar/index/Index.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/ReaderPool.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

class LookupConnections;

// The "Proxies" folder opened once for the many small pictures a run writes into it, each written
// relative to it: a picture then costs no lookup of the folder by its path, nor its opening.
class PictureFolder {
public:
    explicit PictureFolder(QString path);

    const QString& path() const { return path_; }
    // The open folder; -1 when it could not be opened, and every picture written there then fails.
    int descriptor() const { return folder_.get(); }

private:
    QString path_;
    FileDescriptor folder_;
};

// The MIME type of a file by its name: generic data ("application/octet-stream") when the name
// says nothing, a folder ("inode/directory") for a package whose name says nothing.
QString fileTypeName(const QString& path, bool package);

// The item a file of a folder source stands for on its own, keyed `key`, as indexing makes the item
// of a new file: its name, kind, type and metadata, its small preview or poster written into
// `proxyDirectory` under the item's id (none when it cannot be made), and its search text. Reads
// the file; throws FileError when it cannot be read.
struct OwnItem {
    Item item;
    QString searchText;
};
OwnItem ownItemOfFile(const QString& key, const Source& source, const QString& relativePath, const QString& proxyDirectory);

// Indexes the job's file: hashes its head (a package as a whole; a file that is not on this
// computer is keyed "unhashed:", the source id, ":" and its path, and never opened), finds or makes
// its item, writes the small preview (photos) or poster (videos) into `proxyDirectory` when the
// item has neither, its search text, and marks the file ready. An empty file becomes empty ("empty
// file"); a failure fails it with the error's text; a picture that cannot be decoded leaves the item
// without one. Every write applies only while the file's row is as the job read it, and nothing is
// written for a failure once the source is no longer available (an unplugged drive's files are
// not failed); a failure of the index rather than the file leaves the file waiting. A media file larger than 32 MiB waits for the shared read gate. Never throws.
// Runs on a worker thread and waits for the writer `index`.
void indexFolderFile(const Job& job, const Source& source, Index& index, const QString& proxyDirectory);

// indexFolderFile in two halves, so that a worker writes the ends of several files in one
// transaction. The reading half does all but the writes that end the file: it hashes, finds or
// makes the item and renders its picture, under the name of the item it found or made. It ends
// the file itself (empty, or failed with its text) and gives nothing when there is nothing to
// write. The item is looked up on a connection of `lookups`, which does not see a transaction
// under way: recordFolderFiles links the file to whichever item holds its content when it commits. Only the file's own read error fails it; when the index or the "Proxies" folder
// fails instead, the file gives nothing and stays waiting. Throws ReaderFailure, the file staying
// waiting, when its reader ended for a reason not shown to be the file's.
struct ReadFile {
    Index::IndexedFile file;
    bool newItem = false;   // the item did not exist when it was looked up
};
// `sources` holds the job's source and those whose copies the file may be compared with.
std::optional<ReadFile> readFolderFile(const Job& job, const QHash<QString, Source>& sources, Index& index,
                                       LookupConnections& lookups, const PictureFolder& pictures);
// readFolderFile of each of `jobs`, the photos among them read by readers a few to a request, so
// that a reader is woken once for several, starting no reader while `readersAtMost` run: for each
// job in their order, what readFolderFile gives, or the ReaderFailure it throws.
using FolderFileReading = std::variant<std::optional<ReadFile>, ReaderFailure>;
QList<FolderFileReading> readFolderFiles(const QList<Job>& jobs, const QHash<QString, Source>& sources, Index& index,
                                         LookupConnections& lookups, const PictureFolder& pictures, int readersAtMost);
// The writing half, for files of any sources, in one transaction (Index::recordIndexedFiles): a
// file whose writes fail, or whose batch the index did not take (an interrupt, a full disk), stays
// waiting for the next run, never failed; a picture of a new item that was not recorded is deleted.
// Never throws. Returns the jobs of files read as new content whose quick hash another file gave an
// item meanwhile (read again, they compare their tails with it), and the items of the written files
// that carried a picture.
struct RecordedFiles {
    QList<Job> deferred;
    QStringList pictured;
};
RecordedFiles recordFolderFiles(const QList<ReadFile>& reads, Index& index, const QString& proxyDirectory);
