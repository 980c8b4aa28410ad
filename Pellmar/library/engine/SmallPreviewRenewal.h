#pragma once

#include <QCoroTask>

#include <memory>

class Library;

// Small previews written by earlier versions of the program may hold a camera's own thumbnail,
// byte for byte, which the grid would decode in the program. Once, a pass at background priority
// hands each small preview of "Proxies" to a reader, which decodes it, and writes the picture again
// as encoded here; a preview that no reader can decode is removed, so that its item shows no
// picture rather than a stranger's bytes. The settings keep the last preview renewed, so that a
// quit is taken up again where it stopped, and that the pass is done. It gives way to quick
// indexing: it stops between two steps once a run has started, and goes on after that run's end;
// and it stops, to go on after the next run's end or at a later start, when a reading ends for a
// reason that is not the picture's.
// GUI thread only; the disk is read and written on other threads.
class SmallPreviewRenewal {
public:
    explicit SmallPreviewRenewal(Library& library);
    ~SmallPreviewRenewal();
    SmallPreviewRenewal(const SmallPreviewRenewal&) = delete;
    SmallPreviewRenewal& operator=(const SmallPreviewRenewal&) = delete;

    // Called once a quick-index run or the start has ended; starts a pass unless one is under way
    // or all is done.
    void afterQuickIndex();

private:
    struct State;
    static QCoro::Task<> pass(Library& library, std::shared_ptr<State> state);

    Library& library_;
    std::shared_ptr<State> state_;
};
