/*
 * Gathers the facts about a block device that its device number and node can give: the file
 * system's UUID and label, and whether the drive is removable or ejectable. udev's properties come
 * from libudev on the live system, or else from udev's database file. The /dev/disk links and, on
 * the live system only, a libblkid superblock probe fill what udev left empty. The removable and
 * ejectable flags come from udev and then from the device's sysfs folder, followed through a
 * mapped device's slaves down to the disk. A root other than "/" prefixes every path read, so the
 * same lookups run over a tree laid out like the system's.
 */
#include "Pellmar/platform/BlockDevices.h"

#include "Pellmar/platform/SysfsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <blkid/blkid.h>
#include <libudev.h>
#include <sys/sysmacros.h>

#include <memory>

namespace {

// Caps a udev database record read by readSmallFile at 1 MiB.
constexpr qint64 maxRecordSize = 1 << 20;

// The UUID in the superblock of the file system on a block device; empty when the device cannot be
// read (reading it needs the rights of its group) or its file system has none.
QString superblockUuid(const QString& deviceNode)
{
    // The deleter frees the probe on every return below.
    std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)> probe(
        blkid_new_probe_from_filename(QFile::encodeName(deviceNode).constData()), &blkid_free_probe);
    if (!probe)
        return {};
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID);
    const char* uuid = nullptr;
    // Any answer other than 0 from the probe (nothing found, an ambiguous result or an error)
    // gives an empty UUID, as does a file system without one.
    if (blkid_do_safeprobe(probe.get()) != 0 || blkid_probe_lookup_value(probe.get(), "UUID", &uuid, nullptr) != 0)
        return {};
    return QString::fromUtf8(uuid);
}

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A longer file is cut off at maxRecordSize.
    return file.read(maxRecordSize);
}

QString deviceName(quint64 deviceNumber)
{
    // Gives the "major:minor" name that sysfs and udev use: major 8 and minor 17 give "8:17".
    return QStringLiteral("%1:%2").arg(major(deviceNumber)).arg(minor(deviceNumber));
}

// The properties of a block device as libudev reports them; empty without udev.
QHash<QString, QString> libudevProperties(quint64 deviceNumber)
{
    QHash<QString, QString> properties;
    std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
    if (!context)
        return properties;
    std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
        udev_device_new_from_devnum(context.get(), 'b', dev_t(deviceNumber)), &udev_device_unref);
    if (!device)
        return properties;
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device.get()); entry;
         entry = udev_list_entry_get_next(entry))
        properties.insert(QString::fromUtf8(udev_list_entry_get_name(entry)),
                          QString::fromUtf8(udev_list_entry_get_value(entry)));
    return properties;
}

// Whether a sysfs device path runs over a bus whose devices can be unplugged while running.
bool isOnHotPlugBus(const QString& devicePath)
{
    // Each path component is tested on its own. In "/devices/pci0000:00/0000:00:14.0/usb2/2-1",
    // the component "usb2" matches.
    for (const QString& component : devicePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component.startsWith(QLatin1String("usb")) || component.startsWith(QLatin1String("mmc"))
            || component.startsWith(QLatin1String("fw")) || component.contains(QLatin1String("ieee1394"))
            || component.contains(QLatin1String("thunderbolt")))
            return true;
    }
    return false;
}

} // namespace

// udev's database keeps properties on "E:" lines as KEY=VALUE: "E:ID_FS_TYPE=ext4" gives
// ID_FS_TYPE → ext4. A later line with the same key replaces an earlier one.
QHash<QString, QString> parseUdevDatabase(const QByteArray& record)
{
    QHash<QString, QString> properties;
    for (const QByteArray& line : record.split('\n')) {
        if (!line.startsWith("E:"))
            continue;
        const qsizetype equals = line.indexOf('=');
        // Skips lines with no '=' (index -1) and those with an empty key ("E:=x", index 2).
        if (equals < 3)
            continue;
        properties.insert(QString::fromUtf8(line.mid(2, equals - 2)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return properties;
}

QString decodeUdevText(const QByteArray& encoded)
{
    QByteArray bytes;
    for (qsizetype at = 0; at < encoded.size(); ++at) {
        // Turns each "\xHH" escape into its byte: "My\x20Disk" gives "My Disk". A backslash not
        // followed by two hex digits is kept as it stands.
        if (encoded[at] == '\\' && at + 3 < encoded.size() && encoded[at + 1] == 'x') {
            bool ok = false;
            const int value = encoded.mid(at + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                at += 3;
                continue;
            }
        }
        bytes.append(encoded[at]);
    }
    return QString::fromUtf8(bytes).trimmed();
}

// "/" becomes empty so that root_ + "/sys/..." never starts with "//".
BlockDevices::BlockDevices(QString root) : root_(QDir::cleanPath(root))
{
    // Paths below the root are joined as root_ + "/sys/...".
    if (root_ == QLatin1String("/"))
        root_.clear();
}

QHash<QString, QString> BlockDevices::udevProperties(quint64 deviceNumber) const
{
    // libudev only describes the live system, so it is asked only without a root. An empty answer
    // falls back to the database file, such as "/run/udev/data/b8:17".
    if (root_.isEmpty()) {
        QHash<QString, QString> properties = libudevProperties(deviceNumber);
        if (!properties.isEmpty())
            return properties;
    }
    return parseUdevDatabase(readSmallFile(root_ + QStringLiteral("/run/udev/data/b") + deviceName(deviceNumber)));
}

QString BlockDevices::linkName(const QString& folder, const QString& deviceNode) const
{
    // Each link is matched by the canonical path it resolves to, so a node reached through other
    // links still matches.
    const QString target = QFileInfo(root_ + deviceNode).canonicalFilePath();
    if (target.isEmpty())
        return {};
    const QDir links(root_ + QStringLiteral("/dev/disk/") + folder);
    // The links resolve to device files, which QDir lists only with QDir::System.
    for (const QFileInfo& link : links.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() == target)
            return decodeUdevText(QFile::encodeName(link.fileName()));
    }
    return {};
}

QString BlockDevices::sysfsFolder(quint64 deviceNumber) const
{
    QString folder = QFileInfo(root_ + QStringLiteral("/sys/dev/block/") + deviceName(deviceNumber)).canonicalFilePath();
    // A mapped device (an encrypted or logical volume) lies on its slaves; the first one tells the disk.
    for (int depth = 0; depth < 8 && !folder.isEmpty(); ++depth) {
        // The slaves are sorted by name, so "first" is the same on every call. At most 8 levels
        // are followed.
        const QStringList slaves = QDir(folder + QStringLiteral("/slaves")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
        if (slaves.isEmpty())
            break;
        folder = QFileInfo(folder + QStringLiteral("/slaves/") + slaves.first()).canonicalFilePath();
    }
    return folder;
}

BlockDeviceFacts BlockDevices::facts(quint64 deviceNumber, const QString& deviceNode) const
{
    BlockDeviceFacts facts;
    // Major number 0 is Linux's for file systems with no block device behind them. Nothing is
    // looked up, and the facts are returned as constructed, with known left unset.
    if (major(deviceNumber) == 0)
        return facts;
    const QHash<QString, QString> properties = udevProperties(deviceNumber);
    facts.uuid = properties.value(QStringLiteral("ID_FS_UUID"));
    // The encoded label is tried first and decoded; the plain ID_FS_LABEL is used only when that
    // gives nothing.
    facts.label = decodeUdevText(properties.value(QStringLiteral("ID_FS_LABEL_ENC")).toUtf8());
    if (facts.label.isEmpty())
        facts.label = properties.value(QStringLiteral("ID_FS_LABEL"));
    // The link and superblock fallbacks need an absolute node path. Anything else keeps udev's
    // answers only.
    if (deviceNode.startsWith(QLatin1Char('/'))) {
        if (facts.uuid.isEmpty())
            facts.uuid = linkName(QStringLiteral("by-uuid"), deviceNode);
        // Without udev, a device name is reused by the next disk (a loop device let go, "/dev/sdb1"):
        // the file system's own UUID tells them apart. Read on the system's own devices only.
        if (facts.uuid.isEmpty() && root_.isEmpty())
            facts.uuid = superblockUuid(deviceNode);
        if (facts.label.isEmpty())
            facts.label = linkName(QStringLiteral("by-label"), deviceNode);
    }

    const QString bus = properties.value(QStringLiteral("ID_BUS"));
    facts.removable = properties.contains(QStringLiteral("ID_DRIVE_FLASH_SD"))
        || properties.contains(QStringLiteral("ID_DRIVE_MEDIA_FLASH_SD"));
    facts.ejectable = bus == QLatin1String("usb") || bus == QLatin1String("ieee1394");

    const QString folder = sysfsFolder(deviceNumber);
    if (!folder.isEmpty()) {
        // A partition's removable flag is its disk's.
        const bool partition = QFileInfo::exists(folder + QStringLiteral("/partition"));
        // In sysfs a partition's folder lies inside its disk's folder: ".../block/sda/sda1" gives
        // ".../block/sda".
        const QString disk = partition ? QFileInfo(folder).path() : folder;
        facts.removable = facts.removable || readSysfsAttribute(disk + QStringLiteral("/removable")) == QLatin1String("1");
        // The root prefix is cut off first, so the components of the root path itself can never
        // count as a hot-plug bus.
        facts.ejectable = facts.ejectable || isOnHotPlugBus(disk.mid(root_.size()));
    }
    // Known when either udev or sysfs answered about the device, even if every other fact stayed
    // empty.
    facts.known = !properties.isEmpty() || !folder.isEmpty();
    return facts;
}
