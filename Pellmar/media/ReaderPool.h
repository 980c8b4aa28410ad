#pragma once

// The reader processes (quorvin-reader) that decode strangers' files for the program: a few
// long-lived processes, each handed one open file at a time, or a few files in one request that it
// reads one after another and answers together. A file fails only on evidence that
// points at it: its reader ran past its processor time or its memory, or crashed on it twice in a
// row, the second time alone on a fresh reader. A reader that ends any other way (a signal from
// outside, the out-of-memory killer, no progress by the clock, an end before it took the file) is
// replaced, and its file is no worse off than before the reading: the caller reads it again later.
//
// Readers start from a thread of the pool's own, at the priority of the thread that made the pool,
// whatever the priority of the work that asks for them; each in a process group of its own, so that
// a signal to the program's group (Ctrl+C, a closed terminal) does not reach them, and a reader is
// ended with its whole group. A reader that dies while idle is reaped at once. Before its first
// reader starts, a pool removes the folders that readers killed with an earlier run left behind.

#include "Pellmar/media/ReaderProtocol.h"

#include <QString>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <thread>
#include <variant>
#include <vector>

// Why a reading has no answer.
class ReaderFailure : public std::runtime_error {
public:
    enum class Kind {
        crashed,      // the reader crashed on the file twice in a row, the second time alone on a fresh reader
        tooLong,      // the reader used up its processor time on the file
        tooMuchMemory,
        stopped,      // the pool was stopped (the program quits): no fault of the file
        cancelled,    // the caller stopped it: no fault of the file
        unavailable,  // no reader could be started: no fault of the file
        interrupted,  // the reader ended for a reason that is not shown to be the file's: read it again later
    };
    explicit ReaderFailure(Kind kind);

    Kind kind() const { return kind_; }
    // Whether the file itself made the reading fail.
    bool isFileFault() const { return kind_ == Kind::crashed || kind_ == Kind::tooLong || kind_ == Kind::tooMuchMemory; }
    // The text a failed file shows, e.g. "could not be read: the reader crashed".
    QString text() const;

private:
    Kind kind_;
};

class ReaderPool {
public:
    // At most `size` readers run `program` at once; more callers wait for one.
    ReaderPool(QString program, int size);
    ~ReaderPool();
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    // The program's pool: quorvin-reader beside the running program (or QUORVIN_READER), with a
    // reader for each processor this process may run on, from 2 up to one for each file the engine
    // reads at once (quick indexing's 8 and the larger previews' 2). Made by the first call, whose
    // thread's priority the readers get.
    static ReaderPool& shared();

    // Hands `descriptor` (an open regular file; the caller keeps it), for an export the file it
    // writes (`output`, open for reading and writing), and the request to a reader and returns its
    // answer. The reader's processor time on the file is the request's `seconds`; by
    // the clock, counted from when the reader is ready, a reader that uses no processor time for a
    // whole `deadline` is taken as stuck. Throws ReaderFailure when the reading has no answer; the
    // pool's stop() and `isCancelled` (asked every few milliseconds) end it early. Blocks.
    ReadAnswer read(const ReadRequest& request, int descriptor, std::chrono::milliseconds deadline,
                    const std::function<bool()>& isCancelled = {}, int output = -1);

    // A file to read with readEach: the request and the open regular file it reads (the caller keeps it).
    struct FileToRead {
        ReadRequest request;
        int descriptor = -1;
    };
    // A reading's answer, or why it has none.
    using Reading = std::variant<ReadAnswer, ReaderFailure>;
    // read() of each of `files`, several handed to a reader in one request, so that a reader and
    // the caller are woken once for them all rather than for each; the readings in the order of
    // `files`. Each file keeps its own limits (its request's `seconds` of processor time, and as
    // read()'s deadline): a file that crashes its reader or runs past a limit fails as read() fails
    // it, alone, and the other files of its request that have no answer are handed to a reader
    // again. A stop, a cancel or readers that cannot start end the files not read yet. No reader
    // starts for them while `readersAtMost` run: each start costs as much as reading some
    // hundreds of small files. Blocks.
    std::vector<Reading> readEach(const std::vector<FileToRead>& files, const std::function<bool()>& isCancelled = {},
                                  int readersAtMost = INT_MAX);

    // Starts a reader now when none runs, so that the first reading does not wait for its start
    // (the loading of some 200 libraries): for a caller that knows many files will be read soon.
    // The reader waits idle for its first reading. Blocks for the start of the process alone;
    // a reader that cannot start is left for the readings to find.
    void startAhead();

    // Kills every reader at once: the readings under way, those waiting for a reader and any begun
    // later fail as stopped (no fault of their files), and no reader starts until reopen().
    void stop();
    // Lets readings start readers again after a stop (a program that makes a new Library).
    void reopen();

    // The readings that wait for a reader now.
    int waitingReadings();

private:
    struct Reader;

    ReadAnswer readOnce(const ReadRequest& request, const std::vector<int>& descriptors,
                        std::chrono::milliseconds deadline, const std::function<bool()>& isCancelled, bool alone);
    // Where a reader ended without answering a request: why, and the request it was on.
    struct Ended {
        ReaderFailure::Kind kind;
        size_t at = 0;
    };
    // Hands `requests` (reading `descriptors`, each within its deadline) to one reader in one
    // message and takes their answers in turn into `answers`: nothing once all are answered, else
    // where the reader ended (the requests before it that have no answer were not at fault). Throws
    // ReaderFailure when no reader could be had.
    std::optional<Ended> exchange(std::span<const ReadRequest> requests, const std::vector<int>& descriptors,
                                  std::span<const std::chrono::milliseconds> deadlines,
                                  const std::function<bool()>& isCancelled, bool alone, std::vector<ReadAnswer>& answers,
                                  int readersAtMost = INT_MAX);
    // A reader for one reading; `alone`: a new one, once no other reading is under way, and none
    // starts until it is released. Otherwise an idle one, or a new one while fewer than
    // `readersAtMost` run.
    std::shared_ptr<Reader> acquire(bool alone, int readersAtMost = INT_MAX);
    void release(std::shared_ptr<Reader> reader);
    // A new reader, started by the keeper thread.
    std::shared_ptr<Reader> startByKeeper();
    std::shared_ptr<Reader> start();
    // Reaps a reader that is dead or being killed; why it ended.
    ReaderFailure::Kind bury(const std::shared_ptr<Reader>& reader);
    // The keeper thread: starts the readers asked for and reaps the idle readers that die.
    void keep();
    void wakeKeeper();

    const QString program_;
    const int size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::shared_ptr<Reader>> idle_;
    std::vector<std::shared_ptr<Reader>> busy_;
    int running_ = 0;    // readers alive or being started
    int readings_ = 0;   // readings under way
    int aloneAsked_ = 0; // readings that wait to run alone
    int waiting_ = 0;    // readings that wait for a reader
    bool alone_ = false; // a reading runs alone now
    std::deque<std::promise<std::shared_ptr<Reader>>> starts_;   // asked of the keeper
    bool stopped_ = false;
    bool closing_ = false;
    int wake_ = -1;      // an eventfd that wakes the keeper
    std::thread keeper_;
};
