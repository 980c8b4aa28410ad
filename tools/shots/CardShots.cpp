/*
 * Builds the camera-card states: each entry of cardStates sets devices, listed card files and
 * selections on the Library it is given. cardAt and cardFiles describe one card and its 27 files.
 * listedCard also writes those files into a folder next to the fixture's proxy folder, so previews
 * can really be made, and then lists and selects the card. States that use card() only list its
 * files; this file writes nothing at that path. Two states wait up to five seconds for work done
 * elsewhere, note on standard error if it does not end, and are shot either way.
 */
#include "tools/shots/CardShots.h"

#include "tools/shots/Fixture.h"
#include "tests/media/MediaFixtures.h"

#include "Pellmar/library/Library.h"
#include "Pellmar/library/frame/Tasks.h"
#include "Pellmar/views/destination/DestinationBrowser.h"
#include "Pellmar/views/destination/FolderColumns.h"
#include "Pellmar/views/device/ImportSheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>
#include <QTextStream>

namespace {

// Every device built here has the same name and capacity figures; only the URL differs, so card()
// and listedCard describe one card at two places.
Device cardAt(const QString& url)
{
    Device device;
    device.url = url;
    device.name = QStringLiteral("EOS_DIGITAL");
    device.capacity = 64'000'000'000;
    device.available = 21'000'000'000;
    return device;
}

// What the card holds: photos (every fourth a raw file of which no preview can be made), clips
// and a sound note.
QList<CardFile> cardFiles(const Device& device)
{
    QList<CardFile> files;
    // Makes 24 photos numbered from 4001, with i % 4 == 3 choosing the raw extension. So i = 3
    // gives IMG_4004.CR3, and i = 22 gives IMG_4023.JPG, which weighs 6'200'000 + 22 * 40'000 =
    // 7'080'000.
    for (int i = 0; i < 24; ++i)
        files.append({device.url + QStringLiteral("/DCIM/100CANON/IMG_%1.%2").arg(4001 + i).arg(i % 4 == 3 ? "CR3" : "JPG"),
                      6'200'000 + i * 40'000, 1'765'000'000.0 + i * 60, MediaKind::photo});
    // The clips and the note follow the photos at indexes 24, 25 and 26, and the states pick files
    // by index, so changing the photo count moves them.
    files.append({device.url + QStringLiteral("/DCIM/100CANON/MVI_4030.MOV"), 184'000'000, 1'765'002'000, MediaKind::video});
    files.append({device.url + QStringLiteral("/DCIM/100CANON/MVI_4031.MOV"), 96'000'000, 1'765'002'100, MediaKind::video});
    files.append({device.url + QStringLiteral("/PRIVATE/NOTE_0001.WAV"), 2'400'000, 1'765'002'200, MediaKind::audio});
    return files;
}

// The card as a folder beside the fixture's support folder, its photos real pictures (the raw
// files unreadable), so that the grid makes previews of them; listed and selected.
Device listedCard(Library& library)
{
    // cleanPath folds the "..". With a proxy folder of /x/support/proxies, dir() is /x/support and
    // the card lands at /x/EOS_DIGITAL.
    const Device device =
        cardAt(QDir::cleanPath(QFileInfo(library.proxyDirectory()).dir().absoluteFilePath(QStringLiteral("../EOS_DIGITAL"))));
    const QList<CardFile> files = cardFiles(device);
    const QColor skies[] = {QColor(90, 150, 220), QColor(240, 170, 110), QColor(150, 180, 210), QColor(120, 110, 190)};
    const QColor grounds[] = {QColor(60, 120, 70), QColor(200, 150, 90), QColor(40, 80, 120), QColor(110, 130, 60)};
    for (int i = 0; i < files.size(); ++i) {
        QDir().mkpath(QFileInfo(files[i].url).path());
        if (files[i].url.endsWith(QStringLiteral(".JPG"))) {
            // Colours are picked by position: i = 5 takes sky 1 and ground 1, and i = 8 takes sky
            // 0 and ground 2.
            const QImage photo = landscape(QSize(800, 600), skies[i % 4], grounds[(i / 4) % 4]);
            ExifFields exif;
            // The embedded thumbnail is the 800 by 600 picture scaled to 160 by 120, which has the
            // same 4:3 shape.
            exif.thumbnailJpeg = encodedJpeg(photo.scaled(160, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            writeBytes(files[i].url, jpegWithExif(photo, exif));
        } else {
            // The raw photos, the clips and the note all get 4096 filler bytes that hold no
            // decodable media.
            writeBytes(files[i].url, QByteArray(4096, 'x'));
        }
    }
    // The files are keyed by the device's id, and the same device is then selected, so the grid
    // lists exactly these 27 entries.
    library.setDevices({device});
    library.setDeviceFiles({{device.id(), files}});
    library.setSelectedDevice(device.id());
    return device;
}

} // namespace

Device card()
{
    // Every call builds a Device with equal fields, so the states call card() again wherever they
    // need its id.
    return cardAt(QStringLiteral("/media/me/EOS_DIGITAL"));
}

std::map<QString, std::function<void(Library&)>> cardStates()
{
    return {
        {"card", [](Library& l) {
             l.setDevices({card()});
             l.setSelectedDevice(card().id());
         }},
        {"card-listed", [](Library& l) { listedCard(l); }},
        {"card-left-out", [](Library& l) {
             const Device device = listedCard(l);
             // The left-out counts are reported for the listed card only; the 27 files stay
             // listed.
             l.setDeviceFilesLeftOut({{device.id(), CardLeftOut{.unreadableNames = 2, .hiddenNames = 1}}});
         }},
        {"card-file", [](Library& l) {
             // value(22) is IMG_4023.JPG, a photo with a real picture; value returns a default
             // CardFile for an index past the end.
             const CardFile focused = cardFiles(listedCard(l)).value(22);
             l.setSelectedCardFile(focused);
             l.setSelectedCards({focused.url});
         }},
        {"card-files", [](Library& l) {
             const QList<CardFile> files = cardFiles(listedCard(l));
             // The focus is the clip at 25, and the selection mixes three kinds: that clip, the
             // raw IMG_4024.CR3 at 23 and the photo IMG_4023.JPG at 22.
             l.setSelectedCardFile(files[25]);
             l.setSelectedCards({files[25].url, files[23].url, files[22].url});
         }},
        {"card-after-import", [](Library& l) {
             // Three ticked files imported and deleted from the card, which is then listed again:
             // the inspector shows the card, not the files that are gone.
             const Device device = listedCard(l);
             const QList<CardFile> files = cardFiles(device);
             QSet<QString> ticked;
             // Files 0 to 2 are IMG_4001 to IMG_4003.JPG. Removing them from disk is what makes
             // the relisting find 24 of 27.
             for (const CardFile& file : files.mid(0, 3)) {
                 ticked.insert(file.url);
                 QFile::remove(file.url);
             }
             // The focused file and the ticked set name files that no longer exist once the card
             // is listed again.
             l.setSelectedCardFile(files[2]);
             l.setSelectedCards(ticked);
             ImportResult result;
             result.count = 3;
             result.deleted = 3;
             result.folder = QDir::homePath() + QStringLiteral("/Pictures/Card");
             result.device = device;
             l.setImportResult(result);
             Tasks::start(l.relistCardFiles(device));
             // Waits up to 5000 ms for 24 entries; on timeout it notes this and the shot is taken
             // anyway.
             if (!QTest::qWaitFor([&] { return l.deviceFiles().value(device.id()).size() == files.size() - 3; }, 5000))
                 QTextStream(stderr) << "quorvin-shots: the card was not listed again" << Qt::endl;
         }},
        {"card-empty", [](Library& l) {
             l.setDevices({card()});
             l.setDeviceFiles({{card().id(), {}}});
             l.setSelectedDevice(card().id());
         }},
        {"import-sheet", [](Library& l) {
             // Folders to browse beside the support folder, the default destination among them.
             const QString pictures = QFileInfo(l.proxyDirectory()).dir().absoluteFilePath(QStringLiteral("../Pictures"));
             // mkpath makes nested paths such as 2026/Winter in one call and does nothing for
             // folders that already exist.
             for (const char* folder : {"2025", "2026/Winter", "2026/Spring", "Scans", "Trips/Lisbon"})
                 QDir().mkpath(pictures + u'/' + QLatin1String(folder));
             // Index 0 assumes the fixture provides at least one source; its root is moved to the
             // folder made above.
             QList<Source> sources = l.sources();
             sources[0].rootPath = QDir::cleanPath(pictures);
             l.setSources(sources);
             l.setImportDefault(ImportTarget::folder(QDir::cleanPath(pictures + QStringLiteral("/2026/Winter"))));
             // These files are only listed; the sheet is shown for card() without a listedCard
             // folder.
             l.setDeviceFiles({{card().id(), cardFiles(card())}});
             l.setImportDevice(card());
         }},
        {"import-sheet-new-home", [](Library& l) {
             // A new user's home without Downloads: the sheet makes the folder, lists and selects it.
             // The home is one beside the support folder for as long as the sheet takes to ask for it.
             const QString home = QDir::cleanPath(QFileInfo(l.proxyDirectory()).dir().absoluteFilePath(QStringLiteral("../Home")));
             for (const char* folder : {"Desktop", "Documents", "Music", "Pictures", "Videos"})
                 QDir().mkpath(home + u'/' + QLatin1String(folder));
             QList<Source> sources = l.sources();
             sources[0].rootPath = home;
             sources[0].name = QStringLiteral("Home");
             l.setSources(sources);
             // HOME is swapped so that the sheet's lookups of the home folder land in the folder
             // made here; encodeName gives the local 8-bit form that the environment takes.
             const QByteArray userHome = qgetenv("HOME");
             qputenv("HOME", QFile::encodeName(home));
             l.setDeviceFiles({{card().id(), cardFiles(card())}});
             l.setImportDevice(card());
             const QString downloads = home + QStringLiteral("/Downloads");
             // The sheet counts as done only when its column browser's selection is exactly the
             // one Downloads path.
             const auto selected = [&downloads] {
                 for (const QWidget* window : QApplication::topLevelWidgets())
                     if (const auto* sheet = qobject_cast<const ImportSheet*>(window))
                         return sheet->browser().columns().coordinator().selectedPath() == QStringList{downloads};
                 return false;
             };
             if (!QTest::qWaitFor(selected, 5000))
                 QTextStream(stderr) << "quorvin-shots: the sheet did not select a new Downloads" << Qt::endl;
             // The saved HOME is put back after the wait, whether the wait succeeded or not.
             qputenv("HOME", userHome);
         }},
    };
}
