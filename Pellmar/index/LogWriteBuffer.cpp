#include "Pellmar/index/LogWriteBuffer.h"

#include <sqlite3.h>

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::size_t frameHeaderSize = 24;

// Whether a frame's header marks the end of a commit: its second field, the database's size in
// pages after the commit, is zero in every other frame.
bool marksCommit(const void* header)
{
    const auto* bytes = static_cast<const unsigned char*>(header);
    return (bytes[4] | bytes[5] | bytes[6] | bytes[7]) != 0;
}

} // namespace

LogWriteBuffer::LogWriteBuffer(int descriptor, std::size_t capacity)
    : descriptor_(descriptor)
    , capacity_(capacity)
{
}

int LogWriteBuffer::write(const void* data, int amount, std::int64_t offset)
{
    if (lostFrom_ >= 0) {
        if (offset > lostFrom_) {
            end_ = -1;
            afterCommitHeader_ = false;
            return SQLITE_IOERR_WRITE;
        }
        lostFrom_ = -1;
    }
    const auto size = std::size_t(amount);
    const bool follows = offset == end_;
    const bool commitHeader = size == frameHeaderSize && marksCommit(data);
    int result = SQLITE_OK;
    if (!follows) {
        result = flush();
        if (result == SQLITE_OK)
            result = writeOut(data, size, offset);
    } else if (afterCommitHeader_ || held_.size() + size > capacity_) {
        result = writeOut(data, size, offset);
    } else {
        if (held_.empty()) {
            held_.reserve(capacity_);
            heldStart_ = offset;
        }
        const auto* bytes = static_cast<const unsigned char*>(data);
        held_.insert(held_.end(), bytes, bytes + size);
    }
    end_ = result == SQLITE_OK ? offset + amount : -1;
    afterCommitHeader_ = result == SQLITE_OK && commitHeader;
    return result;
}

int LogWriteBuffer::flush()
{
    if (held_.empty())
        return SQLITE_OK;
    const int result = writeOut(nullptr, 0, heldStart_);
    if (result != SQLITE_OK) {
        end_ = -1;
        afterCommitHeader_ = false;
    }
    return result;
}

// Writes what is held and then `amount` bytes of `data`, which follow it at `offset`, in as few
// calls as the system takes; as SQLite's own write, a call that writes part is followed by another
// for the rest, and one that writes nothing means the file system is full.
int LogWriteBuffer::writeOut(const void* data, std::size_t amount, std::int64_t offset)
{
    iovec parts[2];
    int count = 0;
    std::int64_t at = offset;
    if (!held_.empty()) {
        parts[count++] = {held_.data(), held_.size()};
        at = heldStart_;
    }
    if (amount > 0)
        parts[count++] = {const_cast<void*>(data), amount};
    const std::int64_t heldFrom = held_.empty() ? -1 : heldStart_;
    int result = SQLITE_OK;
    for (int first = 0; first < count;) {
        const ssize_t wrote = pwritev(descriptor_, parts + first, count - first, off_t(at));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            result = wrote < 0 && errno != ENOSPC ? SQLITE_IOERR_WRITE : SQLITE_FULL;
            break;
        }
        at += wrote;
        for (auto left = std::size_t(wrote); left > 0;) {
            const std::size_t taken = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            left -= taken;
            if (parts[first].iov_len == 0)
                ++first;
        }
    }
    held_.clear();
    if (result != SQLITE_OK && heldFrom >= 0)
        lostFrom_ = lostFrom_ < 0 ? heldFrom : std::min(lostFrom_, heldFrom);
    return result;
}
