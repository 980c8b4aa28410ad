#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>

class Library;

// Items written before files were told apart by their last 64 KiB may hold files that only share
// their size and head. Once per Library, after a quick-index run or after the start's passes (which
// may have had nothing to index), a pass at background priority goes over the items keyed by a
// quick hash alone that hold two or more larger files, one of them with an unknown tail, a window of
// items at a time: it reads the tails of the files that can be reached, a few files to a job, keeps
// them, and resets the files whose tail differs from the item's, so that quick indexing hashes them
// again into items of their own, as a new file of that content would be; it starts quick indexing
// once it reset any. A file on an absent drive is not read and stays as it is; its item is looked at
// again after later runs. The pass gives way to quick indexing: it stops between two steps once a
// run has started, and goes on from there after that run's end.
// GUI thread only; the disk and the index are read on other threads.
class TailCheckPass {
public:
    explicit TailCheckPass(Library& library);
    ~TailCheckPass();
    TailCheckPass(const TailCheckPass&) = delete;
    TailCheckPass& operator=(const TailCheckPass&) = delete;

    // Called once a quick-index run or the start has ended; starts a pass unless one is under way.
    void afterQuickIndex();

private:
    struct State;
    static QCoro::Task<> pass(Library& library, std::shared_ptr<State> state);

    Library& library_;
    std::shared_ptr<State> state_;
};
