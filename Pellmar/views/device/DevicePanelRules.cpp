/*
 * Turns a device and its card listing into the label and value texts that the device panels show.
 * deviceFacts and groupSummary each make one pass over a listing, counting kinds and adding sizes;
 * groupSummary counts only the ticked files. Numbers are formatted in the default locale, and
 * labels are translated under the DevicePanel context.
 */
#include "Pellmar/views/device/DevicePanelRules.h"

#include "Pellmar/views/kit/Formatters.h"

#include <QCoreApplication>
#include <QLocale>

namespace cards {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("DevicePanel", text);
}

} // namespace

QString usageText(const Device& device)
{
    return byteCountText(device.capacity - device.available) + tr(" used of ") + byteCountText(device.capacity);
}

DeviceFacts deviceFacts(const std::optional<QList<CardFile>>& listing, const CardLeftOut& leftOut,
                        const QString& deviceName)
{
    // With no listing yet, a default DeviceFacts has listed false and no facts, so the panel shows
    // its looking row.
    if (!listing)
        return {};
    const QLocale locale;
    qint64 photos = 0;
    qint64 videos = 0;
    qint64 audio = 0;
    qint64 size = 0;
    for (const CardFile& file : *listing) {
        // Each comparison adds 1 or 0. A file of any other kind still adds its size.
        photos += file.kind == MediaKind::photo;
        videos += file.kind == MediaKind::video;
        audio += file.kind == MediaKind::audio;
        size += file.size;
    }
    // Photos and Videos always appear, even at zero. An empty listing counts as listed but cannot
    // be imported.
    DeviceFacts facts{true, {{tr("Photos"), locale.toString(photos)}, {tr("Videos"), locale.toString(videos)}}, !listing->isEmpty()};
    if (audio > 0)
        facts.facts.append({tr("Audio"), locale.toString(audio)});
    facts.facts.append({tr("Size"), byteCountText(size)});
    facts.leftOut = leftOnCardText(leftOut, deviceName);
    return facts;
}

QList<Fact> cardFileFacts(const CardFile& file, std::optional<double> captured)
{
    return {{tr("Kind"), kindWord(file.kind)},
            {tr("Size"), byteCountText(file.size)},
            {tr("Captured"), longDateTimeText(captured.value_or(file.modified))}};
}

GroupSummary groupSummary(const QList<CardFile>& listing, const QSet<QString>& ticked, const QString& deviceName)
{
    const QLocale locale;
    qint64 count = 0;
    qint64 photos = 0;
    qint64 videos = 0;
    qint64 size = 0;
    for (const CardFile& file : listing) {
        // count includes audio and other kinds, while the line names only photos and videos. One
        // photo, one video and one audio file read "3 files selected" with 1 photo and 1 video.
        if (!ticked.contains(file.url))
            continue;
        ++count;
        photos += file.kind == MediaKind::photo;
        videos += file.kind == MediaKind::video;
        size += file.size;
    }
    return {locale.toString(count) + tr(" files selected"),
            tr("On ") + deviceName + QStringLiteral(", ") + locale.toString(photos) + tr(" photos, ") +
                locale.toString(videos) + tr(" videos, ") + byteCountText(size)};
}

} // namespace cards
