/*
 * Checks the fullscreen viewer that the root view shows while the Library is in fullscreen with a
 * selection. Rules with no widget behind them are checked directly on static helpers: stepping
 * through items, fitting the picture inside margins, and placing a video's poster. The fixture
 * shows and activates a RootView over an offline Library, and open() selects an item, turns
 * fullscreen on and drains the event queue, so the viewer has caught up before any check. Video
 * cases copy a fixture clip into the proxy directory and skip or fail depending on whether a media
 * backend reads it.
 */
#include "Pellmar/views/details/ProxyPlayer.h"
#include "Pellmar/views/frame/FullscreenView.h"
#include "Pellmar/views/frame/RootView.h"
#include "Pellmar/views/grid/Thumbnail.h"
#include "Pellmar/views/kit/Formatters.h"
#include "tests/library/OfflineLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QMediaPlayer>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Builds a bare item whose filename is its id plus ".jpg"; width, height and the file extensions
// stay at their defaults, which the cases below read as unknown or absent.
Item item(const QString& id, MediaKind kind = MediaKind::photo)
{
    Item item;
    item.id = id;
    item.kind = kind;
    item.filename = id + QStringLiteral(".jpg");
    return item;
}

// Sets the three extensions that decide which file the viewer shows; an empty string means no such
// file, as the case table below uses them.
Item withFiles(Item item, const char* preview, const char* proxy, const char* poster)
{
    item.previewExtension = QString::fromLatin1(preview);
    item.proxyExtension = QString::fromLatin1(proxy);
    item.posterExtension = QString::fromLatin1(poster);
    return item;
}

// A shown, active root view; the viewer opens by putting the Library in fullscreen.
class FullscreenViewTest : public ::testing::Test {
protected:
    // The window must be active before keys are sent, so the focus checks below mean something;
    // ASSERT stops the case if it never becomes active.
    void SetUp() override
    {
        root.show();
        root.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    }

    // Selection first, then fullscreen, then processEvents: the viewer follows the Library's
    // change notices, so a check made before the queue is drained would still see the previous
    // state.
    void open(const Item& shown)
    {
        library.setSelection(shown);
        library.setFullscreen(true);
        QCoreApplication::processEvents();
    }
    FullscreenView& viewer() const { return root.viewer(); }

    OfflineLibrary offline;
    Library& library = *offline.library;
    RootView root{library};
};

} // namespace

// step returns the neighbour in list order or nothing; at either end, and for an id absent from
// the list, it returns an empty value instead of wrapping or clamping.
TEST(FullscreenRules, StepsWithinTheItemsWithoutWrapping)
{
    const QList<Item> items{item("A"), item("B"), item("C")};
    EXPECT_EQ(FullscreenView::step(items, "B", 1), items[2]);
    EXPECT_EQ(FullscreenView::step(items, "B", -1), items[0]);
    EXPECT_FALSE(FullscreenView::step(items, "C", 1));
    EXPECT_FALSE(FullscreenView::step(items, "A", -1));
    EXPECT_FALSE(FullscreenView::step(items, "GONE", 1));
}

TEST(FullscreenRules, ThePictureKeepsTheItemsShapeInsideTheMargins)
{
    Item wide = item("W");
    wide.width = 4000;
    wide.height = 1000;
    Item unknown = item("U");
    unknown.width = 0;
    unknown.height = 3000;
    const QSize window(1248, 812);   // 1200 × 700 inside the margins
    // The 4:1 item fills the 1200 width, so its height is 300, centred vertically: 56 + (700 −
    // 300) / 2 = 256.
    EXPECT_EQ(FullscreenView::pictureRect(window, wide), QRect(24, 256, 1200, 300));
    // A zero width leaves the shape unknown; the expected 933 × 700 is 700 × 4 / 3 rounded down, a
    // 4:3 box fitted to the height and centred in the inner rect.
    EXPECT_EQ(FullscreenView::pictureRect(window, unknown).size(), QSize(933, 700));
    EXPECT_EQ(FullscreenView::pictureRect(window, unknown).center(), QRect(24, 56, 1200, 700).center());
}

TEST(FullscreenRules, ThePosterTakesThePlaceOfTheVideoPicture)
{
    const QSize screen(1000, 600);
    // Landscape: a width of 1000 gives a height of 1000 × 1080 / 1920 = 562.5, kept as 562, and y
    // = (600 − 562) / 2 = 19.
    EXPECT_EQ(ProxyPlayer::posterRect(screen, QSize(1920, 1080)), QRect(0, 19, 1000, 562));
    // Portrait: a height of 600 gives a width of 600 × 1080 / 1920 = 337.5, kept as 337, and x =
    // (1000 − 337) / 2 = 331.
    EXPECT_EQ(ProxyPlayer::posterRect(screen, QSize(1080, 1920)), QRect(331, 0, 337, 600));
    EXPECT_EQ(ProxyPlayer::posterRect(screen, QSize(0, 1080)), QRect(QPoint(0, 0), screen));   // not known yet
}

// The cases trace the choice order: for a video the proxy, else its poster (a proxy extension of
// "none" counts as no proxy), else nothing; for a still, the proxy before the preview. Proxies are
// named id.ext, posters id.poster.ext and previews id.preview.ext in the proxy directory.
TEST_F(FullscreenViewTest, ShowsAVideosProxyElseTheStillPictureElseNothing)
{
    using Kind = FullscreenView::Media::Kind;
    const QString proxies = library.proxyDirectory() + u'/';
    const struct {
        Item item;
        Kind kind;
        QString path;
    } cases[] = {
        {withFiles(item("V1", MediaKind::video), "", "mp4", "jpg"), Kind::video, proxies + "V1.mp4"},
        {withFiles(item("V2", MediaKind::video), "", "none", "jpg"), Kind::image, proxies + "V2.poster.jpg"},
        {withFiles(item("V3", MediaKind::video), "", "", ""), Kind::none, ""},
        {withFiles(item("P1"), "jpg", "heic", ""), Kind::image, proxies + "P1.heic"},
        {withFiles(item("P2"), "jpg", "", ""), Kind::image, proxies + "P2.preview.jpg"},
        {withFiles(item("D1", MediaKind::document), "png", "png", ""), Kind::image, proxies + "D1.png"},
        {withFiles(item("A1", MediaKind::audio), "", "", ""), Kind::none, ""},
    };
    for (const auto& c : cases) {
        open(c.item);
        EXPECT_EQ(viewer().shownMedia(), (FullscreenView::Media{c.kind, c.path})) << c.item.id.toStdString();
        // The viewer's label is visible exactly when there is nothing to show, so it serves as the
        // notice for missing media.
        EXPECT_EQ(viewer().findChild<QLabel*>()->isVisibleTo(&viewer()), c.kind == Kind::none) << c.item.id.toStdString();
    }
}

// Fullscreen alone is not enough: with no selection neither the viewer nor the toolbar is visible,
// and the viewer appears and takes focus once an item is opened.
TEST_F(FullscreenViewTest, FullscreenWithoutASelectionShowsNoViewer)
{
    library.setFullscreen(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(viewer().isVisible());
    EXPECT_FALSE(root.toolbar().isVisible());

    open(item("A"));
    EXPECT_TRUE(viewer().isVisible());
    EXPECT_TRUE(viewer().hasFocus());
}

TEST_F(FullscreenViewTest, ArrowsStepThroughTheGridAndEscapeCloses)
{
    library.setItems({item("A"), item("B")});
    open(library.items()[0]);

    QTest::keyClick(&viewer(), Qt::Key_Left);   // the first item: nothing before it
    EXPECT_EQ(library.selection(), library.items()[0]);
    // Right from A moves the Library's selection to B and the viewer's item follows it, while
    // fullscreen stays on.
    QTest::keyClick(&viewer(), Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_EQ(library.selection(), library.items()[1]);
    EXPECT_EQ(viewer().item(), library.items()[1]);
    EXPECT_TRUE(library.fullscreen());

    // The grid was searched again without the shown item: the arrows do nothing.
    library.setItems({item("C")});
    // B is no longer among the items, so step finds no neighbour and the selection stays on B.
    QTest::keyClick(&viewer(), Qt::Key_Left);
    EXPECT_EQ(library.selection()->id, "B");

    // Escape leaves fullscreen, hides the viewer and hands the focus field back to the grid.
    QTest::keyClick(&viewer(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(library.fullscreen());
    EXPECT_FALSE(viewer().isVisible());
    EXPECT_EQ(root.focusField(), RootView::Field::grid);
}

// The proxy plays in the viewer over its poster; Space plays and pauses while the arrows and Escape
// keep their meaning, and the player pauses when the viewer goes.
TEST_F(FullscreenViewTest, AVideoPlaysWithTheViewersKeys)
{
    Item video = withFiles(item("V", MediaKind::video), "", "mp4", "jpg");
    ASSERT_TRUE(QDir().mkpath(library.proxyDirectory()));
    // The clip is copied under the name the proxy rule expects for id V with extension mp4.
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVIN_FIXTURES "/media/counter.mp4"), library.proxyDirectory() + "/V.mp4"));
    library.setItems({video, withFiles(item("P"), "jpg", "", "")});
    open(video);

    ProxyPlayer* player = viewer().player();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->isVisible());
    EXPECT_FALSE(viewer().picture().isVisible());
    // Before playing, the poster covers the player; its path follows the id.poster.ext naming.
    EXPECT_TRUE(player->showsPoster());
    EXPECT_EQ(player->poster().path(), library.proxyDirectory() + "/V.poster.jpg");
    EXPECT_TRUE(viewer().hasFocus());

    QTest::keyClick(&viewer(), Qt::Key_Space);
    // Without a usable media backend the first Space leaves an error on the player; the case is
    // skipped then rather than failed.
    if (player->player()->error() != QMediaPlayer::NoError)
        GTEST_SKIP() << "no media backend plays here: " << player->player()->errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->player()->playbackState() == QMediaPlayer::PlayingState; }, 5000));
    EXPECT_FALSE(player->showsPoster());
    QTest::keyClick(&viewer(), Qt::Key_Space);
    EXPECT_EQ(player->player()->playbackState(), QMediaPlayer::PausedState);

    // Playing again and then stepping right to the photo must hide the player and leave it not
    // playing, with the still picture shown instead.
    QTest::keyClick(&viewer(), Qt::Key_Space);
    QTest::keyClick(&viewer(), Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_EQ(library.selection()->id, "P");
    EXPECT_FALSE(player->isVisible());
    EXPECT_NE(player->player()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(viewer().picture().isVisible());

    // Stepping back to the video shows the player again; Escape while it plays must stop playback
    // as the viewer goes.
    QTest::keyClick(&viewer(), Qt::Key_Left);
    QCoreApplication::processEvents();
    EXPECT_TRUE(player->isVisible());
    QTest::keyClick(&viewer(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->player()->playbackState() == QMediaPlayer::PlayingState; }, 5000));
    QTest::keyClick(&viewer(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(library.fullscreen());
    EXPECT_NE(player->player()->playbackState(), QMediaPlayer::PlayingState);
}

// On black, the play symbol is light and the poster stands where the picture will play; a click
// on the seek bar goes to that point of the clip.
TEST_F(FullscreenViewTest, ThePlayersControlsShowOnBlackAndAClickSeeks)
{
    Item video = withFiles(item("V", MediaKind::video), "", "mp4", "jpg");
    video.width = 1920;
    video.height = 1080;
    ASSERT_TRUE(QDir().mkpath(library.proxyDirectory()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVIN_FIXTURES "/media/counter.mp4"), library.proxyDirectory() + "/V.mp4"));
    library.setItems({video});
    open(video);
    ProxyPlayer* player = viewer().player();
    ASSERT_NE(player, nullptr);

    // The icon is rendered at 16 px and only its mostly opaque pixels are measured; a grey level
    // above 200 keeps the symbol light against the black viewer.
    const QImage symbol = player->playButton().icon().pixmap(16).toImage();
    int lightest = 0;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x)
            if (qAlpha(symbol.pixel(x, y)) > 128)
                lightest = std::max(lightest, qGray(symbol.pixel(x, y)));
    EXPECT_GT(lightest, 200);

    const QWidget* screen = player->poster().parentWidget();
    // The poster's geometry must match posterRect for the item's 1920 × 1080 within its parent, so
    // its height is within one pixel of 9/16 of its width.
    EXPECT_EQ(player->poster().geometry(), ProxyPlayer::posterRect(screen->size(), QSize(1920, 1080)));
    EXPECT_NEAR(player->poster().width() * 9.0 / 16.0, player->poster().height(), 1.0);

    QSlider& bar = player->seekBar();
    // The media backend the set-up installs reads this clip: one it cannot read is a fault.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.maximum() > 0 || player->player()->error() != QMediaPlayer::NoError; }, 5000)
                && player->player()->error() == QMediaPlayer::NoError)
        << "the media backend did not read the clip: " << player->player()->errorString().toStdString();
    // A click at three quarters of the bar's width should bring the slider and then the player's
    // position near three quarters of the maximum, within 5% and 10% of the maximum.
    const QPoint threeQuarters(bar.width() * 3 / 4, bar.height() / 2);
    QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, threeQuarters);
    const qint64 wanted = bar.maximum() * 3 / 4;
    EXPECT_NEAR(bar.value(), wanted, bar.maximum() / 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(player->player()->position() - wanted) < bar.maximum() / 10; }, 5000))
        << player->player()->position() << " of " << bar.maximum();
    EXPECT_TRUE(player->showsPoster());   // seeking does not start playing
}

// The toolbar button with the object name "close" leaves fullscreen at once, with no event drain
// before the check.
TEST_F(FullscreenViewTest, TheCloseButtonLeavesFullscreen)
{
    open(item("A"));
    viewer().findChild<QToolButton*>(QStringLiteral("close"))->click();
    EXPECT_FALSE(library.fullscreen());
}

TEST(LongDateTimeText, LongDateWithoutWeekdayAndShortTime)
{
    const double noon = 1'796'947'200;   // December 10, 2026, 12:00 UTC
    // The expected text is built from the local time and the default locale, so the check holds in
    // any time zone; only the leading month and day are fixed.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(qint64(noon));
    const QString expected = QLocale().toString(local.date(), QStringLiteral("MMMM d, yyyy")) + " at "
                             + QLocale().toString(local.time(), QLocale::ShortFormat);
    EXPECT_EQ(longDateTimeText(noon), expected);
    EXPECT_TRUE(expected.startsWith("December 1"));
    // A NaN timestamp gives an empty string.
    EXPECT_EQ(longDateTimeText(std::nan("")), QString());
}
