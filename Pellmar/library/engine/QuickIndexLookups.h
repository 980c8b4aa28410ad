#pragma once

// Read-only connections to the index lent to the threads that read files, so that a file's item
// is looked up on the thread that reads it instead of being handed to a connection's own thread
// and back, twice for each file. A connection is opened only when every one is lent: there are
// never more than lookups at once. Each lookup sees what was committed before it began.

#include "Pellmar/index/Index.h"

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

class LookupConnections {
public:
    // Connections to the file of `index`, sharing what they learn of damage with it; `index`
    // outlives this.
    explicit LookupConnections(const Index& index);
    ~LookupConnections();
    LookupConnections(const LookupConnections&) = delete;
    LookupConnections& operator=(const LookupConnections&) = delete;

    // Runs `operation` on a lent connection, on the calling thread. Throws what it throws, and
    // DatabaseError when no connection can be opened.
    template <typename F>
    auto run(F operation) -> std::invoke_result_t<F, Index&>
    {
        const Lent lent(*this);
        return lent.connection->runHere(std::move(operation));
    }

private:
    struct Lent {
        explicit Lent(LookupConnections& owner) : owner(owner), connection(owner.borrow()) {}
        ~Lent() { owner.giveBack(std::move(connection)); }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;

        LookupConnections& owner;
        std::unique_ptr<Index> connection;
    };

    std::unique_ptr<Index> borrow();
    void giveBack(std::unique_ptr<Index> connection);

    const Index& index_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Index>> idle_;
};
