/*
 * Tests the share menu built on ShareServices with a fake desktop that records its calls. With no
 * active window and no anchor it shows nothing; with an anchor rectangle the menu opens under it
 * with Copy then Email, and Copy reaches the desktop. The second test has Email meet a path that
 * is a symbolic link and expects a window-modal alert on the active window.
 */
#include "Pellmar/platform/ShareServices.h"
#include "Pellmar/views/kit/ShareMenu.h"
#include "tests/library/FakeDesktop.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(ShareMenuTest, OpensBelowItsAnchorWithTheDesktopsServicesAndNowhereWithoutAWindow)
{
    const auto desktop = std::make_shared<FakeDesktop>();
    ShareMenu picker(std::make_shared<ShareServices>(desktop, QStringLiteral("/usr/bin/xdg-email"), ShareServices::AttachmentFolder()));
    const QList<SharedFile> files{{QStringLiteral("/photos/a.jpg"), std::nullopt, std::nullopt}};

    // The first check rests on no window being active: with no anchor either, show has nowhere to
    // open and returns null.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_EQ(picker.show(files, std::nullopt), nullptr);

    auto* menu = qobject_cast<QMenu*>(picker.show(files, QRect(40, 50, 100, 20)));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    // The anchor at (40, 50), 20 tall, puts the menu at its bottom edge, 50 + 20 = 70, aligned
    // with its left edge at 40.
    EXPECT_EQ(menu->pos(), QPoint(40, 70));
    QStringList titles;
    for (const QAction* action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles, (QStringList{"Copy", "Email"}));

    menu->actions().first()->trigger();
    // The fake records each call as one string, so the exact text pins what Copy passes to the
    // desktop.
    EXPECT_EQ(desktop->calls, QStringList{"copy files /photos/a.jpg images 0"});
    menu->close();
}

// Email of a file that a link took the place of after it was indexed attaches nothing, and the
// window says why in an alert of its own.
TEST(ShareMenuTest, AnEmailThatAttachesNothingSaysWhyInAnAlertOnTheWindow)
{
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("IMG_7.jpg"));
    // The path is made as a symbolic link to a name that is never written, so no regular file
    // stands at the indexed path.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret")), photo));
    ShareMenu picker(std::make_shared<ShareServices>(std::make_shared<FakeDesktop>(), QStringLiteral("/usr/bin/xdg-email"),
                                                     [&dir] { return std::optional<QString>(dir.path()); }));
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // There is no anchor rectangle this time, yet the menu opens, because a window is now active.
    auto* menu = qobject_cast<QMenu*>(picker.show({{photo, 1200, 1700000000.0}}, std::nullopt));
    ASSERT_NE(menu, nullptr);
    // The last action is Email, following the order checked in the first test.
    menu->actions().last()->trigger();
    menu->close();

    QMessageBox* alert = nullptr;
    // The alert can appear after the trigger returns, so the test polls for up to ten seconds for
    // a visible message box that is a child of the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = window.findChild<QMessageBox*>()) && alert->isVisible(); }, 10000));
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text().toStdString(), "“IMG_7.jpg” is no longer the file that was indexed: it was changed, moved "
                                           "or replaced since. Nothing was attached.");
    alert->close();
}

} // namespace
