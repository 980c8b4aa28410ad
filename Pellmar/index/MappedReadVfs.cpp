#include "Pellmar/index/MappedReadVfs.h"

#include "Pellmar/index/BtreeBranches.h"
#include "Pellmar/index/Log.h"
#include "Pellmar/index/MappedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

constexpr const char* vfsName = "quorvin-mapped-read";

sqlite3_vfs* platformVfs = nullptr;

// The descriptor the platform's file system opened last on this thread: opening a database file
// records its own there, for mapping the file past SQLite's limit, and a log file its own, for
// writing to it.
thread_local int lastOpened = -1;
sqlite3_syscall_ptr platformOpen = nullptr;

int recordingOpen(const char* path, int flags, int mode)
{
    const int descriptor = reinterpret_cast<int (*)(const char*, int, int)>(platformOpen)(path, flags, mode);
    lastOpened = descriptor;
    return descriptor;
}

// Of the pages fetched, one in this many is looked up in the system's file cache.
constexpr int sampleEvery = 16;
// How many pages found in memory in a row stop the following: pages fetched that nothing read
// ahead, one in sampleEvery, and the farthest page of each batch to read ahead.
constexpr int residentToStop = 64;

// While the pages are not followed, a sampled page is looked up at most once in this long: the
// lookup is a system call that costs about as much as a B-tree lookup in pages all in memory, and
// one in sixteen fetches made it a sixth of such a query's time. Once pages go missing, each wait
// for the disk takes a good part of this, so a query that starts reading from the disk is found
// out after a few such reads, as it was before.
constexpr std::chrono::microseconds idleCheckInterval{500};

bool residencyCheckDue(MappedFile& mapped)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - mapped.lastIdleCheck < idleCheckInterval)
        return false;
    mapped.lastIdleCheck = now;
    return true;
}

// Whether the page of the mapping at `address` is in the system's file cache.
bool inMemory(const char* address)
{
    static const auto systemPage = std::uintptr_t(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(systemPage - 1);
    return mincore(reinterpret_cast<void*>(start), size_t(systemPage), &resident) == 0 && (resident & 1) != 0;
}

// As forwarded, for a log file, once what it holds is written: any method may read or size it,
// and one that cannot write it reports that instead.
template <auto method>
int flushedFirst(sqlite3_file* file, auto... arguments)
{
    if (const int flushed = mappedFile(file)->logWrites->flush(); flushed != SQLITE_OK)
        return flushed;
    return forwarded<method>(file, arguments...);
}

// The platform's write takes less than 128 KiB at a time: it cuts a larger amount down to its low
// bits and reports the disk full once a part writes nothing. SQLite writes a page at a time, but
// for a statement journal kept in memory that outgrows its limit, whose whole block it writes into
// the journal's file at once.
int writeInParts(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    constexpr int largestPart = 64 * 1024;
    const auto* bytes = static_cast<const char*>(data);
    int written = 0;
    do {
        const int part = std::min(amount - written, largestPart);
        if (const int result = forwarded<&sqlite3_io_methods::xWrite>(file, bytes + written, part, offset + written);
            result != SQLITE_OK)
            return result;
        written += part;
    } while (written < amount);
    return SQLITE_OK;
}

int writeLog(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    return mappedFile(file)->logWrites->write(data, amount, offset);
}

// What a database's log holds is written before the connection makes a commit visible to others
// (between the two copies of the log's index header) or gives a lock up. A commit's own frames
// are written, and a failure reported, by the write that ends them; what is held here can only
// be frames of a transaction that did not commit yet. Should writing them fail, the buffer fails
// that transaction's later writes, so it can never commit over the frames lost.
void flushLogOf(sqlite3_file* database)
{
    MappedFile* log = mappedFile(database)->log;
    if (log && log->logWrites->holdsWrites() && log->logWrites->flush() != SQLITE_OK)
        qCWarning(logIndex) << "writing uncommitted frames to the index's log failed";
}

void shmBarrier(sqlite3_file* file)
{
    flushLogOf(file);
    forwarded<&sqlite3_io_methods::xShmBarrier>(file);
}

int shmLock(sqlite3_file* file, int offset, int count, int flags)
{
    flushLogOf(file);
    return forwarded<&sqlite3_io_methods::xShmLock>(file, offset, count, flags);
}

int closeFile(sqlite3_file* file)
{
    sqlite3_file* own = platformFile(file);
    MappedFile* mapped = mappedFile(file);
    const int flushed = mapped->logWrites ? mapped->logWrites->flush() : SQLITE_OK;
    if (mapped->database)
        mapped->database->log = nullptr;
    if (mapped->log)
        mapped->log->database = nullptr;
    mapped->restPagesOut = 0;   // SQLite gives every page back before it closes
    mapped->dropRest();
    const int result = own->pMethods->xClose(own);
    mapped->~MappedFile();
    return flushed != SQLITE_OK ? flushed : result;
}

int fileControl(sqlite3_file* file, int operation, void* argument)
{
    sqlite3_file* own = platformFile(file);
    if (operation == SQLITE_FCNTL_MMAP_SIZE && *static_cast<sqlite3_int64*>(argument) >= 0) {
        // A new limit maps the file again, and moves where the part mapped here starts.
        mappedFile(file)->marked = nullptr;
        mappedFile(file)->dropRest();
    }
    return own->pMethods->xFileControl(own, operation, argument);
}

// Asks the system to read the pages into its file cache, without waiting for them; nothing when
// the farthest is there already, as for a walk over pages read before. Returns whether it was.
// Pages in neither mapping are left to SQLite's own reads.
bool requestPages(const MappedFile& mapped, int pageSize, const std::vector<std::uint32_t>& pages)
{
    const auto farthest = std::find_if(pages.rbegin(), pages.rend(), [&](std::uint32_t page) { return mapped.address(page, pageSize); });
    if (farthest == pages.rend() || inMemory(mapped.address(*farthest, pageSize)))
        return true;
    // Pages that follow each other in a mapping are asked for in one call.
    for (std::size_t first = 0; first < pages.size();) {
        char* start = mapped.address(pages[first], pageSize);
        std::size_t end = first + 1;
        while (start && end < pages.size() && mapped.address(pages[end], pageSize) == start + sqlite3_int64(end - first) * pageSize)
            ++end;
        if (start)
            madvise(start, size_t(end - first) * size_t(pageSize), MADV_WILLNEED);
        first = end;
    }
    return false;
}

void noteResidency(MappedFile& mapped, bool resident)
{
    mapped.residentSamples = resident ? mapped.residentSamples + 1 : 0;
    mapped.following = mapped.residentSamples < residentToStop;
}

// Marks a new mapping for random reads, up to `size` bytes; SQLite's or the one made here.
bool markForRandomReads(char* mapping, sqlite3_int64 size)
{
    return size > 0 && madvise(mapping, size_t(size), MADV_RANDOM) == 0;
}

// SQLite's mapping as it is now, marked: a new one holds the file as it is now, up to SQLite's
// limit (which may be below the size asked for). The mark is made once: were it refused, the reads
// are the same, only slower cold.
void markSqliteMapping(MappedFile& mapped, sqlite3_file* own, char* mapping)
{
    sqlite3_int64 size = 0;
    sqlite3_int64 limit = -1;   // asks for the limit without changing it
    mapped.markedSize = 0;
    if (own->pMethods->xFileSize(own, &size) == SQLITE_OK && own->pMethods->xFileControl(own, SQLITE_FCNTL_MMAP_SIZE, &limit) == SQLITE_OK
        && markForRandomReads(mapping, std::min(size, limit)))
        mapped.markedSize = std::min(size, limit);
    mapped.marked = mapping;
    mapped.readAhead.forget();   // the trees may have changed since
}

// Maps the part of the file past SQLite's limit up to the end of the file, unless it is mapped
// already; false when SQLite maps all of it or it cannot be mapped here.
bool mapRest(MappedFile& mapped, sqlite3_file* own)
{
    if (mapped.rest)
        return true;
    if (mapped.descriptor < 0)
        return false;
    static const auto systemPage = sqlite3_int64(sysconf(_SC_PAGESIZE));
    sqlite3_int64 size = 0;
    sqlite3_int64 limit = -1;
    if (own->pMethods->xFileSize(own, &size) != SQLITE_OK || own->pMethods->xFileControl(own, SQLITE_FCNTL_MMAP_SIZE, &limit) != SQLITE_OK
        || limit <= 0)
        return false;
    const sqlite3_int64 start = limit / systemPage * systemPage;
    if (size <= start)
        return false;
    void* region = mmap(nullptr, size_t(size - start), PROT_READ, MAP_SHARED, mapped.descriptor, off_t(start));
    if (region == MAP_FAILED)
        return false;
    mapped.rest = static_cast<char*>(region);
    mapped.restStart = start;
    mapped.restSize = size - start;
    markForRandomReads(mapped.rest, mapped.restSize);
    mapped.readAhead.forget();
    return true;
}

// The page at `offset` from the mapping past SQLite's limit, mapped on first use; null for a page
// below the limit (SQLite has not mapped the file's growth yet) or past the end.
void* restPage(MappedFile& mapped, sqlite3_file* own, sqlite3_int64 offset, int amount)
{
    if (!mapRest(mapped, own) || offset < mapped.restStart || offset + amount > mapped.restStart + mapped.restSize)
        return nullptr;
    ++mapped.restPagesOut;
    return mapped.rest + (offset - mapped.restStart);
}

// SQLite's pages of a mapped file point into its one mapping of the file, or past its limit into
// the one made here: the first page fetched from a new mapping marks all of it. Each page fetched
// may start or carry on a walk to read ahead.
int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** page)
{
    sqlite3_file* own = platformFile(file);
    if (own->pMethods->iVersion < 3) {
        *page = nullptr;   // read, not mapped
        return SQLITE_OK;
    }
    const int result = own->pMethods->xFetch(own, offset, amount, page);
    MappedFile* mapped = mappedFile(file);
    if (result != SQLITE_OK)
        return result;
    if (*page) {
        if (char* mapping = static_cast<char*>(*page) - offset; mapping != mapped->marked)
            markSqliteMapping(*mapped, own, mapping);
    } else if (!(*page = restPage(*mapped, own, offset, amount))) {
        return result;   // SQLite reads it
    }
    const bool sampled = --mapped->fetchesToSample <= 0;
    if (sampled)
        mapped->fetchesToSample = sampleEvery;
    if (!mapped->following) {
        if (sampled && residencyCheckDue(*mapped) && !inMemory(static_cast<const char*>(*page)))
            noteResidency(*mapped, false);
        return result;
    }
    const std::vector<std::uint32_t> ahead =
        mapped->readAhead.fetched(std::uint32_t(offset / amount + 1), static_cast<const unsigned char*>(*page), amount);
    if (!ahead.empty())
        noteResidency(*mapped, requestPages(*mapped, amount, ahead));
    else if (sampled && mapped->readAhead.unforeseen())
        noteResidency(*mapped, inMemory(static_cast<const char*>(*page)));
    return result;
}

int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    sqlite3_file* own = platformFile(file);
    MappedFile* mapped = mappedFile(file);
    if (page && mapped->holds(page)) {
        --mapped->restPagesOut;
        return SQLITE_OK;
    }
    if (!page) {
        // Asks for the mappings to go: the file changed.
        mapped->marked = nullptr;
        mapped->dropRest();
    }
    return own->pMethods->iVersion < 3 ? SQLITE_OK : own->pMethods->xUnfetch(own, offset, page);
}

const sqlite3_io_methods mappedReadMethods = {
    .iVersion = 3,
    .xClose = closeFile,
    .xRead = forwarded<&sqlite3_io_methods::xRead>,
    .xWrite = writeInParts,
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
    .xShmLock = shmLock,
    .xShmBarrier = shmBarrier,
    .xShmUnmap = forwarded<&sqlite3_io_methods::xShmUnmap>,
    .xFetch = fetch,
    .xUnfetch = unfetch,
};

// A log file's: its writes are gathered (see LogWriteBuffer), and written before anything else.
const sqlite3_io_methods logMethods = {
    .iVersion = 3,
    .xClose = closeFile,
    .xRead = flushedFirst<&sqlite3_io_methods::xRead>,
    .xWrite = writeLog,
    .xTruncate = flushedFirst<&sqlite3_io_methods::xTruncate>,
    .xSync = flushedFirst<&sqlite3_io_methods::xSync>,
    .xFileSize = flushedFirst<&sqlite3_io_methods::xFileSize>,
    .xLock = flushedFirst<&sqlite3_io_methods::xLock>,
    .xUnlock = flushedFirst<&sqlite3_io_methods::xUnlock>,
    .xCheckReservedLock = flushedFirst<&sqlite3_io_methods::xCheckReservedLock>,
    .xFileControl = flushedFirst<&sqlite3_io_methods::xFileControl>,
    .xSectorSize = forwarded<&sqlite3_io_methods::xSectorSize>,
    .xDeviceCharacteristics = forwarded<&sqlite3_io_methods::xDeviceCharacteristics>,
    .xShmMap = flushedFirst<&sqlite3_io_methods::xShmMap>,
    .xShmLock = flushedFirst<&sqlite3_io_methods::xShmLock>,
    .xShmBarrier = forwarded<&sqlite3_io_methods::xShmBarrier>,
    .xShmUnmap = flushedFirst<&sqlite3_io_methods::xShmUnmap>,
    .xFetch = flushedFirst<&sqlite3_io_methods::xFetch>,
    .xUnfetch = flushedFirst<&sqlite3_io_methods::xUnfetch>,
};

// The file of a connection of this file system; null for one of another.
MappedFile* mappedFileOf(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file
        || file->pMethods != &mappedReadMethods)
        return nullptr;
    return mappedFile(file);
}

using namespace BtreePage;

// The usable size and page size of the mapped file from its header; nothing for a file too short
// or a page size SQLite does not make.
struct PageSizes {
    int page;
    int usable;
};

std::optional<PageSizes> pageSizes(const MappedFile& mapped)
{
    if (!mapped.marked || mapped.markedSize < databaseHeaderSize)
        return std::nullopt;
    const auto* header = reinterpret_cast<const unsigned char*>(mapped.marked);
    // 1 stands for 65536; byte 20 is what each page keeps unused at its end.
    const int sizeField = bigEndian16(header + 16);
    const int pageSize = sizeField == 1 ? 65536 : sizeField;
    if (pageSize < 512 || pageSize - header[20] < 480)
        return std::nullopt;
    return PageSizes{pageSize, pageSize - header[20]};
}

// Asks for the pages of a B-tree that hold `count` sought entries, a level at a time from `root`,
// each level at once: `split` divides a branch's entries over its page's children. The leaves are
// asked for and left to come in while the lookups start: their kind is told by the first alone.
// A level is cut to its first `mostPages` pages. Returns the pages of the level above the leaves,
// none when the leaves were cut: the children of some of them were then not all asked for.
template <typename Split>
std::vector<std::uint32_t> readAheadBranches(const MappedFile& mapped, int pageSize, std::uint32_t root, std::size_t count,
                                             const Split& split, std::size_t mostPages = SIZE_MAX)
{
    // A table of a billion rows is five levels deep; anything deeper is no such tree.
    constexpr int deepest = 8;
    std::vector<BtreeBranch> level{{root, 0, count}};
    std::vector<std::uint32_t> parents;
    bool cut = false;
    for (int depth = 0; depth < deepest && !level.empty(); ++depth) {
        // A level whose last page is in memory already is taken for one read before, as a walk's
        // pages are: asking for each of its pages again would cost about as much as the lookups.
        const char* last = mapped.address(level.back().page, pageSize);
        if (last && !inMemory(last)) {
            for (const BtreeBranch& branch : level) {
                if (char* address = mapped.address(branch.page, pageSize))
                    madvise(address, size_t(pageSize), MADV_WILLNEED);
            }
        }
        const char* first = mapped.address(level.front().page, pageSize);
        if (first && !isInterior(level.front().page, reinterpret_cast<const unsigned char*>(first), pageSize))
            break;
        std::vector<BtreeBranch> children;
        parents.clear();
        for (const BtreeBranch& branch : level) {
            if (const char* address = mapped.address(branch.page, pageSize)) {
                split(reinterpret_cast<const unsigned char*>(address), branch, children);
                parents.push_back(branch.page);
            }
        }
        cut = children.size() > mostPages;
        if (cut)
            children.resize(mostPages);
        level = std::move(children);
    }
    return cut ? std::vector<std::uint32_t>() : parents;
}

} // namespace

bool readsMissingPages(sqlite3* db)
{
    const MappedFile* mapped = mappedFileOf(db);
    return mapped && mapped->following;
}

void readAheadRows(sqlite3* db, std::uint32_t root, std::vector<qint64> rowIDs)
{
    const MappedFile* mapped = mappedFileOf(db);
    const std::optional<PageSizes> sizes = mapped ? pageSizes(*mapped) : std::nullopt;
    if (!sizes || rowIDs.empty())
        return;
    std::ranges::sort(rowIDs);
    readAheadBranches(*mapped, sizes->page, root, rowIDs.size(), [&](const unsigned char* data, const BtreeBranch& branch, std::vector<BtreeBranch>& children) {
        splitRows(data, sizes->page, branch, rowIDs, children);
    });
}

namespace {

// The longest entry an index page holds whole.
int indexMaxLocal(const PageSizes& sizes)
{
    return (sizes.usable - 12) * 64 / 255 - 23;
}

} // namespace

void readAheadKeys(sqlite3* db, std::uint32_t root, std::vector<QByteArray> keys)
{
    MappedFile* mapped = mappedFileOf(db);
    const std::optional<PageSizes> sizes = mapped ? pageSizes(*mapped) : std::nullopt;
    if (!sizes || keys.empty())
        return;
    std::ranges::sort(keys);
    const int maxLocal = indexMaxLocal(*sizes);
    const std::vector<std::uint32_t> parents =
        readAheadBranches(*mapped, sizes->page, root, keys.size(), [&](const unsigned char* data, const BtreeBranch& branch, std::vector<BtreeBranch>& children) {
            splitKeys(data, sizes->page, maxLocal, branch, keys, children);
        });
    // The lookups' steps between leaves would otherwise have each leaf in their way read as well.
    for (const std::uint32_t parent : parents)
        mapped->readAhead.childrenReadAhead(parent);
}

void readAheadRange(sqlite3* db, std::uint32_t root, const std::vector<QByteArray>& low, const std::vector<QByteArray>& high,
                    std::size_t mostLeaves)
{
    MappedFile* mapped = mappedFileOf(db);
    const std::optional<PageSizes> sizes = mapped ? pageSizes(*mapped) : std::nullopt;
    if (!sizes)
        return;
    // A large index's leaves lie past SQLite's mapping as well.
    mapRest(*mapped, platformFile(&mapped->base));
    const std::vector<QByteArrayView> lowTexts(low.begin(), low.end());
    const std::vector<QByteArrayView> highTexts(high.begin(), high.end());
    const int maxLocal = indexMaxLocal(*sizes);
    std::vector<std::uint32_t> pages;
    const std::vector<std::uint32_t> parents = readAheadBranches(
        *mapped, sizes->page, root, 0,
        [&](const unsigned char* data, const BtreeBranch& branch, std::vector<BtreeBranch>& children) {
            pages.clear();
            splitRange(data, sizes->page, maxLocal, branch.page, lowTexts, highTexts, pages);
            for (const std::uint32_t page : pages)
                children.push_back({page, 0, 0});
        },
        mostLeaves);
    // The walk through the range would otherwise have each leaf in its way read as well.
    for (const std::uint32_t parent : parents)
        mapped->readAhead.childrenReadAhead(parent);
}

namespace {

// Whether the descriptor is that of the file at `path`.
bool descriptorOf(int descriptor, const char* path)
{
    struct stat opened {};
    struct stat named {};
    return descriptor >= 0 && fstat(descriptor, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

// Gathers the writes to a log file whose database's connection this file system opened, when
// the log's descriptor is known for sure: they are written to it directly.
void gatherLogWrites(sqlite3_file* file, const char* name, int descriptor)
{
    sqlite3_file* database = sqlite3_database_file_object(name);
    if (!database || database->pMethods != &mappedReadMethods || !descriptorOf(descriptor, name))
        return;
    MappedFile* log = mappedFile(file);
    log->logWrites.emplace(descriptor);
    log->database = mappedFile(database);
    log->database->log = log;
    file->pMethods = &logMethods;
}

int openFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    sqlite3_file* own = platformFile(file);
    lastOpened = -1;   // stays so when the platform reuses a descriptor it kept
    const int result = platformVfs->xOpen(platformVfs, name, own, flags, outFlags);
    // Without methods of its own the file was not opened, and SQLite calls none of ours either.
    if (!own->pMethods) {
        file->pMethods = nullptr;
        return result;
    }
    new (mappedFile(file)) MappedFile{};
    if (flags & SQLITE_OPEN_MAIN_DB)
        mappedFile(file)->descriptor = lastOpened;
    file->pMethods = &mappedReadMethods;
    if (flags & SQLITE_OPEN_WAL)
        gatherLogWrites(file, name, lastOpened);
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
        // The platform's opening of files is watched for the descriptor of each (it opens them
        // for every file system built on it; the watch only passes its result on).
        if (platformVfs->iVersion >= 3 && (platformOpen = platformVfs->xGetSystemCall(platformVfs, "open")))
            platformVfs->xSetSystemCall(platformVfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(recordingOpen));
        return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    }();
    // Without it the platform's own file system serves: the reads are the same, only slower cold.
    return registered ? vfsName : nullptr;
}
