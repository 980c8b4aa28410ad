// Small previews that earlier versions kept as a camera wrote them are drawn by a reader until they
// are written again, and the program decodes none of its own pictures that declares more pixels
// than it ever writes: a 700-byte progressive JPEG declaring 14,000 x 14,000, decoded in the
// program, took more than a gigabyte.

#include "Pellmar/library/frame/TaskPools.h"
#include "Pellmar/media/OwnPictures.h"
#include "Pellmar/views/grid/GridView.h"
#include "Pellmar/views/grid/LibraryGridActions.h"
#include "Pellmar/views/grid/TilePictures.h"
#include "tests/library/OfflineLibrary.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

QByteArray jpeg(const QImage& image, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// A progressive JPEG of a few pixels whose frame header declares `side` x `side`: its scans are
// those of the small picture.
QByteArray progressiveDeclaring(quint16 side)
{
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes = jpeg(picture, true);
    // Progressive frame header: marker, length (2), precision (1), height (2), width (2).
    const qsizetype frame = bytes.indexOf("\xff\xc2");
    EXPECT_GT(frame, 0);
    const char sides[] = {char(side >> 8), char(side), char(side >> 8), char(side)};
    return bytes.replace(frame + 5, 4, QByteArray(sides, 4));
}

Item photo(const QString& id)
{
    Item item;
    item.id = id;
    item.kind = MediaKind::photo;
    item.filename = id + QStringLiteral(".jpg");
    item.previewExtension = QStringLiteral("jpg");
    return item;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

qint64 peakMegabytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

TEST(OldSmallPreviews, AreDrawnByReadersAndNoPictureDeclaringMoreThanTheProgramWritesIsDecodedInIt)
{
    OfflineLibrary offline;
    Library& library = *offline.library;
    const QString proxies = library.proxyDirectory();
    QImage camera(160, 120, QImage::Format_RGB32);
    camera.fill(Qt::red);
    write(proxies + QStringLiteral("/CAMERA.preview.jpg"), jpeg(camera, false));
    write(proxies + QStringLiteral("/BOMB.preview.jpg"), progressiveDeclaring(14000));
    library.setItems({photo(QStringLiteral("CAMERA")), photo(QStringLiteral("BOMB"))});

    TaskPools pools;
    LibraryGridActions actions(library);
    GridView grid(library, actions, pools);
    grid.resize(520, 400);
    grid.show();
    const TilePictures& pictures = grid.pictures();
    // The reader may draw what it makes of the bomb, or nothing: the program stays small either way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures.decodedCount() == 2; }, 60000));
    EXPECT_TRUE(pictures.hasPicture(QStringLiteral("CAMERA"), proxies + QStringLiteral("/CAMERA.preview.jpg")));
    EXPECT_LT(peakMegabytes(), 400);

    // Once every small preview is renewed the program decodes them itself, none that declares more
    // than it writes.
    forgetKeptPreviews(proxies);
    write(proxies + QStringLiteral("/RENEWED.preview.jpg"), progressiveDeclaring(14000));
    library.setItems({photo(QStringLiteral("CAMERA")), photo(QStringLiteral("BOMB")), photo(QStringLiteral("RENEWED"))});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures.decodedCount() == 3; }, 60000));
    EXPECT_FALSE(pictures.hasPicture(QStringLiteral("RENEWED"), proxies + QStringLiteral("/RENEWED.preview.jpg")));
    EXPECT_LT(peakMegabytes(), 400);
}
