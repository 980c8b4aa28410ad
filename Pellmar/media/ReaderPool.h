#pragma once

// The reader processes (quorvin-reader) that decode strangers' files for the program: a few
// long-lived processes, each handed one open file at a time. The wall-clock deadline of each
// reading is kept here: a reader past it is killed. A reader that crashes, runs out of time or
// memory is replaced by a new one, and only the file it was reading fails.

#include "Pellmar/media/ReaderProtocol.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

// Why a reading has no answer.
class ReaderFailure : public std::runtime_error {
public:
    enum class Kind {
        crashed,      // the reader died
        tooLong,      // past its deadline, by the clock or in processor time
        tooMuchMemory,
        stopped,      // the pool was stopped (the program quits): no fault of the file
        cancelled,    // the caller stopped it: no fault of the file
        unavailable,  // no reader could be started: no fault of the file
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
    // reads at once (quick indexing's 8 and the larger previews' 2).
    static ReaderPool& shared();

    // Hands `descriptor` (an open regular file; the caller keeps it) and the request to a reader and
    // returns its answer. Throws ReaderFailure when the reader dies, the deadline passes, the
    // pool is stopped, or `isCancelled` answers true (asked every few milliseconds). Blocks.
    ReadAnswer read(const ReadRequest& request, int descriptor, std::chrono::milliseconds deadline,
                    const std::function<bool()>& isCancelled = {});

    // Kills every reader at once; the readings under way fail as stopped. Later readings start new
    // readers.
    void stop();

private:
    struct Reader;

    std::shared_ptr<Reader> acquire();
    void release(std::shared_ptr<Reader> reader);
    std::shared_ptr<Reader> start();
    // Reaps a reader that is dead or being killed; why it ended.
    ReaderFailure::Kind bury(const std::shared_ptr<Reader>& reader);

    const QString program_;
    const int size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::shared_ptr<Reader>> idle_;
    std::vector<std::shared_ptr<Reader>> busy_;
    int running_ = 0;
};
