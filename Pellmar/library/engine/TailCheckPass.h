#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <memory>

class Defaults;
class Library;

// Items written before files were told apart by their last 64 KiB may hold files that only share
// their size and head. After each quick-index run, and after the start's passes (which may have had
// nothing to index), a pass at background priority goes over the items keyed by a quick hash alone
// that hold two or more larger files, one of them with an unknown tail on a source that can be read
// now, a window of items at a time: it reads the tails of those files, a few files to a job, keeps
// them, and resets the files whose tail differs from the item's, so that quick indexing hashes them
// again into items of their own, as a new file of that content would be; it starts quick indexing
// once it reset any. Which sources can be read is asked once a pass, of the volume monitor's list;
// copies on the others are left to the index's queries to pass over, and are looked at once their
// source can be read. The sources whose items were all gone over are kept in the settings with the
// last file row there was, so that a later start goes over only the items of sources not gone over
// yet and those that gained a file since: a start with nothing new does no tail work. The pass gives
// way to quick indexing: it stops between two steps once a run has started, and goes on from there
// after that run's end.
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

// Forgets what the passes went over, for an index that is emptied or replaced: its file rows are
// numbered from the start again, and a row number kept from before would hide the new rows.
void forgetTailsChecked(Defaults& defaults);
