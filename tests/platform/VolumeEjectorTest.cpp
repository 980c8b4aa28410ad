/*
 * Checks that ejecting a mount point goes through UDisks2 over a private D-Bus peer connection,
 * and falls back to an umount program when UDisks2 is absent or does not know the mount.
 * FakeUDisks answers GetManagedObjects from a prepared object map and records every other call it
 * receives. FakeSystemBus serves that fake on a QDBusServer and hands out the client connection
 * the ejector uses. umountScript writes a shell script in umount's place, which leaves a file
 * behind when it runs. ejected starts one eject and waits on the event loop for its single result:
 * nullopt for success, otherwise the reason as text.
 */
#include "Pellmar/platform/VolumeEjector.h"
#include "tests/support/ProgramStart.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServer>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using InterfaceProperties = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceProperties>;

// The fake is registered at this path with SubPath, so messages to every object path below it
// reach the same virtual object.
const QString root = QStringLiteral("/org/freedesktop/UDisks2");
const QString sdb1 = root + QStringLiteral("/block_devices/sdb1");
const QString sdb2 = root + QStringLiteral("/block_devices/sdb2");
const QString reader = root + QStringLiteral("/drives/Card_Reader");

// A partition of the card reader's drive, mounted where `mountPoint` says (nowhere when empty).
InterfaceProperties partition(const QString& mountPoint)
{
    // Each mount point is sent as a byte string ending in NUL. An empty list is how an unmounted
    // partition looks to the ejector.
    QByteArrayList points;
    if (!mountPoint.isEmpty())
        points.append(QFile::encodeName(mountPoint) + '\0');
    // The Block interface's Drive property ties the partition to the reader's drive path. That
    // link is how sibling partitions of one drive are found.
    return {{QStringLiteral("org.freedesktop.UDisks2.Block"),
             {{QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(reader))}}},
            {QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
             {{QStringLiteral("MountPoints"), QVariant::fromValue(points)}}}};
}

// The UDisks2 objects of a machine with one card reader, answering every call it records.
class FakeUDisks final : public QDBusVirtualObject {
public:
    // Introspection is left empty: dispatch goes through handleMessage alone.
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // The object query is answered without being recorded, so calls holds only actions such as
        // Unmount and PowerOff.
        if (message.member() == QLatin1String("GetManagedObjects")) {
            connection.send(message.createReply(QVariant::fromValue(objects)));
            return true;
        }
        // Each call is recorded as "member path", for example "Unmount " followed by sdb1's object
        // path. The test cases compare against this form.
        calls.append(message.member() + u' ' + message.path());
        // When a refusal is set, Unmount fails with DeviceBusy carrying that text as the error
        // message, and the test expects that text back as the reason. Every other call gets an
        // empty success reply.
        if (message.member() == QLatin1String("Unmount") && unmountRefusal)
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                                                     *unmountRefusal));
        else
            connection.send(message.createReply());
        // Every message is claimed as handled, so the client never waits on an unanswered call.
        return true;
    }

    ManagedObjects objects;
    QStringList calls;
    // Left empty, Unmount succeeds.
    std::optional<QString> unmountRefusal;
};

// A private bus to a fake system that serves UDisks2 when asked to.
class FakeSystemBus {
public:
    explicit FakeSystemBus(FakeUDisks* udisks)
    {
        // These registrations let QVariant::fromValue(objects) be marshalled as nested D-Bus maps.
        // They are done before the connection that carries the reply exists.
        qDBusRegisterMetaType<QByteArrayList>();
        qDBusRegisterMetaType<InterfaceProperties>();
        qDBusRegisterMetaType<ManagedObjects>();
        // newConnection fires on the server side. With a null fake, no object is registered, so
        // calls to the UDisks2 paths find no handler.
        QObject::connect(&server_, &QDBusServer::newConnection, [udisks, this](QDBusConnection connection) {
            if (udisks)
                connection.registerVirtualObject(root, udisks, QDBusConnection::SubPath);
            served_ = true;
        });
        // Connecting under a per-instance name keeps each test's connection apart from any earlier
        // one.
        client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToPeer(server_.address(), name_));
        // Waits up to 5 seconds until the server has seen the client, so the fake is in place
        // before the test's first call.
        EXPECT_TRUE(QTest::qWaitFor([this] { return served_; }, 5000));
    }
    // The named connection is released on destruction, so nothing of it outlives the test case
    // that made it.
    ~FakeSystemBus() { QDBusConnection::disconnectFromPeer(name_); }

    const QDBusConnection& bus() const { return *client_; }

private:
    // Each bus is a connection of its own name: a name in use would give back the earlier connection.
    inline static int made = 0;
    // ++made yields fake-system-1, fake-system-2, and so on, one name per bus built in the
    // process.
    const QString name_ = QStringLiteral("fake-system-%1").arg(++made);
    QTemporaryDir dir_;
    // Members are initialised in declaration order: dir_ comes first, so its path exists when the
    // server starts listening in it.
    QDBusServer server_{QStringLiteral("unix:dir=") + dir_.path()};
    bool served_ = false;
    std::unique_ptr<QDBusConnection> client_;
};

// An umount stand-in that writes its argument to a file, then says `message` on standard error and
// ends with `status`.
QString umountScript(const QTemporaryDir& dir, int status, const QString& message = {})
{
    // The script is written into the caller's temporary directory, so a second call with the same
    // directory replaces the first script.
    const QString path = dir.filePath(QStringLiteral("umount"));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // The script writes its first argument to "unmounted", its message to standard error, and
    // exits with status.
    script.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\necho '%2' >&2\nexit %3\n")
                     .arg(dir.filePath(QStringLiteral("unmounted")), message)
                     .arg(status)
                     .toUtf8());
    // Owner execute permission is needed for the script to be started as a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

std::optional<QString> ejected(VolumeEjector& ejector, const QString& mountPoint)
{
    QFuture<std::optional<QString>> future = ejector.eject(mountPoint);
    // A finished future right after eject would mean the result did not pass through the event
    // loop.
    EXPECT_FALSE(future.isFinished());   // the answer always comes from the event loop
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
    // A future with no result yields "no result", which matches neither nullopt nor any expected
    // reason, so the check fails.
    return future.resultCount() == 1 ? future.result() : QStringLiteral("no result");
}

TEST(VolumeEjector, UnmountsThroughUDisksThenPowersTheDriveOffWhenNothingElseOfItIsMounted)
{
    const QString card = QStringLiteral("/media/u/EOS DIGITAL");
    struct Case {
        const char* what;
        bool canPowerOff;
        QString otherPartition;   // where the drive's second partition is mounted
        std::optional<QString> refusal;
        QStringList calls;
        std::optional<QString> failure;
    };
    // Only the first case may power off. The second has a drive that cannot power off, the third
    // keeps sdb2 mounted elsewhere, and the fourth is refused on unmount, so PowerOff never
    // follows.
    const Case cases[] = {
        {"a card in a reader that can power off", true, {}, std::nullopt,
         {"Unmount " + sdb1, "PowerOff " + reader}, std::nullopt},
        {"a drive that cannot power off", false, {}, std::nullopt, {"Unmount " + sdb1}, std::nullopt},
        {"a drive with a second partition still mounted", true, QStringLiteral("/media/u/OTHER"), std::nullopt,
         {"Unmount " + sdb1}, std::nullopt},
        {"a busy card", true, {}, QStringLiteral("Error unmounting /dev/sdb1: target is busy"),
         {"Unmount " + sdb1}, QStringLiteral("Error unmounting /dev/sdb1: target is busy")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake and bus per case keeps recorded calls from carrying over between cases.
        FakeUDisks udisks;
        udisks.objects = {
            {QDBusObjectPath(sdb1), partition(card)},
            {QDBusObjectPath(sdb2), partition(c.otherPartition)},
            {QDBusObjectPath(reader),
             {{QStringLiteral("org.freedesktop.UDisks2.Drive"), {{QStringLiteral("CanPowerOff"), c.canPowerOff}}}}},
        };
        udisks.unmountRefusal = c.refusal;
        FakeSystemBus system(&udisks);
        QTemporaryDir dir;
        // The umount script would succeed, so the check after the eject shows that UDisks2 alone
        // did the work.
        UDisksEjector ejector(system.bus(), umountScript(dir, 0));
        EXPECT_EQ(ejected(ejector, card), c.failure);
        EXPECT_EQ(udisks.calls, c.calls);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("unmounted"))));
    }
}

TEST(VolumeEjector, WithoutUDisksOrForAMountItDoesNotKnowUmountIsRunAndItsComplaintIsTheReason)
{
    // This part starts umount through QProcess, which cannot run under ThreadSanitizer.
    SKIP_PROGRAM_START_UNDER_THREAD_SANITIZER();
    QTemporaryDir dir;
    const QString unmounted = dir.filePath(QStringLiteral("unmounted"));
    const QString stick = QStringLiteral("/mnt/stick");

    // The fake knows only /media/u/CARD, so the stick's mount point has no UDisks2 object.
    FakeUDisks udisks;   // knows only a card elsewhere
    udisks.objects = {{QDBusObjectPath(sdb1), partition(QStringLiteral("/media/u/CARD"))}};
    FakeSystemBus withUDisks(&udisks);
    UDisksEjector unknownMount(withUDisks.bus(), umountScript(dir, 0));
    EXPECT_EQ(ejected(unknownMount, stick), std::nullopt);
    // No UDisks2 action was taken for the unknown mount; only the object query went out, and the
    // fake does not record it.
    EXPECT_TRUE(udisks.calls.isEmpty());
    QFile written(unmounted);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The script received the mount point as its argument; the newline comes from echo.
    EXPECT_EQ(written.readAll(), "/mnt/stick\n");

    FakeSystemBus withoutUDisks(nullptr);
    UDisksEjector noService(withoutUDisks.bus(), umountScript(dir, 32, QStringLiteral("umount: /mnt/stick: target is busy.")));
    // The reason is the script's standard error text without the trailing newline that echo adds.
    EXPECT_EQ(ejected(noService, stick), QStringLiteral("umount: /mnt/stick: target is busy."));

    // A connection that never connected and a missing umount program leave no way to eject. The
    // result is still a failure with a non-empty reason, whatever its wording.
    UDisksEjector noBus(QDBusConnection(QStringLiteral("never connected")), dir.filePath(QStringLiteral("missing")));
    const std::optional<QString> failure = ejected(noBus, stick);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());
}

} // namespace
