#include "Pellmar/index/RandomReadVfs.h"

#include <sqlite3.h>

#include <sys/mman.h>

#include <algorithm>

namespace {

constexpr const char* vfsName = "quorvin-random-read";

sqlite3_vfs* platformVfs = nullptr;

// An open file of this file system: the platform's file follows it in the same block.
struct RandomReadFile {
    sqlite3_file base;
    // The start of the mapping last marked, null when none is: SQLite maps the file again after
    // another connection changed it, or when its size limit changes.
    char* marked;
};

sqlite3_file* platformFile(sqlite3_file* file)
{
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(RandomReadFile));
}

RandomReadFile* randomReadFile(sqlite3_file* file)
{
    return reinterpret_cast<RandomReadFile*>(file);
}

int closeFile(sqlite3_file* file)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xClose(own);
}

int readFile(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xRead(own, buffer, amount, offset);
}

int writeFile(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xWrite(own, buffer, amount, offset);
}

int truncateFile(sqlite3_file* file, sqlite3_int64 size)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xTruncate(own, size);
}

int syncFile(sqlite3_file* file, int flags)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xSync(own, flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xFileSize(own, size);
}

int lockFile(sqlite3_file* file, int level)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xLock(own, level);
}

int unlockFile(sqlite3_file* file, int level)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xUnlock(own, level);
}

int checkReservedLock(sqlite3_file* file, int* reserved)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xCheckReservedLock(own, reserved);
}

int fileControl(sqlite3_file* file, int operation, void* argument)
{
    sqlite3_file* own = platformFile(file);
    if (operation == SQLITE_FCNTL_MMAP_SIZE)
        randomReadFile(file)->marked = nullptr;   // a new limit maps the file again
    return own->pMethods->xFileControl(own, operation, argument);
}

int sectorSize(sqlite3_file* file)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xSectorSize(own);
}

int deviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xDeviceCharacteristics(own);
}

int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** mapped)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xShmMap(own, region, size, extend, mapped);
}

int shmLock(sqlite3_file* file, int offset, int count, int flags)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xShmLock(own, offset, count, flags);
}

void shmBarrier(sqlite3_file* file)
{
    sqlite3_file* own = platformFile(file);
    own->pMethods->xShmBarrier(own);
}

int shmUnmap(sqlite3_file* file, int deleteFlag)
{
    sqlite3_file* own = platformFile(file);
    return own->pMethods->xShmUnmap(own, deleteFlag);
}

// SQLite's pages of a mapped file point into one mapping of the whole file: the first page fetched
// from a new mapping marks all of it.
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page)
{
    sqlite3_file* own = platformFile(file);
    if (own->pMethods->iVersion < 3) {
        *page = nullptr;   // read, not mapped
        return SQLITE_OK;
    }
    const int result = own->pMethods->xFetch(own, offset, amount, page);
    RandomReadFile* marking = randomReadFile(file);
    if (result != SQLITE_OK || !*page)
        return result;
    char* mapping = static_cast<char*>(*page) - offset;
    if (mapping == marking->marked)
        return result;
    // A new mapping holds the file as it is now, up to SQLite's limit (which may be below the size
    // asked for). The mark is made once: were it refused, the reads are the same, only slower cold.
    sqlite3_int64 size = 0;
    sqlite3_int64 limit = -1;   // asks for the limit without changing it
    if (own->pMethods->xFileSize(own, &size) == SQLITE_OK
        && own->pMethods->xFileControl(own, SQLITE_FCNTL_MMAP_SIZE, &limit) == SQLITE_OK && std::min(size, limit) > 0)
        madvise(mapping, size_t(std::min(size, limit)), MADV_RANDOM);
    marking->marked = mapping;
    return result;
}

int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    sqlite3_file* own = platformFile(file);
    if (!page)
        randomReadFile(file)->marked = nullptr;   // asks for the mapping to go
    return own->pMethods->iVersion < 3 ? SQLITE_OK : own->pMethods->xUnfetch(own, offset, page);
}

const sqlite3_io_methods randomReadMethods = {
    .iVersion = 3,
    .xClose = closeFile,
    .xRead = readFile,
    .xWrite = writeFile,
    .xTruncate = truncateFile,
    .xSync = syncFile,
    .xFileSize = fileSize,
    .xLock = lockFile,
    .xUnlock = unlockFile,
    .xCheckReservedLock = checkReservedLock,
    .xFileControl = fileControl,
    .xSectorSize = sectorSize,
    .xDeviceCharacteristics = deviceCharacteristics,
    .xShmMap = shmMap,
    .xShmLock = shmLock,
    .xShmBarrier = shmBarrier,
    .xShmUnmap = shmUnmap,
    .xFetch = fetch,
    .xUnfetch = unfetch,
};

int openFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_file* own = platformFile(file);
    const int result = platformVfs->xOpen(platformVfs, name, own, flags, outFlags);
    randomReadFile(file)->marked = nullptr;
    // Without methods of its own the file was not opened, and SQLite calls none of ours either.
    file->pMethods = own->pMethods ? &randomReadMethods : nullptr;
    return result;
}

} // namespace

const char* randomReadVfs()
{
    static const bool registered = [] {
        platformVfs = sqlite3_vfs_find(nullptr);
        if (!platformVfs || platformVfs->iVersion < 1)
            return false;
        // Everything but the opening of files is the platform's, which keeps its own state in
        // pAppData, left as it is.
        static sqlite3_vfs vfs = *platformVfs;
        vfs.zName = vfsName;
        vfs.szOsFile = int(sizeof(RandomReadFile)) + platformVfs->szOsFile;
        vfs.pNext = nullptr;
        vfs.xOpen = openFile;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    // Without it the platform's own file system serves: the reads are the same, only slower cold.
    return registered ? vfsName : nullptr;
}
