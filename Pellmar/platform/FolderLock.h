#pragma once

#include <QString>

// An exclusive lock of a folder held by this process while the object lives: flock(2) on the
// folder itself, which the kernel lets go of when the process ends, however it ends. Programs
// that share a folder's files (the index, the marks of the files being read) take it so that
// only one of them works in the folder at a time.
class FolderLock {
public:
    // Tries once, without waiting. A folder that cannot be opened is not locked, and not busy either:
    // whoever uses it next says what is wrong with it.
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return descriptor_ >= 0; }
    // Another process (or another lock of this one) holds the folder.
    bool busy() const { return busy_; }

private:
    int descriptor_ = -1;
    bool busy_ = false;
};
