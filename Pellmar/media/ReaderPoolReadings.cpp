// The readings of a reader pool: a request handed to a reader, its answers taken in turn, and what
// a reader that ends without answering means for the files it had.

#include "Pellmar/media/ReaderPool.h"

#include "Pellmar/media/ReaderPoolProcess.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <numeric>
#include <optional>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;
using Kind = ReaderFailure::Kind;

// A reader that starts, loading its libraries, is taken as stuck only after using no processor
// time for this long (or for the reading's own window, when longer).
constexpr std::chrono::milliseconds startWindow = std::chrono::seconds(30);

// The processor time process `pid` used so far, all its threads together; zero once it is gone.
std::chrono::nanoseconds processorTime(pid_t pid)
{
    clockid_t clock{};
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0)
        return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Waits for a reader's next message, for its MessageReceiver: gives up once the caller cancels, or once
// the reader used no processor time over a whole window (a reader kept waiting for a processor on
// a busy machine still gets some, one blocked for good none). The first window begins with the
// first wait: a message that has come already costs no look at the reader's processor time.
class ProgressWatch {
public:
    ProgressWatch(pid_t pid, std::chrono::milliseconds window, const std::function<bool()>& isCancelled)
        : pid_(pid), window_(std::max(window, std::chrono::milliseconds(1))), isCancelled_(isCancelled)
    {
    }

    bool operator()(int socket)
    {
        if (!usedBefore_) {
            windowEnd_ = Clock::now() + window_;
            usedBefore_ = processorTime(pid_);
        }
        for (;;) {
            if (isCancelled_ && isCancelled_()) {
                cancelled = true;
                return false;
            }
            const Clock::time_point now = Clock::now();
            if (now >= windowEnd_) {
                const std::chrono::nanoseconds used = processorTime(pid_);
                if (used <= *usedBefore_)
                    return false;
                usedBefore_ = used;
                windowEnd_ = now + window_;
            }
            const qint64 left = std::chrono::ceil<std::chrono::milliseconds>(windowEnd_ - now).count();
            pollfd readable{.fd = socket, .events = POLLIN, .revents = 0};
            const int ready = ::poll(&readable, 1, int(std::min<qint64>(left, isCancelled_ ? 20 : INT_MAX)));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    bool cancelled = false;

private:
    const pid_t pid_;
    const std::chrono::milliseconds window_;
    const std::function<bool()>& isCancelled_;
    Clock::time_point windowEnd_;
    std::optional<std::chrono::nanoseconds> usedBefore_;
};

} // namespace

ReadAnswer ReaderPool::read(const ReadRequest& request, int descriptor, std::chrono::milliseconds deadline,
                            const std::function<bool()>& isCancelled, int output)
{
    std::vector<int> descriptors{descriptor};
    if (output >= 0)
        descriptors.push_back(output);
    try {
        return readOnce(request, descriptors, deadline, isCancelled, false);
    } catch (const ReaderFailure& failure) {
        if (failure.kind() != Kind::crashed)
            throw;
    }
    // A reader may crash for reasons not the file's (what an earlier file left in a decoder, the
    // machine): the file is read once more, alone on a new reader, and fails if it crashes that too.
    return readOnce(request, descriptors, deadline, isCancelled, true);
}

ReadAnswer ReaderPool::readOnce(const ReadRequest& request, const std::vector<int>& descriptors,
                                std::chrono::milliseconds deadline, const std::function<bool()>& isCancelled, bool alone)
{
    std::vector<ReadAnswer> answers;
    if (const std::optional<Ended> ended = exchange({&request, 1}, descriptors, {&deadline, 1}, isCancelled, alone, answers))
        throw ReaderFailure(ended->kind);
    return std::move(answers.front());
}

std::optional<ReaderPool::Ended> ReaderPool::exchange(std::span<const ReadRequest> requests,
                                                      const std::vector<int>& descriptors,
                                                      std::span<const std::chrono::milliseconds> deadlines,
                                                      const std::function<bool()>& isCancelled, bool alone,
                                                      std::vector<ReadAnswer>& answers, int readersAtMost)
{
    const QByteArray message = encodeRequests({requests.begin(), requests.end()});
    std::shared_ptr<Reader> reader = acquire(alone, readersAtMost);
    if (!sendMessage(reader->socket.get(), message, descriptors)) {
        // It died while it waited for work, before it took the files: a new one takes them.
        if (bury(reader) == Kind::stopped)
            return Ended{Kind::stopped};
        reader = acquire(alone, readersAtMost);
        if (!sendMessage(reader->socket.get(), message, descriptors)) {
            const Kind ended = bury(reader);
            return Ended{ended == Kind::stopped ? ended : Kind::interrupted};
        }
    }
    // The clock of the reading starts once the reader's own start is over.
    bool cancelled = false;
    if (!reader->ready) {
        ProgressWatch starting(reader->pid, std::max(deadlines.front(), startWindow), isCancelled);
        const std::optional<QByteArray> ready = reader->messages.receive(reader->socket.get(), 0, std::ref(starting));
        reader->ready = ready && ready->isEmpty();
        cancelled = starting.cancelled;
    }
    // The answers come together: the wait for the first lasts while the reader makes progress.
    while (reader->ready && answers.size() < requests.size()) {
        const size_t at = answers.size();
        ProgressWatch reading(reader->pid, deadlines[at], isCancelled);
        const std::optional<QByteArray> answer =
            reader->messages.receive(reader->socket.get(), largestAnswer(requests[at]), std::ref(reading));
        std::optional<ReadAnswer> decoded = answer ? decodeAnswer(*answer, requests[at]) : std::nullopt;
        if (!decoded) {
            cancelled = reading.cancelled;
            break;
        }
        answers.push_back(std::move(*decoded));
    }
    if (answers.size() == requests.size()) {
        reader->answered += answers.size();
        release(std::move(reader));
        return std::nullopt;
    }
    const Kind ended = bury(reader);
    // The file it ended on is the last it began, told once it is gone; one that ended before it
    // began any, or before it was ready, never had the files.
    const std::optional<quint64> begun = reader->ready ? reader->begunOfRequest() : std::nullopt;
    const size_t at = begun ? size_t(std::clamp<quint64>(*begun, 1, requests.size()) - 1) : answers.size();
    const bool hadTheFile = reader->ready && (!begun || *begun > 0);
    if (ended == Kind::stopped)
        return Ended{ended, at};
    if (cancelled)
        return Ended{Kind::cancelled, at};
    return Ended{hadTheFile ? ended : Kind::interrupted, std::max(at, answers.size())};
}

std::vector<ReaderPool::Reading> ReaderPool::readEach(const std::vector<FileToRead>& files,
                                                      const std::function<bool()>& isCancelled, int readersAtMost)
{
    std::vector<Reading> readings(files.size());
    std::vector<size_t> left(files.size());   // the files without their reading yet, in order
    std::iota(left.begin(), left.end(), size_t(0));
    while (!left.empty()) {
        const size_t count = std::min(left.size(), size_t(largestBatch));
        std::vector<ReadRequest> requests;
        std::vector<int> descriptors;
        std::vector<std::chrono::milliseconds> deadlines;
        for (size_t i = 0; i < count; ++i) {
            const FileToRead& file = files[left[i]];
            requests.push_back(file.request);
            descriptors.push_back(file.descriptor);
            deadlines.push_back(std::chrono::seconds(file.request.seconds));
        }
        std::vector<ReadAnswer> answers;
        std::optional<Ended> ended;
        try {
            ended = exchange(requests, descriptors, deadlines, isCancelled, false, answers, readersAtMost);
        } catch (const ReaderFailure& failure) {
            ended = Ended{failure.kind()};
        }
        for (size_t i = 0; i < answers.size(); ++i)
            readings[left[i]] = std::move(answers[i]);
        if (!ended) {
            left.erase(left.begin(), left.begin() + std::ptrdiff_t(count));
            continue;
        }
        const size_t at = ended->at;
        switch (ended->kind) {
        case Kind::stopped:
        case Kind::cancelled:
        case Kind::unavailable:
            // No file is read any more.
            for (size_t i = answers.size(); i < left.size(); ++i)
                readings[left[i]] = ReaderFailure(ended->kind);
            return readings;
        case Kind::crashed: {
            // As read() does: the file the reader ended on is read once more, alone on a new reader.
            const FileToRead& file = files[left[at]];
            try {
                readings[left[at]] = readOnce(file.request, {file.descriptor}, deadlines[at], isCancelled, true);
            } catch (const ReaderFailure& failure) {
                readings[left[at]] = failure;
            }
            break;
        }
        case Kind::tooLong:
        case Kind::tooMuchMemory:
        case Kind::interrupted: readings[left[at]] = ReaderFailure(ended->kind); break;
        }
        // The others without an answer are handed to a reader again.
        left.erase(left.begin() + std::ptrdiff_t(at));
        left.erase(left.begin(), left.begin() + std::ptrdiff_t(std::min(answers.size(), at)));
    }
    return readings;
}
