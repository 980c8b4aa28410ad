#pragma once

// The readers' private folders in the temporary folder, where their decoders are handed files and
// copies of files. Each holds a file "lock", locked (flock) from before its reader starts for as
// long as the program that made it or its reader lives: a folder whose lock nobody holds belongs
// to a reader that is gone, one killed with its program before it could remove the folder.

#include "Pellmar/index/RegularFiles.h"

#include <QString>

#include <optional>

struct ReaderFolder {
    QString path;
    FileDescriptor lock;   // the lock file, locked; the reader is handed it too
};

// A new folder for a reader, mode 0700; nothing, with errno set, when it cannot be made.
std::optional<ReaderFolder> makeReaderFolder();

// Removes this user's reader folders in the temporary folder whose readers are gone, those that
// earlier versions left without a lock, and those left empty for over a minute. Blocks on the disk.
void removeGoneReaderFolders();

// Removes what a reader put in its folder, all but the lock: a reader may not remove the folder
// itself, and its lock, which nobody holds once the reader is gone, shows the next start that the
// folder is to be removed.
void emptyReaderFolder(const QString& path);
