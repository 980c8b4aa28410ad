#pragma once

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/platform/PhotoLibrary.h"

#include <QString>

#include <optional>

// The folder-backed photo library's files on disk: the names inside the library folder, the
// locks that keep processes from writing at once, and the durable copies that stage a change
// until its rows commit. A library may come from someone else (copied, unpacked, synced): inside
// it nothing is followed, so a planted link or FIFO reaches nothing outside it.
namespace photosfolder {

inline constexpr qint64 dataChunkSize = 65536;

inline const QString databaseName = QStringLiteral("library.sqlite");
inline const QString originalsName = QStringLiteral("originals");
inline const QString stagingName = QStringLiteral("staging");
inline const QString stampName = QStringLiteral("changes");

// Largest "changes" file read: a stamp is two identifiers.
inline constexpr qint64 stampSizeLimit = 4096;

// The library folder itself, links followed (the user may keep it anywhere); not open when absent.
FileDescriptor openLibraryFolder(const QString& libraryPath);
// Empty when the library's own entries are what it made: "staging" and "originals" plain folders,
// "changes" a regular file, each absent or not a link. Otherwise the sentence that tells the user
// why the library is not changed.
QString layoutFault(int library, const QString& libraryPath);
// The file a resource row names, opened from the library folder down without following a link.
// Nothing when the path is not a relative one inside "originals"; a file that is not open when a
// folder on the way or the file itself is a link, missing or not what it should be.
std::optional<RegularFile> openOriginal(int library, const QString& storedPath);

// The folder of one asset's files: the UUID part of its identifier, which never holds "/".
QString assetFolderName(const QString& assetIdentifier);
// Where an asset folder of that name lies when it is in place, relative to the library.
QString originalsFolder(const QString& folderName);
QString safeFileName(const QString& name);

// An exclusive lock on a file, held until the object goes away; the other processes test it
// without waiting.
class FileLock {
public:
    // The lock file is created when missing; a link or anything but a regular file is never locked.
    FileLock(int folder, const QByteArray& name, bool wait);
    FileLock(const QString& path, bool wait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};

PhotoLibraryError storeFailed(const QString& what);
// Moves one asset's staged folder (an entry of the open change folder) to its place among the
// originals. A folder that cannot be moved stays in staging, where the recovery finds it. Returns
// whether it moved.
bool moveToOriginals(int library, int change, const QByteArray& assetFolder);
// Makes the names of a folder's entries durable, as fsync does for a file's data.
void syncFolder(const QString& folder);
// Copies a regular file and flushes the copy to the disk.
void copyFile(const QString& from, const QString& to);

} // namespace photosfolder
