/*
 * Tests the settings window over an offline library: four tabs with titles and icons, a window
 * that is as wide as a constant and as tall as the current page, Escape and Ctrl+W hiding it, and
 * the defaults a fresh settings file shows. It also checks placedWithin and centredWithin, the
 * placement rules, against worked rectangles. Controls are looked up by object name, so renaming
 * one breaks its lookup here.
 */
#include "Pellmar/views/settings/SettingsWindow.h"
#include "Pellmar/views/kit/ScreenFit.h"
#include "tests/library/OfflineLibrary.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSet>
#include <QTabBar>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SettingsWindowTest : public ::testing::Test {
protected:
    QString pickerText(const char* name) const
    {
        // An absent picker returns "(missing)", so the comparison fails with a readable value
        // instead of dereferencing null.
        const auto* picker = window.findChild<QComboBox*>(QLatin1String(name));
        return picker ? picker->currentText() : QStringLiteral("(missing)");
    }
    bool toggleOn(const char* name) const
    {
        // An absent toggle counts as off, so a missing checkbox fails the expectation instead of
        // crashing.
        const auto* toggle = window.findChild<QCheckBox*>(QLatin1String(name));
        return toggle && toggle->isChecked();
    }

    OfflineLibrary offline;
    SettingsWindow window{*offline.library, IndexActions{}};
};

TEST_F(SettingsWindowTest, FourTabsInOrderEach460WideAndAsTallAsItsPage)
{
    // The tab titles are read before the window is shown.
    QTabBar& tabs = window.tabBar();
    QStringList titles;
    for (int i = 0; i < tabs.count(); ++i) {
        titles.append(tabs.tabText(i));
        EXPECT_FALSE(tabs.tabIcon(i).isNull()) << i;
    }
    EXPECT_EQ(titles, (QStringList{"General", "Sidebar", "Previews", "Index"}));

    window.show();
    // The window is its page's height and a constant for the tab bar and frame.
    QList<int> heights;
    QSet<int> frames;
    for (int i = 0; i < tabs.count(); ++i) {
        tabs.setCurrentIndex(i);
        EXPECT_EQ(window.width(), SettingsWindow::tabWidth) << i;
        heights.append(window.height());
        // Window height less the page's size hint is what the frame and tab bar take; one distinct
        // value across all pages shows that the window follows each page.
        frames.insert(window.height() - window.pages().currentWidget()->sizeHint().height());
    }
    EXPECT_EQ(frames.size(), 1);
    // All heights must differ, so no two pages share a size; a window fixed at the tallest page
    // would fail here.
    EXPECT_EQ(QSet<int>(heights.begin(), heights.end()).size(), heights.size());
}

TEST_F(SettingsWindowTest, EscapeAndCtrlWClose)
{
    // One window serves both key combinations: the first hides it, so the loop shows and activates
    // it again.
    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QWidget* focused = QApplication::focusWidget();
        // Keys go to the focused child when there is one, so the shortcut has to work from
        // wherever focus lands.
        QTest::keyClick(focused ? focused : &window, keys.key(), keys.keyboardModifiers());
        EXPECT_FALSE(window.isVisible()) << QKeySequence(keys).toString().toStdString();
    }
}

TEST_F(SettingsWindowTest, AFreshSettingsFileShowsTheRegisteredDefaults)
{
    EXPECT_EQ(pickerText("openInQuorvin"), "In Quorvin");
    EXPECT_TRUE(toggleOn("confirmTrash"));
    EXPECT_EQ(pickerText("fullPreviews"), "When idle");
    EXPECT_TRUE(toggleOn("notOnBattery"));
    EXPECT_EQ(pickerText("proxySize"), "2048 px");
    EXPECT_EQ(pickerText("videoProxy"), "720p");
}

// A window goes where it lies within the screen's available area, moved as little as it can be;
// one too large keeps its top left corner, and with it its title bar, on the screen.
TEST(ScreenFit, AWindowIsMovedWithinTheAvailableAreaAsLittleAsItCanBe)
{
    const QRect screen(0, 0, 1600, 1000);
    const QRect belowPanel(0, 32, 1600, 968);
    // Each case traces the clamp: at the right edge 1500 + 460 exceeds 1600, so x becomes 1600 −
    // 460 = 1140; on the second screen x rises to its left edge 1600, and 900 + 700 exceeds 1024,
    // so y becomes 1024 − 700 = 324.
    const struct {
        const char* what;
        QRect frame, available;
        QPoint placed;
    } cases[] = {
        {"within", {100, 100, 460, 700}, screen, {100, 100}},
        {"19 pixels below the bottom", {300, 319, 460, 700}, screen, {300, 300}},
        {"past the right edge", {1500, 50, 460, 700}, screen, {1140, 50}},
        {"above and left of it", {-30, -10, 460, 700}, screen, {0, 0}},
        {"under a panel", {10, 10, 460, 700}, belowPanel, {10, 32}},
        {"taller than the area", {100, 200, 460, 1200}, screen, {100, 0}},
        {"on a second screen", {1500, 900, 460, 700}, {1600, 0, 1280, 1024}, {1600, 324}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placedWithin(c.frame, c.available), c.placed) << c.what;
    // Centring gives (1600 − 460) / 2 = 570 and (1000 − 700) / 2 = 150; a window taller than the
    // area keeps its top at the area's top, 32.
    EXPECT_EQ(centredWithin({460, 700}, screen), QPoint(570, 150));
    EXPECT_EQ(centredWithin({460, 1200}, belowPanel), QPoint(570, 32));
}

} // namespace
