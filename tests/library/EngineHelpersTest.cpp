/*
 * Checks three engine helpers on their own: the remaining-time text built from an amount left and
 * a rate, the order that sources are sorted into, and the list of recent import destinations that
 * the Library keeps in its defaults.
 */
#include "OfflineLibrary.h"

#include "Pellmar/library/engine/SourceOrder.h"
#include "Pellmar/library/engine/TimeLeft.h"

#include <QDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(TimeLeft, SpeaksInMinutesThenHours)
{
    // The results fit seconds = remaining / rate with minutes truncated. For example, 10 / 0.021
    // is about 476 s, so 7 min, and 1,000,000 / 2.0 is 500,000 s, so 138 h 53 min. A rate of 0.02
    // gives no text while 0.021 does; a zero or negative rate, or nothing left, also gives none.
    // Below 90 s the text reads "under 2 minutes".
    const struct {
        qint64 remaining;
        double rate;
        std::optional<QString> text;
    } cases[] = {
        {100, 0.02, std::nullopt},
        {10, 0.021, QStringLiteral("about 7 min left")},
        {100, 0.0, std::nullopt},
        {100, -1.0, std::nullopt},
        {0, 5.0, std::nullopt},
        {-3, 5.0, std::nullopt},
        {89, 1.0, QStringLiteral("under 2 minutes left")},
        {90, 1.0, QStringLiteral("about 1 min left")},
        {119, 1.0, QStringLiteral("about 1 min left")},
        {3599, 1.0, QStringLiteral("about 59 min left")},
        {3600, 1.0, QStringLiteral("about 1 h 0 min left")},
        {5400, 1.0, QStringLiteral("about 1 h 30 min left")},
        {1'000'000, 2.0, QStringLiteral("about 138 h 53 min left")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeLeftText(c.remaining, c.rate), c.text) << c.remaining << " at " << c.rate;
}

// The id doubles as the name; addedAt is the age that the order compares.
Source source(const QString& id, const QString& root, double addedAt, SourceKind kind = SourceKind::folder)
{
    return Source{id, id, root, QString(), QString(), addedAt, kind};
}

// Place first, then age; names never count, and ties keep the index's order.
TEST(SourceOrder, PlaceThenOldestFirst)
{
    // Uses the real home folder, so the paths of the home source and the one inside it depend on
    // the machine running the test.
    const QString home = QDir::homePath();
    QList<Source> sources{
        source("other", "/srv/photos", 1),
        source("newer drive", "/media/alex/AAA", 20),
        source("inside home", home + "/Pictures", 2),
        source("library", "/media/alex/LIB", 30, SourceKind::photos),
        source("older drive", "/run/media/alex/ZZZ", 10),
        source("mount root", "/media", 0),
        source("home", home, 50),
        source("tie b", "/data/b", 5),
        source("tie a", "/data/a", 5),
    };
    sortInSourceOrder(sources);
    QStringList order;
    for (const Source& s : sources)
        order.append(s.id);
    // The expected order puts the home folder itself first, then the photos-kind library, then
    // sources on mounted drives oldest first, then everything else oldest first, with /media
    // itself counted as ordinary. Equal ages keep their input order, so tie b stays ahead of tie
    // a.
    EXPECT_EQ(order, (QStringList{"home", "library", "older drive", "newer drive", "mount root", "other",
                                  "inside home", "tie b", "tie a"}));
}

TEST(RememberedLists, RecentDestinationsNewestFirstAtMostFive)
{
    const QString key = QStringLiteral("recentDestinations");
    const auto folder = [](const char* path) { return ImportTarget::folder(QString::fromLatin1(path)); };
    // Entries are stored as folder|path or album|id|name, and five is the most the list holds.
    const QStringList five{"folder|/a", "folder|/b", "album|A1|Trip", "folder|/d", "folder|/e"};
    const struct {
        QStringList before;
        ImportTarget target;
        QStringList after;
    } cases[] = {
        {{}, folder("/a"), {"folder|/a"}},
        {five, folder("/a"), five},
        {five, ImportTarget::album(PhotosAlbum{"A1", "Trip"}),
         {"album|A1|Trip", "folder|/a", "folder|/b", "folder|/d", "folder|/e"}},
        {five, folder("/f"), {"folder|/f", "folder|/a", "folder|/b", "album|A1|Trip", "folder|/d"}},
        // A folder whose path only starts like a remembered one is another destination.
        {{"folder|/a/b"}, folder("/a"), {"folder|/a", "folder|/a/b"}},
    };
    for (const auto& c : cases) {
        // A fresh library for each case, so that no case's stored list carries over into the next.
        OfflineLibrary offline;
        offline.defaults.set(key, c.before);
        // A target that is already first leaves the list unchanged, one found further down moves
        // to the front, and a new one goes first, dropping the oldest once five are stored.
        offline.library->rememberDestination(c.target);
        EXPECT_EQ(offline.defaults.stringList(key), c.after) << c.target.id().toStdString();
    }
}

} // namespace
