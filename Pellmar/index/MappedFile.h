#pragma once

#include "Pellmar/index/BtreeReadAhead.h"
#include "Pellmar/index/LogWriteBuffer.h"

#include <sqlite3.h>

#include <sys/mman.h>

#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

// The open files of the file system that mappedReadVfs() names, and how their methods reach the
// platform's own file.

// An open file of this file system: the platform's file follows it in the same block.
struct MappedFile {
    sqlite3_file base;
    // The start of the mapping last marked, null when none is: SQLite maps the file again after
    // another connection changed it, or when its size limit changes.
    char* marked = nullptr;
    sqlite3_int64 markedSize = 0;
    // SQLite maps at most 2 GiB of a file (its build's limit), and reads each page past that with a
    // system call into its cache, which the read-ahead cannot reach: a large index's part past it
    // is mapped here, from `restStart`, marked like the rest. `descriptor` is the platform's file's
    // own (-1 when unknown: nothing is mapped here then).
    int descriptor = -1;
    char* rest = nullptr;
    sqlite3_int64 restStart = 0;
    sqlite3_int64 restSize = 0;
    int restPagesOut = 0;   // handed to SQLite and not given back
    BtreeReadAhead readAhead;
    // Following the pages fetched costs a lookup or two per page, a good part of a query over pages
    // all in memory; so it stops once the pages that tell were all found in memory for a while, and
    // starts again at the first page found missing.
    bool following = true;
    int fetchesToSample = 0;
    int residentSamples = 0;   // in a row
    // When a page was last looked up in the file cache while not following.
    std::chrono::steady_clock::time_point lastIdleCheck;
    // A log (-wal) file's writes, gathered, and its database's file, which has them written before
    // it makes a commit visible; a database's file points to its log while that is open.
    std::optional<LogWriteBuffer> logWrites;
    MappedFile* database = nullptr;
    MappedFile* log = nullptr;

    // Where a page (numbered from 1) of `pageSize` bytes lies in either mapping; null in neither.
    char* address(std::uint32_t page, int pageSize) const
    {
        const sqlite3_int64 offset = sqlite3_int64(page - 1) * pageSize;
        if (marked && offset + pageSize <= markedSize)
            return marked + offset;
        if (rest && offset >= restStart && offset + pageSize <= restStart + restSize)
            return rest + (offset - restStart);
        return nullptr;
    }

    bool holds(const void* page) const
    {
        const auto* at = static_cast<const char*>(page);
        return rest && at >= rest && at < rest + restSize;
    }

    // Unmaps the part past SQLite's mapping once SQLite holds none of its pages.
    void dropRest()
    {
        if (!rest || restPagesOut > 0)
            return;
        munmap(rest, size_t(restSize));
        rest = nullptr;
        restSize = 0;
    }
};

inline sqlite3_file* platformFile(sqlite3_file* file)
{
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(MappedFile));
}

inline MappedFile* mappedFile(sqlite3_file* file)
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
