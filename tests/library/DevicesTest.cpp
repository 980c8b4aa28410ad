/*
 * Checks which mounted volumes deviceList offers as devices, and how a Library built by
 * OfflineLibrary keeps its device list, the files listed per card and the selections in step as a
 * card is plugged, refreshed, relisted, unplugged mid-listing or ejected. The fixture writes one
 * photo into a temporary folder and places that folder as a volume. Card listings run as tasks, so
 * the tests poll for their results with qWaitFor.
 */
#include "OfflineLibrary.h"

#include "Pellmar/library/engine/Devices.h"
#include "Pellmar/library/frame/Tasks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a volume with fixed capacity and free space so that expected devices can be compared by
// value; local defaults to true, so only the network share passes false.
MountedVolume volume(const QString& url, const QString& name, bool removable, bool ejectable, bool local = true)
{
    MountedVolume volume;
    volume.url = url;
    volume.name = name;
    volume.removable = removable;
    volume.ejectable = ejectable;
    volume.local = local;
    volume.capacity = 64'000'000'000;
    volume.available = 1'000'000;
    return volume;
}

Source folderSource(const QString& id, const QString& root)
{
    // A folder-kind source whose id doubles as its name, added at time 1; only the root matters to
    // the listing cases.
    return Source{id, id, root, QString(), QString(), 1, SourceKind::folder};
}

TEST(DeviceList, ListsThePluggedInDrivesAndCardsThatAreNotIndexed)
{
    struct Case {
        const char* what;
        MountedVolume volume;
        bool listed;
    };
    // Going by the expectations, the root mount, a non-local volume and one that is neither
    // removable nor ejectable are left out, while either flag alone is enough to list a drive.
    const Case cases[] = {
        {"boot disk", volume("/", "/", true, true), false},
        {"network share", volume("/mnt/nas", "nas", true, true, false), false},
        {"internal second disk", volume("/data", "data", false, false), false},
        {"USB stick", volume("/media/u/STICK", "STICK", true, true), true},
        {"SD card in a built-in reader", volume("/media/u/EOS_DIGITAL", "EOS_DIGITAL", true, false), true},
        {"USB hard drive that says it is fixed", volume("/media/u/Backup", "Backup", false, true), true},
        {"drive that is a source", volume("/media/u/Archive", "Archive", true, true), false},
        {"drive that holds a source's folder", volume("/media/u/Photos", "Photos", true, true), false},
        {"a card beside a source on a card of a longer name", volume("/media/u/Card", "Card", true, false), true},
    };
    // A volume is hidden when a folder source's root is the volume or lies below it, as
    // Photos/2024 hides Photos. "Card 2/DCIM" does not hide "Card" because the match is by whole
    // path component. The photos-kind source on STICK does not hide the stick.
    const QList<Source> sources{folderSource("A", "/media/u/Archive"), folderSource("P", "/media/u/Photos/2024"),
                                folderSource("C", "/media/u/Card 2/DCIM"),
                                Source{"L", "Photos", "/media/u/STICK", "", "", 1, SourceKind::photos}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each volume is listed on its own, so the size is 1 or 0.
        const QList<Device> devices = deviceList({c.volume}, sources);
        EXPECT_EQ(devices.size(), c.listed ? 1 : 0);
    }

    // A volume without a name is shown by the last component of its mount path, here 3A2F-11C0,
    // and keeps the capacity and free space it came with.
    MountedVolume nameless = volume("/media/u/3A2F-11C0", QString(), true, true);
    EXPECT_EQ(deviceList({nameless}, {}),
              (QList<Device>{{"/media/u/3A2F-11C0", "3A2F-11C0", nameless.capacity, nameless.available}}));
}

// A library with one memory card plugged in: a folder holding DCIM/IMG_0001.JPG.
class DevicesTest : public ::testing::Test {
protected:
    DevicesTest()
    {
        // The card is filled before plug() so that the first listing finds exactly one file.
        QDir().mkpath(card.filePath(QStringLiteral("DCIM/100CANON")));
        QFile photo(card.filePath(QStringLiteral("DCIM/100CANON/IMG_0001.JPG")));
        EXPECT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write("jpeg");
        plug();
    }

    // Waits up to 5 s for every one-shot task, so that no card listing still runs while the
    // library and the temporary folder are destroyed.
    ~DevicesTest() override { EXPECT_TRUE(QTest::qWaitFor([] { return Tasks::oneShotRunning() == 0; }, 5000)); }

    void plug() { offline.placeVolumes({volume(card.path(), QStringLiteral("EOS_DIGITAL"), true, true)}); }
    void unplug() { offline.placeVolumes({}); }

    QTemporaryDir card;
    OfflineLibrary offline;
    // Valid because members are initialised in declaration order, so offline is already built when
    // this reference is bound.
    Library& library = *offline.library;
};

TEST_F(DevicesTest, UnpluggingTheSelectedCardClearsItsSelectionsAndFiles)
{
    library.refreshDevices();
    ASSERT_EQ(library.devices().size(), 1);
    // The listing runs as a task, so the card's files appear only after the event loop has turned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.deviceFiles().value(card.path()).size() == 1; }, 5000));
    const Device device = library.devices().first();
    library.selectDevice(device);
    const CardFile file = library.deviceFiles().value(card.path()).first();
    library.setSelectedCardFile(file);
    library.setSelectedCards({file.url});

    // A refresh while it stays keeps everything.
    library.refreshDevices();
    EXPECT_EQ(library.selectedDevice(), device.url);
    EXPECT_EQ(library.selectedCards().size(), 1);

    unplug();
    // A refresh with no volume placed drops the device together with its files, the selected
    // device, the inspected file and the multi-selection.
    library.refreshDevices();
    EXPECT_TRUE(library.devices().isEmpty());
    EXPECT_TRUE(library.deviceFiles().isEmpty());
    EXPECT_EQ(library.selectedDevice(), std::nullopt);
    EXPECT_EQ(library.selectedCardFile(), std::nullopt);
    EXPECT_TRUE(library.selectedCards().isEmpty());
}

// After an import that deleted the originals, the inspector must not offer the files that are gone.
TEST_F(DevicesTest, AListingAgainDropsTheSelectedFilesThatAreGone)
{
    QFile second(card.filePath(QStringLiteral("DCIM/100CANON/IMG_0002.JPG")));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("jpeg");
    second.close();
    library.refreshDevices();
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.deviceFiles().value(card.path()).size() == 2; }, 5000));
    const Device device = library.devices().first();
    library.selectDevice(device);
    const QList<CardFile> files = library.deviceFiles().value(card.path());
    library.setSelectedCardFile(files.first());
    library.setSelectedCards({files[0].url, files[1].url});

    // Deleting the first file behind the library's back and then relisting drops only the
    // selections that name the gone file; the device stays selected.
    ASSERT_TRUE(QFile::remove(files.first().url));
    Tasks::start(library.relistCardFiles(device));
    ASSERT_TRUE(QTest::qWaitFor([&] { return library.deviceFiles().value(card.path()).size() == 1; }, 5000));
    EXPECT_EQ(library.selectedCardFile(), std::nullopt);
    EXPECT_EQ(library.selectedCards(), QSet<QString>{files[1].url});
    EXPECT_EQ(library.selectedDevice(), device.url);
}

TEST_F(DevicesTest, AListingThatEndsAfterTheCardWasUnpluggedIsDropped)
{
    library.refreshDevices();   // starts listing the card
    unplug();
    library.refreshDevices();   // in the same turn: the listing cannot have come back yet
    // The listing started above ends after the card stopped being a device, so its result must be
    // thrown away rather than stored.
    ASSERT_TRUE(QTest::qWaitFor([] { return Tasks::oneShotRunning() == 0; }, 5000));
    EXPECT_TRUE(library.deviceFiles().isEmpty());

    // Plugging the card back in shows that the discarded result does not block a later listing.
    plug();
    library.refreshDevices();
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.deviceFiles().contains(card.path()); }, 5000));
}

TEST_F(DevicesTest, EjectingSaysWhyTheSystemRefusedAndDropsTheCardOnceItIsGone)
{
    library.refreshDevices();
    const Device device = library.devices().first();
    // The refusal text is passed on after a message naming the volume, and the device stays listed
    // because the volume is still placed.
    offline.ejector->refusal = QStringLiteral("Error unmounting /dev/sdb1: target is busy");
    QCoro::waitFor(library.ejectDevice(device));
    EXPECT_EQ(offline.ejector->ejected, QStringList{card.path()});
    EXPECT_EQ(library.lastError(), QStringLiteral("Could not eject EOS_DIGITAL. Error unmounting /dev/sdb1: target is busy"));
    EXPECT_EQ(library.devices().size(), 1);

    library.setLastError(std::nullopt);
    offline.ejector->refusal.reset();
    // With no refusal, the fake ejector calls unmount before answering, which removes the volume,
    // so a successful eject leaves no device and no error.
    offline.ejector->unmount = [this](const QString&) { unplug(); };
    QCoro::waitFor(library.ejectDevice(device));
    EXPECT_EQ(library.lastError(), std::nullopt);
    EXPECT_TRUE(library.devices().isEmpty());
}

} // namespace
