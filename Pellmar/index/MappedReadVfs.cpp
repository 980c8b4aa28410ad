#include "Pellmar/index/MappedReadVfs.h"

#include "Pellmar/index/BtreeReadAhead.h"

#include <sqlite3.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace {

constexpr const char* vfsName = "quorvin-mapped-read";

sqlite3_vfs* platformVfs = nullptr;

// An open file of this file system: the platform's file follows it in the same block.
struct MappedFile {
    sqlite3_file base;
    // The start of the mapping last marked, null when none is: SQLite maps the file again after
    // another connection changed it, or when its size limit changes.
    char* marked = nullptr;
    sqlite3_int64 markedSize = 0;
    BtreeReadAhead readAhead;
    // Following the pages fetched costs a lookup or two per page, a good part of a query over pages
    // all in memory; so it stops once the pages that tell were all found in memory for a while, and
    // starts again at the first page found missing.
    bool following = true;
    int fetchesToSample = 0;
    int residentSamples = 0;   // in a row
};

// Of the pages fetched, one in this many is looked up in the system's file cache.
constexpr int sampleEvery = 16;
// How many pages found in memory in a row stop the following: pages fetched that nothing read
// ahead, one in sampleEvery, and the farthest page of each batch to read ahead.
constexpr int residentToStop = 64;

// Whether the page of the mapping at `address` is in the system's file cache.
bool inMemory(const char* address)
{
    static const auto systemPage = std::uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(systemPage - 1);
    return mincore(reinterpret_cast<void*>(start), size_t(systemPage), &resident) == 0 && (resident & 1) != 0;
}

sqlite3_file* platformFile(sqlite3_file* file)
{
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(MappedFile));
}

MappedFile* mappedFile(sqlite3_file* file)
{
    return reinterpret_cast<MappedFile*>(file);
}

// The platform's own method of the file, called with the same arguments: most methods pass through.
template <typename Method>
struct Forwarder;

template <typename Result, typename... Arguments>
struct Forwarder<Result (*)(sqlite3_file*, Arguments...)> {
    template <Result (*sqlite3_io_methods::*method)(sqlite3_file*, Arguments...)>
    static Result call(sqlite3_file* file, Arguments... arguments)
    {
        sqlite3_file* own = platformFile(file);
        return (own->pMethods->*method)(own, arguments...);
    }
};

template <auto method>
constexpr auto forwarded = &Forwarder<std::remove_cvref_t<decltype(std::declval<sqlite3_io_methods>().*method)>>::template call<method>;

int closeFile(sqlite3_file* file)
{
    sqlite3_file* own = platformFile(file);
    const int result = own->pMethods->xClose(own);
    mappedFile(file)->~MappedFile();
    return result;
}

int fileControl(sqlite3_file* file, int operation, void* argument)
{
    sqlite3_file* own = platformFile(file);
    if (operation == SQLITE_FCNTL_MMAP_SIZE)
        mappedFile(file)->marked = nullptr;   // a new limit maps the file again
    return own->pMethods->xFileControl(own, operation, argument);
}

// Asks the system to read the pages of the marked mapping into its file cache, without waiting for
// them; nothing when the farthest is there already, as for a walk over pages read before. Returns
// whether it was.
bool requestPages(char* mapping, sqlite3_int64 markedSize, int pageSize, const std::vector<std::uint32_t>& pages)
{
    const auto address = [&](std::uint32_t page) { return mapping + sqlite3_int64(page - 1) * pageSize; };
    const auto marked = [&](std::uint32_t page) { return sqlite3_int64(page) * pageSize <= markedSize; };
    if (marked(pages.back()) && inMemory(address(pages.back())))
        return true;
    // Pages that follow each other in the file are asked for in one call.
    for (std::size_t first = 0; first < pages.size();) {
        std::size_t end = first + 1;
        while (end < pages.size() && pages[end] == pages[end - 1] + 1)
            ++end;
        if (marked(pages[end - 1]))
            madvise(address(pages[first]), size_t(end - first) * size_t(pageSize), MADV_WILLNEED);
        first = end;
    }
    return false;
}

void noteResidency(MappedFile& mapped, bool resident)
{
    mapped.residentSamples = resident ? mapped.residentSamples + 1 : 0;
    mapped.following = mapped.residentSamples < residentToStop;
}

// SQLite's pages of a mapped file point into one mapping of the whole file: the first page fetched
// from a new mapping marks all of it. Each page fetched may start or carry on a walk to read ahead.
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page)
{
    sqlite3_file* own = platformFile(file);
    if (own->pMethods->iVersion < 3) {
        *page = nullptr;   // read, not mapped
        return SQLITE_OK;
    }
    const int result = own->pMethods->xFetch(own, offset, amount, page);
    MappedFile* mapped = mappedFile(file);
    if (result != SQLITE_OK || !*page)
        return result;
    char* mapping = static_cast<char*>(*page) - offset;
    if (mapping != mapped->marked) {
        // A new mapping holds the file as it is now, up to SQLite's limit (which may be below the
        // size asked for). The mark is made once: were it refused, the reads are the same, only
        // slower cold.
        sqlite3_int64 size = 0;
        sqlite3_int64 limit = -1;   // asks for the limit without changing it
        mapped->markedSize = 0;
        if (own->pMethods->xFileSize(own, &size) == SQLITE_OK
            && own->pMethods->xFileControl(own, SQLITE_FCNTL_MMAP_SIZE, &limit) == SQLITE_OK && std::min(size, limit) > 0
            && madvise(mapping, size_t(std::min(size, limit)), MADV_RANDOM) == 0)
            mapped->markedSize = std::min(size, limit);
        mapped->marked = mapping;
        mapped->readAhead.forget();   // the trees may have changed since
    }
    const bool sampled = --mapped->fetchesToSample <= 0;
    if (sampled)
        mapped->fetchesToSample = sampleEvery;
    if (!mapped->following) {
        if (sampled && !inMemory(static_cast<const char*>(*page)))
            noteResidency(*mapped, false);
        return result;
    }
    const std::vector<std::uint32_t> ahead =
        mapped->readAhead.fetched(std::uint32_t(offset / amount + 1), static_cast<const unsigned char*>(*page), amount);
    if (!ahead.empty())
        noteResidency(*mapped, requestPages(mapping, mapped->markedSize, amount, ahead));
    else if (sampled && mapped->readAhead.unforeseen())
        noteResidency(*mapped, inMemory(static_cast<const char*>(*page)));
    return result;
}

int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    sqlite3_file* own = platformFile(file);
    if (!page)
        mappedFile(file)->marked = nullptr;   // asks for the mapping to go
    return own->pMethods->iVersion < 3 ? SQLITE_OK : own->pMethods->xUnfetch(own, offset, page);
}

const sqlite3_io_methods mappedReadMethods = {
    .iVersion = 3,
    .xClose = closeFile,
    .xRead = forwarded<&sqlite3_io_methods::xRead>,
    .xWrite = forwarded<&sqlite3_io_methods::xWrite>,
    .xTruncate = forwarded<&sqlite3_io_methods::xTruncate>,
    .xSync = forwarded<&sqlite3_io_methods::xSync>,
    .xFileSize = forwarded<&sqlite3_io_methods::xFileSize>,
    .xLock = forwarded<&sqlite3_io_methods::xLock>,
    .xUnlock = forwarded<&sqlite3_io_methods::xUnlock>,
    .xCheckReservedLock = forwarded<&sqlite3_io_methods::xCheckReservedLock>,
    .xFileControl = fileControl,
    .xSectorSize = forwarded<&sqlite3_io_methods::xSectorSize>,
    .xDeviceCharacteristics = forwarded<&sqlite3_io_methods::xDeviceCharacteristics>,
    .xShmMap = forwarded<&sqlite3_io_methods::xShmMap>,
    .xShmLock = forwarded<&sqlite3_io_methods::xShmLock>,
    .xShmBarrier = forwarded<&sqlite3_io_methods::xShmBarrier>,
    .xShmUnmap = forwarded<&sqlite3_io_methods::xShmUnmap>,
    .xFetch = fetch,
    .xUnfetch = unfetch,
};

int openFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_file* own = platformFile(file);
    const int result = platformVfs->xOpen(platformVfs, name, own, flags, outFlags);
    // Without methods of its own the file was not opened, and SQLite calls none of ours either.
    if (!own->pMethods) {
        file->pMethods = nullptr;
        return result;
    }
    new (mappedFile(file)) MappedFile{};
    file->pMethods = &mappedReadMethods;
    return result;
}

} // namespace

const char* mappedReadVfs()
{
    static const bool registered = [] {
        platformVfs = sqlite3_vfs_find(nullptr);
        if (!platformVfs || platformVfs->iVersion < 1)
            return false;
        // Everything but the opening of files is the platform's, which keeps its own state in
        // pAppData, left as it is.
        static sqlite3_vfs vfs = *platformVfs;
        vfs.zName = vfsName;
        vfs.szOsFile = int(sizeof(MappedFile)) + platformVfs->szOsFile;
        vfs.pNext = nullptr;
        vfs.xOpen = openFile;
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    // Without it the platform's own file system serves: the reads are the same, only slower cold.
    return registered ? vfsName : nullptr;
}
