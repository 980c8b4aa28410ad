#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QSet>
#include <QString>

#include <memory>

class Defaults;
class Library;

// Files that agree in size, head and tail may still differ in the middle (scans with white margins,
// disk images, fixed-size recordings), and an item that holds two of them claims a copy that is
// not there. An idle pass reads in full, once, every file of an item that holds two or more files
// larger than the quick hash reads, keeps each digest with the file's stamp (read again only when
// the file's size or modification time changes), and splits an item whose files' digests differ:
// each content gets an item of its own, made from its own file (CopySplit). Photo library assets
// take part as files do.
//
// The pass reads at utility priority a window of items at a time, only while the machine is idle
// in the sense of the other background workers (the user away, not warm, not on battery when the
// settings say so) and no quick indexing is under way; it stops within a read of 1 MiB when that
// ends, and goes on from where it stopped once quick indexing has ended or the machine is idle
// again. Which sources can be read is asked once a pass, of the volume monitor's list; the pass goes
// over one such source at a time, by the index of files by source and item, and copies on the others
// are left to the index's queries to pass over. The sources whose items were all gone over, every
// copy that could be read read, are kept in the settings with the last file row there was: a later
// start looks only at the items of sources not gone over yet, of file rows added since and of files
// hashed again while the program runs (a file changed in place), so a start with nothing new reads
// nothing. A source with a copy that could not be read is gone over again once it can be.
// Progress goes to the log; the counts a user sees change only when an item is split.
// GUI thread only; the disk and the index are read on other threads.
class FullDigestPass {
public:
    explicit FullDigestPass(Library& library);
    ~FullDigestPass();
    FullDigestPass(const FullDigestPass&) = delete;
    FullDigestPass& operator=(const FullDigestPass&) = delete;

    // Starts or resumes the pass unless it is under way or may not run now: called whenever the
    // machine's idleness or the workers' state changes.
    void resume();
    // Keeps the files that a quick-index run hashed again for a later pass, even one after a later
    // start, and resumes: called once a quick-index run or the start has ended.
    void afterQuickIndex();

    struct State;

private:
    QCoro::Task<> keepLinkedThenResume();
    static QCoro::Task<> pass(Library& library, std::shared_ptr<State> state);

    Library& library_;
    std::shared_ptr<State> state_;
    QMetaObject::Connection idleChanges_;
    QMetaObject::Connection workerChanges_;
};

// Forgets that the pass went over the items of these sources, whose files are listed again into an
// index that was emptied or made anew: what it kept between starts was of the index before.
void forgetDigestsGoneOver(Defaults& defaults, const QSet<QString>& sourceIDs);
