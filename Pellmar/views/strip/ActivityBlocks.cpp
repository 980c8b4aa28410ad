/*
 * Turns one snapshot of the Library's background work into the plain values the activity strip
 * shows. ActivityInputs::of copies every Library reading the strip needs, so that each later step
 * works on one consistent snapshot. activityBlocks then fills the two notes independently and the
 * import slot with either the running job or the finished result, never both. It then picks a
 * single activity by fixed priority: upgrade, scan, indexing, waiting files, previews, else
 * nothing. stripCountsText and progressValue keep every block's counts and bar in the same form.
 */
#include "Pellmar/views/strip/ActivityBlocks.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/ImportDestinations.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/engine/TimeLeft.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/views/kit/Formatters.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Grouping follows the default locale, so 12345 reads "12,345" under an English locale.
QString number(qint64 value)
{
    return QLocale().toString(value);
}

// Only exactly 1 takes the singular, so 0 reads "0 files".
QString fileCount(qint64 count)
{
    return count == 1 ? QStringLiteral("1 file") : number(count) + QStringLiteral(" files");
}

// An empty list gives an empty string, which the strip treats as "hide the row".
QString workingOnText(const QStringList& names)
{
    return names.isEmpty() ? QString() : QStringLiteral("Working on ") + names.join(QStringLiteral(", "));
}

// cleanPath drops trailing and doubled separators, so "/media/CARD/" and "/media//CARD" both match
// "/media/CARD".
bool sameFolder(const QString& a, const QString& b)
{
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

ImportProgressBlock importProgressBlock(const ImportJob& job, double now)
{
    // Elapsed time is floored at one second so a job that has just started neither divides by zero
    // nor shows a huge speed: 3,000,000 bytes after 0.2 s report 3,000,000 bytes per second, not
    // fifteen million.
    const double elapsed = std::max(now - job.started, 1.0);
    const auto speed = qint64(double(job.bytesDone) / elapsed);
    return {
        .title = QStringLiteral("Importing from %1 to %2").arg(job.device, job.destination),
        .counts = stripCountsText(job.done, job.total, job.failed, u"could not be copied"),
        .progress = progressValue(job.bytesDone, job.bytesTotal),
        .transfer = QStringLiteral("%1 of %2, %3/s")
                        .arg(byteCountText(job.bytesDone), byteCountText(job.bytesTotal), byteCountText(speed)),
        .current = job.current,
    };
}

ImportResultRow importResultRow(const ImportResult& result, const QList<Device>& devices)
{
    // With no folder the files went to the photo library, and the row's button opens it instead of
    // a folder.
    ImportResultRow row{.sentence = importResultSentence(result), .intoPhotoLibrary = !result.folder,
                        .folder = result.folder, .ejectLabel = std::nullopt};
    // The eject button is offered only while the imported card's URL still matches a mounted
    // device after both paths are cleaned.
    const bool mounted = std::any_of(devices.begin(), devices.end(), [&](const Device& device) {
        return sameFolder(device.url, result.device.url);
    });
    if (mounted)
        row.ejectLabel = QStringLiteral("Eject ") + result.device.name;
    return row;
}

IndexingBlock indexingBlock(const ActivityInputs& in, qint64 pending)
{
    // Empty files count as done; pending and failed work complete the total. For example ready
    // 400, empty 52, failed 86 and pending 132 give "452 of 670, 86 could not be read".
    const qint64 done = in.status.ready + in.status.empty;
    const qint64 total = pending + done + in.status.failed;
    QStringList names;
    // Sources appear in list order, and only while their own progress is unfinished; a source with
    // no progress entry is left out of the title.
    for (const Source& source : in.sources) {
        const auto progress = in.sourceProgress.constFind(source.id);
        if (progress != in.sourceProgress.constEnd() && progress->done < progress->total)
            names << source.name;
    }
    return {
        .title = QStringLiteral("Indexing ") + names.join(QStringLiteral(", ")),
        .counts = stripCountsText(done, total, in.status.failed, u"could not be read", timeLeftText(pending, in.rate)),
        .progress = progressValue(done, total),
        .note = QStringLiteral("Reading names, dates and small thumbnails so you can search right away."),
        .workingOn = workingOnText(in.inFlight),
    };
}

PreviewBlock previewBlock(const ActivityInputs& in)
{
    // The cases below are tried in order: building, paused by the user, then the reasons the
    // worker is waiting, from the setting to the battery to the heat, else waiting for the user to
    // step away.
    const bool working = in.fullProcessing && !in.fullWaiting;
    const QString away = QStringLiteral("Resumes after two minutes without input, or press Resume.");
    PreviewBlock block;
    if (working) {
        block.title = QStringLiteral("Building previews");
        block.detail = QStringLiteral("Making larger previews so you can browse everything without the drive. "
                                      "Runs in the background while you work.");
    } else if (!in.fullWaiting) {
        block.title = QStringLiteral("Previews paused");
        block.detail = QStringLiteral("Everything is browsable now. Press Resume to finish the larger previews.");
    } else if (in.previewsNever) {
        block.title = QStringLiteral("Previews are off in Settings");
        block.detail = QStringLiteral("Press Resume to build them now.");
    } else if (in.onBattery && in.notOnBattery) {
        block.title = QStringLiteral("Previews paused to save battery");
        block.detail = away;
    } else if (in.isHot) {
        block.title = QStringLiteral("Previews paused while the computer is warm");
        block.detail = away;
    } else {
        block.title = QStringLiteral("Previews will continue when you step away");
        block.detail = away;
    }
    // The status counts the items whose previews failed apart from those that qualify; the strip
    // counts them in its total, as every strip does.
    const qint64 left = std::max<qint64>(in.fullStatus.total - in.fullStatus.done, 0);
    const qint64 total = in.fullStatus.total + in.fullStatus.failed;
    block.counts = stripCountsText(in.fullStatus.done, total, in.fullStatus.failed, u"could not be previewed",
                                   working ? timeLeftText(left, in.fullRate) : std::nullopt);
    block.progress = progressValue(in.fullStatus.done, total);
    block.working = working;
    block.workingOn = workingOnText(in.fullInFlight);
    return block;
}

// Names the sources, in sidebar order, with folders the system refused to watch; nothing when none has.
std::optional<QString> watchNote(const ActivityInputs& in)
{
    QStringList names;
    for (const Source& source : in.sources) {
        if (in.unwatchedSources.contains(source.id))
            names.append(source.name);
    }
    if (names.isEmpty())
        return std::nullopt;
    return QStringLiteral("Some folders of %1 are not watched: the system allows no more folder watches. "
                          "Changes in them show after the next scan.")
        .arg(names.join(QStringLiteral(", ")));
}

ActivityBlock activityBlock(const ActivityInputs& in)
{
    // Files found or identified but not yet indexed.
    const qint64 pending = in.status.found + in.status.identified;
    // Only the first matching case returns, so an index upgrade hides any scan, indexing or
    // previews under way.
    if (in.upgrade)
        return UpgradeBlock{
            .title = QStringLiteral("Updating the index…"),
            .counts = stripCountsText(in.upgrade->done, in.upgrade->steps, 0, {}),
            .progress = progressValue(in.upgrade->done, in.upgrade->steps),
        };
    if (in.scanning)
        return ScanBlock{
            .title = QStringLiteral("Finding files on ") + *in.scanning,
            .found = number(in.scanFound) + QStringLiteral(" files found"),
            .note = QStringLiteral("Reading folder names and sizes only. Nothing is opened or copied."),
        };
    if (in.processing)
        return indexingBlock(in, pending);
    // Waiting files outrank previews, so previews show only once nothing is pending.
    if (pending >= 1)
        return WaitingRow{number(pending) + QStringLiteral(" files waiting to be indexed")};
    // With every source offline, paused previews show no block, since nothing could be built.
    const bool someOnline = std::any_of(in.sources.begin(), in.sources.end(),
                                        [&](const Source& source) { return in.online.contains(source.id); });
    // Between runs the block stays only while the user has the previews paused: a run that ended
    // with items left (their readings interrupted, to be read at the next run) paused nothing.
    if (in.fullProcessing || (in.fullPaused && in.fullStatus.total - in.fullStatus.done >= 1 && someOnline))
        return previewBlock(in);
    // No activity: the strip hides all five activity blocks.
    return std::monostate{};
}

} // namespace

ActivityInputs ActivityInputs::of(const Library& library)
{
    const Defaults& defaults = library.defaults();
    // notOnBattery is stored only in combination with onBattery, so it stays false when on mains
    // power whatever the setting says.
    const bool onBattery = library.idle().onBattery();
    return {
        .upgrade = library.indexUpgrade(),
        .relinkNote = library.relinkNote(),
        .importJob = library.importJob(),
        .importResult = library.importResult(),
        .devices = library.devices(),
        .scanning = library.scanning(),
        .scanFound = library.scanFound(),
        .processing = library.processing(),
        .status = library.status(),
        .sources = library.sources(),
        .sourceProgress = library.sourceProgress(),
        .inFlight = library.inFlight(),
        .rate = library.rate(),
        .fullProcessing = library.fullProcessing(),
        .fullWaiting = library.fullWaiting(),
        .fullPaused = library.fullPaused(),
        .fullStatus = library.fullStatus(),
        .online = library.online(),
        .fullInFlight = library.fullInFlight(),
        .fullRate = library.fullRate(),
        .onBattery = onBattery,
        .isHot = library.idle().isHot(),
        .previewsNever = defaults.string(QStringLiteral("fullPreviews")) == QStringLiteral("never"),
        .notOnBattery = onBattery && defaults.boolean(QStringLiteral("notOnBattery")),
        .now = library.clock().now(),
        .unwatchedSources = library.unwatchedSources(),
    };
}

QString stripCountsText(qint64 done, qint64 total, qint64 failed, QStringView failure, std::optional<QString> timeLeft)
{
    // For example (452, 670, 86, "could not be read") gives "452 of 670, 86 could not be read";
    // with failed 0 the failure words are left out.
    QString text = number(done) + QStringLiteral(" of ") + number(total);
    if (failed > 0)
        text += QStringLiteral(", ") + number(failed) + u' ' + failure.toString();
    if (timeLeft)
        text += QStringLiteral(", ") + *timeLeft;
    return text;
}

ProgressValue progressValue(qint64 value, qint64 total)
{
    // A zero or negative total becomes 1, so an empty job draws an empty bar at 0 of 1; a range of
    // 0 to 0 would turn the bar into a busy indicator.
    total = std::max<qint64>(total, 1);
    value = std::clamp<qint64>(value, 0, total);
    constexpr qint64 largest = std::numeric_limits<int>::max();
    if (total <= largest)
        return {int(value), int(total)};
    // Scale both so the total fits; the bar's position stays in proportion.
    const double scale = double(largest) / double(total);
    // For example total 4,294,967,294 and value 2,147,483,647 give a scale of 0.5, so value
    // 1,073,741,824 over maximum 2,147,483,647.
    return {int(std::llround(double(value) * scale)), int(largest)};
}

QString importResultSentence(const ImportResult& result)
{
    QString sentence = result.cancelled ? QStringLiteral("Import stopped. Copied ") : QStringLiteral("Imported ");
    sentence += fileCount(result.count) + QStringLiteral(" to ");
    // An album takes precedence over a folder; only the folder's last path component is named, so
    // "/Pictures/Trip/" reads "Trip".
    if (result.album)
        sentence += *result.album + QStringLiteral(" in ") + QString::fromUtf16(photoLibraryLabel);
    else if (result.folder)
        sentence += QFileInfo(QDir::cleanPath(*result.folder)).fileName();
    if (result.deleted >= 1)
        sentence += QStringLiteral(", deleted ") + number(result.deleted) + QStringLiteral(" from ") + result.device.name;
    if (result.kept >= 1)
        sentence += QStringLiteral(", kept ") + number(result.kept) + QStringLiteral(" on ") + result.device.name
            + QStringLiteral(" that changed during the import or could not be deleted");
    // Said after every import, so that nobody erases a card taking it for empty.
    if (result.leftOnCard.total() > 0)
        sentence += QStringLiteral(". ") + leftOnCardText(result.leftOnCard, result.device.name);
    return sentence;
}

ActivityBlocks activityBlocks(const ActivityInputs& in)
{
    // The notes and the import slot are independent of the activity, so up to four blocks can show
    // at once.
    ActivityBlocks blocks;
    blocks.relinkNote = in.relinkNote;
    blocks.watchNote = watchNote(in);
    // A running job takes the import slot even if a previous result is still set.
    if (in.importJob)
        blocks.importProgress = importProgressBlock(*in.importJob, in.now);
    else if (in.importResult)
        blocks.importResult = importResultRow(*in.importResult, in.devices);
    blocks.activity = activityBlock(in);
    return blocks;
}
