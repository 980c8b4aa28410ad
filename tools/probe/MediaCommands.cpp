/*
 * Defines the probe's media commands: info, thumb, proxy, poster and vproxy. Each checks its
 * argument count, reads the file through an isolated reader function and prints JSON or writes an
 * output file. mediaInfoJson turns a MediaInfo into the JSON that info prints.
 */
#include "tools/probe/Probe.h"

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/platform/Defaults.h"

#include "Pellmar/media/IsolatedReading.h"
#include "Pellmar/media/MediaInfo.h"
#include "Pellmar/media/Posters.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/media/Thumbnails.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <optional>

namespace {

// capturedAt is seconds since the epoch. The field is null when absent, and the extra text field
// appears only when it is present. For example, 1.5 is turned into 1500 ms and printed as
// "1970-01-01T00:00:01.500Z".
QJsonObject mediaInfoJson(const MediaInfo& info)
{
    QJsonObject json{
        {QStringLiteral("width"), info.width},
        {QStringLiteral("height"), info.height},
        {QStringLiteral("duration"), info.duration},
        {QStringLiteral("camera"), info.camera},
        {QStringLiteral("lens"), info.lens},
    };
    json.insert(QStringLiteral("capturedAt"), info.capturedAt ? QJsonValue(*info.capturedAt) : QJsonValue());
    if (info.capturedAt)
        json.insert(QStringLiteral("capturedAtText"),
                    QDateTime::fromMSecsSinceEpoch(qint64(*info.capturedAt * 1000), Qt::UTC).toString(Qt::ISODateWithMs));
    return json;
}

// Every media command reads its file as the program does: opened here once, and decoded,
// parsed or demuxed only by a reader process (IsolatedReading.h); this process writes what the
// reader gives back.

const ProbeCommand infoCommand(
    QStringLiteral("info"), QStringLiteral("FILE"), [](const QStringList& args, ProbeIo& io) {
        if (args.size() != 1)
            return probeUsage(infoCommand, io);
        const QString& path = args[0];
        const RegularFile file(path);
        // Like the quick-index worker: photos by their metadata, videos and audio by the container.
        const auto kind = mediaKindForExtension(path);
        const bool timed = kind == MediaKind::video || kind == MediaKind::audio;
        const MediaInfo info = timed ? isolatedVideoMetadata(file, path) : isolatedImageMetadata(file, path);
        io.out << QJsonDocument(mediaInfoJson(info)).toJson(QJsonDocument::Indented);
        io.out.flush();
        return 0;
    });

const ProbeCommand thumbCommand(
    QStringLiteral("thumb"), QStringLiteral("FILE OUT.jpg"), [](const QStringList& args, ProbeIo& io) {
        if (args.size() != 2)
            return probeUsage(thumbCommand, io);
        const RegularFile file(args[0]);
        // Only the small embedded preview from the photo reading is used. Without one the command
        // fails with exit code 1.
        const std::optional<QByteArray> preview = isolatedPhotoReading(file, args[0], headByteBudget(args[0])).smallPreview;
        if (!preview) {
            io.err << "no small preview: the file carries no usable embedded thumbnail" << Qt::endl;
            return 1;
        }
        writeProxyFile(args[1], *preview);
        io.out << "wrote " << args[1] << Qt::endl;
        return 0;
    });

// Without a SIZE, the "proxySize" setting, else its registered 2048.
const ProbeCommand proxyCommand(
    QStringLiteral("proxy"), QStringLiteral("FILE OUT.heic [SIZE]"), [](const QStringList& args, ProbeIo& io) {
        if (args.size() < 2 || args.size() > 3)
            return probeUsage(proxyCommand, io);
        bool ok = true;
        const qint64 setting = Defaults::standard().integer(QStringLiteral("proxySize"));
        // A SIZE argument wins. Otherwise a positive setting is used, and 0 or below falls back to
        // 2048.
        const qint64 size = args.size() == 3 ? args[2].toLongLong(&ok) : (setting > 0 ? setting : 2048);
        // A non-numeric SIZE, or one outside 1 to 65535, prints usage instead.
        if (!ok || size < 1 || size > 65535)
            return probeUsage(proxyCommand, io);
        isolatedPhotoPreview(RegularFile(args[0]), args[0], args[1], int(size));
        io.out << "wrote " << args[1] << Qt::endl;
        return 0;
    });

const ProbeCommand posterCommand(
    QStringLiteral("poster"), QStringLiteral("CLIP OUT.jpg"), [](const QStringList& args, ProbeIo& io) {
        if (args.size() != 2)
            return probeUsage(posterCommand, io);
        // The poster is decoded at smallPreviewSize and saved as a JPEG at posterQuality.
        writeImageFile(isolatedPosterImage(RegularFile(args[0]), args[0], smallPreviewSize), args[1],
                       ImageFileType::jpeg, posterQuality);
        io.out << "wrote " << args[1] << Qt::endl;
        return 0;
    });

// With a height, that height instead of the "videoProxy" setting, through settings of its own.
const ProbeCommand videoProxyCommand(
    QStringLiteral("vproxy"), QStringLiteral("CLIP OUT.mp4 [720|1080]"), [](const QStringList& args, ProbeIo& io) {
        // The height must be exactly "720" or "1080"; any other third argument prints usage.
        if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != QLatin1String("720") && args[2] != QLatin1String("1080")))
            return probeUsage(videoProxyCommand, io);
        // The temporary folder holds a throwaway config, so a chosen height never changes the
        // standard settings. Since scratch is declared first, chosen is destroyed before its
        // folder is removed.
        std::optional<QTemporaryDir> scratch;
        const Defaults* defaults = &Defaults::standard();
        std::optional<Defaults> chosen;
        if (args.size() == 3) {
            scratch.emplace();
            chosen.emplace(scratch->filePath(QStringLiteral("probe.conf")));
            chosen->set(QStringLiteral("videoProxy"), args[2].toInt());
            defaults = &*chosen;
        }
        // defaults points either to the standard settings or to the throwaway ones holding the
        // chosen height.
        isolatedVideoProxy(RegularFile(args[0]), args[0], args[1], {}, *defaults);
        io.out << "wrote " << args[1] << Qt::endl;
        return 0;
    });

} // namespace
