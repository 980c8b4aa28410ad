/*
 * Reads the capture date of the card file shown in a panel away from the GUI thread, and hands it
 * back there. show starts one read per new file through the injected executor. Each read carries a
 * serial number, and only a reply whose serial is still the latest is kept, so a slow read for an
 * earlier file never overwrites a later one. capturedChanged fires when an old date is cleared and
 * when a read lands.
 */
#include "Pellmar/views/device/CaptureDates.h"

#include "Pellmar/index/HandOver.h"
#include "Pellmar/library/frame/TaskPools.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/IsolatedReading.h"

#include <QCoreApplication>
#include <QPointer>

CaptureDates::CaptureDates(Read read, Executor run, QObject* parent)
    : QObject(parent)
    , read_(std::move(read))
    , run_(std::move(run))
{
}

CaptureDates* CaptureDates::onPools(TaskPools& pools, QObject* parent)
{
    // Read by a reader process from the file opened once here; a file that cannot be read has no date.
    const auto read = [](const CardFile& file) -> std::optional<double> {
        try {
            const RegularFile opened(file.url);
            switch (file.kind) {
            case MediaKind::photo: return isolatedImageMetadata(opened, file.url).capturedAt;
            case MediaKind::video: return isolatedVideoMetadata(opened, file.url).capturedAt;
            default: return std::nullopt;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const auto run = [&pools](std::function<void()> job) { pools.run(Priority::utility, std::move(job)); };
    return new CaptureDates(read, run, parent);
}

void CaptureDates::show(const CardFile& file)
{
    // The same url again keeps the date already read and starts no new read.
    if (url_ == file.url)
        return;
    url_ = file.url;
    // Bumped first, so from here on the replies of every read still running are dropped.
    const quint64 serial = ++serial_;
    if (captured_) {
        captured_.reset();
        Q_EMIT capturedChanged();
    }
    // Other kinds never get a date; their clearing has already been reported.
    if (file.kind != MediaKind::photo && file.kind != MediaKind::video)
        return;
    // The job copies the reader and holds this object only through a QPointer, so it uses nothing
    // of a panel that may be destroyed while the read runs.
    run_([read = read_, file, serial, self = QPointer<CaptureDates>(this)] {
        const std::optional<double> captured = read(file);
        // Back on the GUI thread, where the panel may be gone by then.
        queueCall(QCoreApplication::instance(), [self, serial, captured] {
            if (!self || serial != self->serial_)
                return;
            self->captured_ = captured;
            Q_EMIT self->capturedChanged();
        });
    });
}
