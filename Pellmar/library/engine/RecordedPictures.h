#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class Library;

// Brings the items the window shows up to date when a worker records their picture files (a small
// preview, a poster, a proxy), so that a grey tile gets its picture and the inspector and the viewer
// swap a small picture for the larger one without a new search. Workers note the items on their own
// threads; the GUI thread reads the rows of the noted items that are shown (the grid's items, the
// inspected item, the location panel's pictures) on the grid's reader and puts the changed ones in
// place by id, so the grid keeps its order, scroll position, selection and hover. Notes that arrive
// while a refresh reads wait for the next one: a burst of records costs one refresh. GUI thread only,
// but for Inbox.
class RecordedPictures {
public:
    // Where the workers note what they recorded; shared with their runs. Any thread.
    class Inbox {
    public:
        explicit Inbox(QPointer<Library> library) : library_(std::move(library)) {}
        void note(const QStringList& itemIDs);
        // The ids noted since the last take.
        QSet<QString> take();

    private:
        QPointer<Library> library_;
        std::mutex lock_;
        QSet<QString> noted_;
    };

    explicit RecordedPictures(Library& library);
    RecordedPictures(const RecordedPictures&) = delete;
    RecordedPictures& operator=(const RecordedPictures&) = delete;

    const std::shared_ptr<Inbox>& inbox() const { return inbox_; }

    // Refreshes what the inbox holds now, unless a refresh runs (which takes it when its read ends).
    void refreshNoted();
    // The search of that generation has put its items in the grid: the rows refreshed while it ran
    // are read again, since its own read may have been the older one.
    void gridApplied(qint64 searchGeneration);

private:
    QCoro::Task<> refresh();

    Library& library_;
    std::shared_ptr<Inbox> inbox_;
    bool refreshing_ = false;
    qint64 appliedSearch_ = 0;
    QSet<QString> afterSearch_;
};
