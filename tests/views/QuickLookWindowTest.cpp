#include "Pellmar/views/grid/QuickLookWindow.h"
#include "tests/library/ItemLibraryFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

class QuickLookWindowTest : public CopiesFixture {
protected:
    static void writePicture(const QString& path, Qt::GlobalColor color, const char* format)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path, format));
    }

    // The strongest channel in the middle of the page's picture, once it is decoded; none when it
    // has no picture.
    std::optional<QString> shownColor(int deadlineMs = 5000)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.size() > 0; }, deadlineMs));
        loaded.clear();
        if (window.picture().isNull())
            return std::nullopt;
        const QColor c = window.picture().pixelColor(window.picture().width() / 2, window.picture().height() / 2);
        if (c.red() > c.green() && c.red() > c.blue())
            return QStringLiteral("red");
        return c.green() > c.blue() ? QStringLiteral("green") : QStringLiteral("blue");
    }

    QuickLookWindow window{*library, library->pools()};
    QSignalSpy loaded{&window, &QuickLookWindow::pageLoaded};
};

// Each file shows the largest of its pictures that decodes: the larger preview before the small
// one, else the file itself, else its name. Arrows page without wrapping; Escape and Space close.
TEST_F(QuickLookWindowTest, ShowsTheLargestPictureOfEachFileAndPagesWithTheArrows)
{
    const Item document = addItemWithCopies({.id = "A", .kind = MediaKind::document, .filename = "A.pdf",
                                             .previewExt = "jpg", .proxyExt = "png"}, {"ON"});
    writePicture(library->proxyDirectory() + "/A.png", Qt::red, "PNG");
    writePicture(library->proxyDirectory() + "/A.preview.jpg", Qt::green, "JPG");
    // No preview file exists: the file itself is shown.
    const Item photo = addItemWithCopies({.id = "B", .previewExt = "jpg"}, {"ON"});
    writePicture(root + "/B.file", Qt::blue, "PNG");
    // Nothing decodes.
    const Item other = addItemWithCopies({.id = "C", .kind = MediaKind::document, .filename = "C.txt"}, {"ON"});

    library->quickLook({document, photo, other});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("A.file (1 of 3)"));
    EXPECT_EQ(shownColor(), QStringLiteral("red"));

    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(window.page(), 1);
    EXPECT_EQ(shownColor(), QStringLiteral("blue"));
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(shownColor(), std::nullopt);
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(window.page(), 2);
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(window.page(), 1);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("B.file (2 of 3)"));

    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    library->quickLook({photo});
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("B.file"));
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(window.isVisible());
}

// Originals the program did not write are decoded by reader processes only: files that declare
// gigapixels leave this process as small as it was, and the window shows their names; a reader that
// crashes on a healthy picture takes the picture with it, not the window.
TEST_F(QuickLookWindowTest, OriginalsAreDecodedByReadersOnly)
{
    qputenv("QUORVIN_READER_FAULTS", "crash=CRASH.file");
    const Item crashing = addItemWithCopies({.id = "CRASH"}, {"ON"});
    writePicture(root + "/CRASH.file", Qt::blue, "PNG");
    QList<Item> items{crashing};
    const QDir hostile(QStringLiteral(QUORVIN_FIXTURES "/hostile"));
    for (const QString& name : hostile.entryList({"*.png", "*.jpg", "*.exr"}, QDir::Files)) {
        for (const MediaKind kind : {MediaKind::photo, MediaKind::video, MediaKind::document}) {
            const QString id = QStringLiteral("H%1").arg(items.size());
            items.append(addItemWithCopies({.id = id, .kind = kind, .filename = name}, {"ON"}));
            QFile::remove(root + u'/' + id + ".file");
            ASSERT_TRUE(QFile::copy(hostile.filePath(name), root + u'/' + id + ".file"));
        }
    }
    ASSERT_GT(items.size(), 1);

    library->quickLook(items);
    for (qsizetype page = 0; page < items.size(); ++page) {
        window.showPage(page);
        // A reader may take its whole time limit over a hostile file on a busy machine.
        EXPECT_EQ(shownColor(120000), std::nullopt) << items[page].filename.toStdString();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "kilobytes at most in this process";
}

} // namespace
