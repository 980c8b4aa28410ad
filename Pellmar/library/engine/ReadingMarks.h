#pragma once

// Marks of the files being read in this process, kept in a small file of the support folder, so
// that a file that ends the process while it is read (a decoder that aborts, an out-of-memory kill)
// is not read again at every start. Each reading thread holds a slot of the file while it reads: a
// mark costs one write of a few bytes, which the page cache keeps when the process dies, and nothing
// of the index writer's time. A normal quit ends every read first and leaves no mark.
//
// A mark left by an abnormal end does not fail its file at once: several files are read side by
// side, and most of them did nothing wrong. Each waits, and is read again alone, with no other read
// beside it. It fails only when it is marked at a second abnormal end in a row: then it was the file
// being read. Thread-safe.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

class Index;

class ReadingMarks {
public:
    // What two abnormal ends in a row left marked: these fail.
    struct Left {
        QList<qint64> fileIDs;   // file rows that quick indexing was reading
        QStringList itemIDs;     // items whose larger previews were being made

        bool isEmpty() const { return fileIDs.isEmpty() && itemIDs.isEmpty(); }
    };

    // A mark held while its reading lasts; cleared when it goes. An empty mark marks nothing.
    class Mark {
    public:
        Mark() = default;
        Mark(Mark&& other) noexcept;
        Mark& operator=(Mark&&) = delete;
        ~Mark();

        // The reading ended for a reason not shown to be the file's (its reader was killed from
        // outside, stopped making progress): the file waits, as after an abnormal end, and its next
        // reading is alone.
        void readAgainAlone() { readAgainAlone_ = true; }

    private:
        friend class ReadingMarks;
        Mark(ReadingMarks* marks, int slot) : marks_(marks), slot_(slot) {}
        ReadingMarks* marks_ = nullptr;
        int slot_ = -1;
        bool readAgainAlone_ = false;
    };

    // The failure recorded for what was left marked.
    static const QString endedWhileReadText;

    // Gives the source's files and larger previews that failed in ways that may not be the file's
    // own one more try: ended while read, and the reader's crash and processor time, which readers
    // once gave for any way they ended (Index::retryFailures). The number of rows changed.
    static qint64 retryDoubtfulFailures(Index& index, const QString& sourceID);

    // Opens (or makes, private to the user) the marks file at `path` and takes what it holds as
    // left by the process before. Without the file, marks mark nothing.
    explicit ReadingMarks(const QString& path);
    ~ReadingMarks();
    ReadingMarks(const ReadingMarks&) = delete;
    ReadingMarks& operator=(const ReadingMarks&) = delete;

    const Left& left() const { return left_; }
    // Once the failures of left() are recorded: writes down which files wait to be read alone, in
    // place of what the process before left.
    void forgetLeft();

    // Marks a file or an item while it is read. One that waits since an abnormal end is read
    // alone: its mark waits until no other is held, and holds off new ones while it lasts.
    Mark markFile(qint64 fileID);
    // Marks files read together by one thread, all at once: a thread that held one mark while it
    // waited for the next could wait for ever behind a file read alone. A file that waits to be
    // read alone gets no mark here (nothing in its place): it is read by itself, with markFile.
    std::vector<std::optional<Mark>> markFiles(const QList<qint64>& fileIDs);
    Mark markItem(const QString& itemID);
    // Clears the marks of files read together at once, as their going one by one would, with a
    // write for each run of their lines that lie side by side rather than one for each.
    void releaseTogether(std::vector<Mark>& marks);

private:
    Mark mark(const QByteArray& text);
    int takeSlot();
    // The lines of one slot or of slots side by side from `firstSlot`, in one write.
    void write(int firstSlot, const QByteArray& lines);
    void release(int slot, bool readAgainAlone);
    // What a mark's going changes besides its line, which the caller blanked; with the lock held.
    void forget(int slot, bool readAgainAlone);

    int descriptor_ = -1;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<bool> used_;   // by slot
    Left left_;
    int leftSlots_ = 0;
    // What waits to be read alone ("file <id>", "item <id>"), with the slot of its waiting line once
    // it is written down (-1 before).
    std::map<QByteArray, int> waiting_;
    std::map<int, QByteArray> heldTexts_;   // the text of each slot held by a mark
    int held_ = 0;                          // marks held now
    bool alone_ = false;                    // a waiting file is read now
    int aloneAsked_ = 0;                    // marks of waiting files that wait for their turn
};
