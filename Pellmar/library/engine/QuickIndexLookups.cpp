/*
 * Keeps a mutex-guarded list of idle read-only index connections, handing out the most recently
 * returned one and opening a new one only when none is idle.
 */
#include "Pellmar/library/engine/QuickIndexLookups.h"

LookupConnections::LookupConnections(const Index& index) : index_(index) {}

LookupConnections::~LookupConnections() = default;

std::unique_ptr<Index> LookupConnections::borrow()
{
    {
        const std::lock_guard locker(lock_);
        if (!idle_.empty()) {
            std::unique_ptr<Index> connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
    }
    // Opened after the lock is released, so other threads can borrow or give back connections
    // while this one opens.
    return index_.openReadOnly();
}

void LookupConnections::giveBack(std::unique_ptr<Index> connection)
{
    const std::lock_guard locker(lock_);
    idle_.push_back(std::move(connection));
}
