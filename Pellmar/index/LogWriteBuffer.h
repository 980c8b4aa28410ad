#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The writes to a database's log (its -wal file) that follow each other, held in memory and
// written with one system call: SQLite writes each frame of a commit as two writes, its header and
// then its page, so a commit of a few hundred pages would otherwise cost twice as many calls.
//
// What is held is always the last of what was written, so that the file holds a beginning of the
// writes in their order whatever happens to the process, as it would between two writes: a crash
// drops an uncommitted tail, which recovery passes over. A write that completes a commit's frame
// (its header marks the commit) writes everything held at once and reports the result, before SQLite
// makes the commit visible to readers. A write that does not follow the last is written at once,
// after what is held, so that nothing held depends on a later flush to report its failure. The
// owner flushes before anything else done with the file, which may read or size what is held.
//
// Writes held and then lost to a failed flush were reported written. Until SQLite writes the log
// again from where they began (it does after the failed transaction is rolled back), every write
// past that point fails: frames after a hole must never complete a commit.
class LogWriteBuffer {
public:
    static constexpr std::size_t defaultCapacity = std::size_t(1) << 20;

    explicit LogWriteBuffer(int descriptor, std::size_t capacity = defaultCapacity);

    // Writes `amount` bytes at `offset` or holds them; the result SQLite's own write would give:
    // SQLITE_OK, SQLITE_FULL when the file system is full, else SQLITE_IOERR_WRITE.
    int write(const void* data, int amount, std::int64_t offset);

    // Writes what is held, which goes either way; a result as write's.
    int flush();

    bool holdsWrites() const { return !held_.empty(); }

private:
    int writeOut(const void* data, std::size_t amount, std::int64_t offset);

    int descriptor_;
    std::size_t capacity_;
    std::vector<unsigned char> held_;
    std::int64_t heldStart_ = 0;
    // Where the last write ended, -1 when unknown (none yet, or the last failed).
    std::int64_t end_ = -1;
    // Whether the last write was the header of a frame that ends a commit.
    bool afterCommitHeader_ = false;
    // Where held writes that a failed flush lost began, -1 when none were lost.
    std::int64_t lostFrom_ = -1;
};
