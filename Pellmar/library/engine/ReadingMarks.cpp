/*
 * Keeps a small file of fixed-length slots, one line for each mark held, each written with pwrite
 * at its slot's offset. The constructor reads what the process before left there. A text that is
 * both marked and waiting goes to left(). The other texts wait to be read alone. Marks are taken
 * under `lock_` by mark and markFiles and cleared by release or releaseTogether. Both of those
 * blank the line, call forget to update `waiting_` and `alone_`, and wake the threads blocked on
 * `changed_`. Left lines keep their slots until forgetLeft blanks them.
 */
#include "Pellmar/library/engine/ReadingMarks.h"

#include "Pellmar/index/Index.h"
#include "Pellmar/media/ReaderPool.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace {

// A slot is one line of fixed length, padded with spaces: a mark, "file <row id>" or
// "item <item id>"; or what waits to be read alone, the same after "wait ".
constexpr qsizetype slotLength = 128;
// A mark's text must leave room for this prefix, so that the same text can later fit in a waiting
// line of one slot.
const QByteArray waitPrefix = QByteArrayLiteral("wait ");

// The text must be shorter than a slot, since its last byte becomes the newline. For example,
// "file 42" is followed by 120 spaces and '\n'. Empty text gives a blank line, which the
// constructor reads as an unused slot.
QByteArray slotLine(const QByteArray& text)
{
    QByteArray line(slotLength, ' ');
    line.back() = '\n';
    line.replace(0, text.size(), text);
    return line;
}

} // namespace

const QString ReadingMarks::endedWhileReadText = QStringLiteral("the program ended while reading this file");

// Adds up the rows changed for each of the three failure texts.
qint64 ReadingMarks::retryDoubtfulFailures(Index& index, const QString& sourceID)
{
    qint64 retried = 0;
    for (const QString& text : {endedWhileReadText, ReaderFailure(ReaderFailure::Kind::crashed).text(),
                                ReaderFailure(ReaderFailure::Kind::tooLong).text()})
        retried += index.retryFailures(sourceID, text);
    return retried;
}

// The moved-from mark is left with a null owner, so its destructor releases nothing.
ReadingMarks::Mark::Mark(Mark&& other) noexcept
    : marks_(std::exchange(other.marks_, nullptr))
    , slot_(std::exchange(other.slot_, -1))
    , readAgainAlone_(other.readAgainAlone_)
{
}

ReadingMarks::Mark::~Mark()
{
    if (marks_)
        marks_->release(slot_, readAgainAlone_);
}

ReadingMarks::ReadingMarks(const QString& path)
{
    // On failure the descriptor stays -1, and every later mark is empty.
    descriptor_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor_ < 0)
        return;
    struct stat status {};
    // A file that is not a regular file, or is larger than 1024 slots, is not used.
    if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > 1024 * slotLength) {
        ::close(descriptor_);
        descriptor_ = -1;
        return;
    }
    QByteArray contents(qsizetype(status.st_size), Qt::Uninitialized);
    // A short read counts as an empty file, so nothing is taken as left.
    if (::pread(descriptor_, contents.data(), size_t(contents.size()), 0) != contents.size())
        contents.clear();
    QSet<QByteArray> marked;
    QSet<QByteArray> waited;
    // Only whole slots are read, and a trailing partial slot is ignored. Non-blank slots stay
    // used, so new marks do not overwrite them before forgetLeft.
    for (qsizetype start = 0; start + slotLength <= contents.size(); start += slotLength) {
        const QByteArray line = contents.mid(start, slotLength).trimmed();
        used_.push_back(!line.isEmpty());
        if (line.startsWith(waitPrefix))
            waited.insert(line.mid(waitPrefix.size()));
        else if (!line.isEmpty())
            marked.insert(line);
    }
    leftSlots_ = int(used_.size());
    // Marked at this end and waiting since the one before: the file the process ended on, twice.
    // The rest of both wait.
    for (const QByteArray& text : marked) {
        if (!waited.contains(text)) {
            // The slot is -1 because its waiting line is only written in forgetLeft.
            waiting_.emplace(text, -1);
        } else if (text.startsWith("file ")) {
            bool ok = false;
            // An id that does not parse as a number is dropped.
            const qint64 id = text.mid(5).toLongLong(&ok);
            if (ok)
                left_.fileIDs.append(id);
        } else if (text.startsWith("item ")) {
            left_.itemIDs.append(QString::fromUtf8(text.mid(5)));
        }
    }
    for (const QByteArray& text : waited) {
        // Waited before but not read since, so it still waits.
        if (!marked.contains(text))
            waiting_.emplace(text, -1);
    }
    std::sort(left_.fileIDs.begin(), left_.fileIDs.end());
    left_.itemIDs.sort();
}

ReadingMarks::~ReadingMarks()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void ReadingMarks::forgetLeft()
{
    const std::lock_guard locker(lock_);
    for (int slot = 0; slot < leftSlots_; ++slot) {
        // An empty slot among the old ones may already have been taken by a new mark; that line
        // must not be blanked.
        if (used_[size_t(slot)] && !heldTexts_.contains(slot)) {
            write(slot, slotLine({}));
            used_[size_t(slot)] = false;
        }
    }
    leftSlots_ = 0;
    left_ = {};
    // Writes the waiting lines not yet in the file, so that a later start can see them as waited.
    for (auto& [text, slot] : waiting_) {
        if (slot < 0) {
            slot = takeSlot();
            write(slot, slotLine(waitPrefix + text));
        }
    }
}

ReadingMarks::Mark ReadingMarks::markFile(qint64 fileID)
{
    return mark("file " + QByteArray::number(fileID));
}

std::vector<std::optional<ReadingMarks::Mark>> ReadingMarks::markFiles(const QList<qint64>& fileIDs)
{
    std::vector<std::optional<Mark>> marks(size_t(fileIDs.size()));
    // Without the file, every entry is an empty mark rather than no mark, so callers handle all of
    // the files together.
    if (descriptor_ < 0) {
        for (std::optional<Mark>& mark : marks)
            mark.emplace();
        return marks;
    }
    std::unique_lock locker(lock_);
    // Blocks while a file is read alone or one asks for its turn.
    changed_.wait(locker, [this] { return !alone_ && aloneAsked_ == 0; });
    // The slots are taken lowest first, so a thread's marks mostly lie side by side: each run of
    // them is written at once.
    int runStart = -1;
    QByteArray run;
    const auto writeRun = [&] {
        if (!run.isEmpty())
            write(runStart, run);
        run.clear();
    };
    for (qsizetype i = 0; i < fileIDs.size(); ++i) {
        const QByteArray text = "file " + QByteArray::number(fileIDs[i]);
        if (waiting_.contains(text))
            continue;
        ++held_;
        const int slot = takeSlot();
        heldTexts_.emplace(slot, text);
        // A run goes on only at the slot right after its last line. For example, start 3 with two
        // lines expects slot 5.
        if (run.isEmpty() || slot != runStart + run.size() / slotLength) {
            writeRun();
            runStart = slot;
        }
        run += slotLine(text);
        marks[size_t(i)].emplace(Mark(this, slot));
    }
    writeRun();
    return marks;
}

ReadingMarks::Mark ReadingMarks::markItem(const QString& itemID)
{
    return mark("item " + itemID.toUtf8());
}

ReadingMarks::Mark ReadingMarks::mark(const QByteArray& text)
{
    // A text that is too long or holds a newline would break the parsing of slots, so it gets an
    // empty mark.
    if (descriptor_ < 0 || text.size() + waitPrefix.size() >= slotLength || text.contains('\n'))
        return {};
    std::unique_lock locker(lock_);
    if (waiting_.contains(text)) {
        // Counting the request first stops new marks from starting while the held ones drain.
        ++aloneAsked_;
        changed_.wait(locker, [this] { return held_ == 0; });
        --aloneAsked_;
        alone_ = true;
    } else {
        changed_.wait(locker, [this] { return !alone_ && aloneAsked_ == 0; });
    }
    ++held_;
    const int slot = takeSlot();
    heldTexts_.emplace(slot, text);
    write(slot, slotLine(text));
    return Mark(this, slot);
}

int ReadingMarks::takeSlot()
{
    // Takes the lowest free slot, growing the file by one slot when all are used.
    size_t slot = 0;
    while (slot < used_.size() && used_[slot])
        ++slot;
    if (slot == used_.size())
        used_.push_back(true);
    used_[slot] = true;
    return int(slot);
}

void ReadingMarks::write(int firstSlot, const QByteArray& lines)
{
    // The mark only has to outlive the process, not the machine: no sync.
    [[maybe_unused]] const ssize_t written =
        ::pwrite(descriptor_, lines.constData(), size_t(lines.size()), off_t(firstSlot) * slotLength);
}

void ReadingMarks::release(int slot, bool readAgainAlone)
{
    {
        const std::lock_guard locker(lock_);
        write(slot, slotLine({}));
        forget(slot, readAgainAlone);
    }
    // Waiters are woken after the lock is released.
    changed_.notify_all();
}

void ReadingMarks::releaseTogether(std::vector<Mark>& marks)
{
    {
        const std::lock_guard locker(lock_);
        std::vector<std::pair<int, bool>> released;   // slot, and whether its file is read again alone
        for (Mark& mark : marks) {
            // Nulling the owner makes each mark's destructor do nothing afterwards.
            if (std::exchange(mark.marks_, nullptr) == this)
                released.emplace_back(mark.slot_, mark.readAgainAlone_);
        }
        std::sort(released.begin(), released.end());
        // Each run of slots side by side is blanked in one write, before any of them is taken again.
        for (size_t start = 0; start < released.size();) {
            size_t end = start + 1;
            while (end < released.size() && released[end].first == released[end - 1].first + 1)
                ++end;
            // For example, slots 2, 3, 4 and 7 give one write of three blank lines at 2 and one of
            // a single line at 7.
            write(released[start].first, slotLine({}).repeated(qsizetype(end - start)));
            start = end;
        }
        for (const auto& [slot, readAgainAlone] : released)
            forget(slot, readAgainAlone);
    }
    changed_.notify_all();
}

void ReadingMarks::forget(int slot, bool readAgainAlone)
{
    const QByteArray text = heldTexts_.extract(slot).mapped();
    used_[size_t(slot)] = false;
    const auto waiting = waiting_.find(text);
    if (waiting != waiting_.end())
        alone_ = false;
    if (readAgainAlone) {
        int& line = waiting == waiting_.end() ? waiting_.emplace(text, -1).first->second : waiting->second;
        // A waiting line is written once; a text already waiting with a line keeps that slot.
        if (line < 0) {
            line = takeSlot();
            write(line, slotLine(waitPrefix + text));
        }
    } else if (waiting != waiting_.end()) {
        // Read alone to its end: the file did not end the process, and waits no more.
        if (waiting->second >= 0) {
            write(waiting->second, slotLine({}));
            used_[size_t(waiting->second)] = false;
        }
        waiting_.erase(waiting);
    }
    --held_;
}
