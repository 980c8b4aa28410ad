/*
 * Fixture for quick-indexing tests. It starts a Library with the real quick-index worker on a
 * support folder inside a temporary directory and adds the folder source `S1`. Tests then write
 * files, scan, wait for the worker, and read the rows back. The constructor needs `start()` before
 * `addSource`, because adding a source goes through the running Library. Teardown drops the
 * Library and then waits until no task runs. The row helpers read through the read index and block
 * on each query with `waitFor`.
 */
#pragma once

#include "FakeReadings.h"
#include "tests/media/MediaFixtures.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/library/Library.h"
#include "Pellmar/library/engine/QuickIndexWorker.h"
#include "Pellmar/library/frame/Clock.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/platform/Defaults.h"
#include "Pellmar/platform/VolumeService.h"

#include <QCoroTask>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A file's row as quick indexing leaves it.
struct FileRow {
    FileState state;
    QString error;
    // Empty, not null, when the file has no item, because `row()` maps a NULL `item_id` to ''.
    QString itemID;

    // Defaulted equality compares all three fields, so a test can check a whole row in one
    // `EXPECT_EQ`; `PrintTo` makes gtest print mismatches readably.
    bool operator==(const FileRow&) const = default;
    friend void PrintTo(const FileRow& row, std::ostream* out)
    {
        *out << "state " << rawValue(row.state) << ", error \"" << row.error.toStdString() << "\", item \""
             << row.itemID.toStdString() << '"';
    }
};

// A Library that starts as the program does, on `supportFolder`, with the real quick-index worker,
// once its start-up has finished.
inline std::unique_ptr<Library> startedLibrary(const QString& supportFolder, Defaults& defaults, FakeReadings& fakes)
{
    Library::Services services;
    services.supportDirectory = supportFolder;
    services.defaults = &defaults;
    services.clock = std::make_shared<ManualClock>();
    services.idleReadings = fakes.readings();
    services.volumes = std::make_shared<VolumeService>();
    services.workerBodies.quickIndex = quickIndexWorker;
    auto library = std::make_unique<Library>(std::move(services));
    // A failed wait is only recorded (EXPECT, not ASSERT) because the function must still return
    // the Library it made.
    QSignalSpy started(library.get(), &Library::startupFinished);
    EXPECT_TRUE(started.wait(30000));
    return library;
}

// A Library with the real quick-index worker and a folder source on a temporary folder.
class QuickIndexTest : public ::testing::Test {
protected:
    QuickIndexTest()
    {
        // Order matters: `addSource` uses `library`, which only `start()` sets.
        start();
        addSource(source);
    }

    // Starts the program on its support folder (again, once the Library before has gone).
    void start()
    {
        library = startedLibrary(supportFolder(), defaults, fakes);
    }

    // Ends the Library as the program ends.
    void stopLibrary()
    {
        library.reset();
        // The wait lets background tasks that outlive the Library finish before the test goes on,
        // for example before a restart on the same folder.
        EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::allRunning() == 0; }, 10000));
    }

    QString supportFolder() const { return dir.filePath(QStringLiteral("Quorvin")); }

    ~QuickIndexTest() override
    {
        // Reset here, not by member destruction, so the tasks are waited for while `dir`,
        // `defaults` and `fakes` still exist.
        library.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::allRunning() == 0; }, 10000));
    }

    void addSource(const Source& added)
    {
        QDir().mkpath(added.rootPath);
        // The source is saved in the index first, then the whole updated list is handed to the
        // Library.
        waitFor(library->index().run([added](Index& index) { index.saveSource(added); }));
        QList<Source> sources = library->sources();
        sources.append(added);
        library->setSources(sources);
    }

    QString proxies() const { return library->proxyDirectory(); }

    // Scans the source and waits until the worker has indexed what the scan found.
    void scanAndIndex(const Source& scanned)
    {
        QCoro::waitFor(library->scan(scanned));
        ASSERT_EQ(library->lastError(), std::nullopt);
        waitForWorker();
    }

    void waitForWorker()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !library->processing(); }, 30000));
    }

    std::optional<FileRow> row(const QString& relativePath, const QString& sourceID = QStringLiteral("S1"))
    {
        return waitFor(library->readIndex().run([=](Index& index) -> std::optional<FileRow> {
            // COALESCE turns NULL `error` and `item_id` into '', so a row with neither equals
            // `FileRow{state, {}, {}}`.
            Statement rows(index.database().db(), QStringLiteral("SELECT state, COALESCE(error, ''), COALESCE(item_id, "
                                                                 "'') FROM files WHERE source_id = ? AND rel_path = ?"));
            rows.bind({sourceID, relativePath});
            if (!rows.step())
                return std::nullopt;
            // `.value()` throws if the stored state has no `FileState`.
            return FileRow{fileStateFromRawValue(rows.int64(0)).value(), rows.text(1), rows.text(2)};
        }));
    }

    QString value(const QString& sql, const QString& itemID)
    {
        return waitFor(library->readIndex().run([=](Index& index) {
            Statement rows(index.database().db(), sql);
            rows.bind({itemID});
            // "(none)" tells a missing row apart from an empty text.
            return rows.step() ? rows.text(0) : QStringLiteral("(none)");
        }));
    }
    QString itemColumn(const QString& column, const QString& itemID)
    {
        // The column is spliced into the SQL text, so expressions such as `preview_ext ||
        // poster_ext` also work.
        return value(QStringLiteral("SELECT %1 FROM items WHERE id = ?").arg(column), itemID);
    }
    QString searchText(const QString& itemID)
    {
        return value(QStringLiteral("SELECT text FROM search WHERE item_id = ?"), itemID);
    }

    void write(const QString& relativePath, const QByteArray& bytes, const QString& root = {})
    {
        // Example: `write("a.jpg", bytes)` with no root writes to `<dir>/Pictures/a.jpg`.
        writeBytes((root.isEmpty() ? source.rootPath : root) + QLatin1Char('/') + relativePath, bytes);
    }

    QTemporaryDir dir;
    // Its id `S1` is the default `sourceID` of `row()`.
    Source source{QStringLiteral("S1"), QStringLiteral("Pictures"), dir.filePath(QStringLiteral("Pictures")), QString(),
                  QString(), 1, SourceKind::folder};
    Defaults defaults{dir.filePath(QStringLiteral("Quorvin.conf"))};
    FakeReadings fakes;
    std::unique_ptr<Library> library;
};

// A camera's JPEG of the image: make, model and capture time, and an EXIF thumbnail when asked.
inline QByteArray cameraJpeg(const QImage& image, bool withThumbnail)
{
    ExifFields fields;
    // Fixed make, model and date, so tests can expect exact search texts.
    fields.texts = {{"Exif.Image.Make", "Canon"},
                    {"Exif.Image.Model", "EOS R5"},
                    {"Exif.Photo.DateTimeOriginal", "2021:03:14 12:00:00"}};
    if (withThumbnail)
        fields.thumbnailJpeg = encodedJpeg(image.scaled(160, 120));
    return jpegWithExif(image, fields);
}
