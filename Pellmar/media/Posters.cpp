#include "Pellmar/media/Posters.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/FfmpegFiles.h"
#include "Pellmar/media/ImageDecoding.h"
#include "Pellmar/media/ScanningRules.h"
#include "Pellmar/media/Thumbnails.h"

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr double latestPosterTime = 1.0;

[[noreturn]] void fail(int error)
{
    throw DatabaseError(ffmpegErrorText(error));
}

// A failed reading of the opened file, told apart from a failed read of its disk.
[[noreturn]] void fail(int error, const AVFormatContext* format)
{
    throw DatabaseError(readingErrorText(error, format->pb));
}

// The first frame at or after `target` (in the stream's time base), the last one when the stream
// ends before it, or none when no frame decodes from where the file was read.
Frame frameAtOrAfter(AVFormatContext* format, AVStream* stream, AVCodecContext* decoder, int64_t target)
{
    Packet packet(ffmpeg().av_packet_alloc());
    Frame frame(ffmpeg().av_frame_alloc());
    Frame last;
    bool draining = false;
    for (;;) {
        int result = ffmpeg().avcodec_receive_frame(decoder, frame.get());
        if (result == 0) {
            const int64_t time = frame->best_effort_timestamp;
            if (time == AV_NOPTS_VALUE || time >= target)
                return frame;
            last = std::move(frame);
            frame.reset(ffmpeg().av_frame_alloc());
            continue;
        }
        if (result == AVERROR_EOF)
            break;
        if (result != AVERROR(EAGAIN))
            fail(result, format);
        if (draining)
            break;
        result = ffmpeg().av_read_frame(format, packet.get());
        if (result == AVERROR_EOF) {
            draining = true;
            ffmpeg().avcodec_send_packet(decoder, nullptr);
            continue;
        }
        if (result < 0)
            fail(result, format);
        if (packet->stream_index == stream->index)
            ffmpeg().avcodec_send_packet(decoder, packet.get());
        ffmpeg().av_packet_unref(packet.get());
    }
    return last;
}

// Back to the start of the file, the decoder emptied of what it held. A timestamp seek in a
// transport stream may land past its first key frame, so the first byte is taken where the format
// can seek by bytes.
void rewind(AVFormatContext* format, AVStream* stream, AVCodecContext* decoder, int64_t start)
{
    if ((format->iformat->flags & AVFMT_NO_BYTE_SEEK) || ffmpeg().av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) < 0)
        ffmpeg().av_seek_frame(format, stream->index, start, AVSEEK_FLAG_BACKWARD);
    ffmpeg().avcodec_flush_buffers(decoder);
}

struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { ffmpeg().sws_freeContext(scaler); }
};

// The frame in RGB, scaled by its pixel aspect to fit within maxPixelSize on either side. swscale
// writes into a frame buffer of its own alignment and padding: its SIMD paths write past the end
// of rows sized for a QImage at some widths.
QImage pictureOf(const AVFrame* frame, AVRational sampleAspect, int maxPixelSize)
{
    const double aspect = sampleAspect.num > 0 && sampleAspect.den > 0 ? av_q2d(sampleAspect) : 1.0;
    const double shownWidth = frame->width * aspect;
    const double scale = std::min(1.0, maxPixelSize / std::max(shownWidth, double(frame->height)));
    const QSize size(std::max(1, int(std::lround(shownWidth * scale))), std::max(1, int(std::lround(frame->height * scale))));
    const std::unique_ptr<SwsContext, ScalerDeleter> scaler(
        ffmpeg().sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size.width(), size.height(),
                                AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    Frame rgb(ffmpeg().av_frame_alloc());
    if (!scaler || !rgb)
        throw DatabaseError(QStringLiteral("no video frame"));
    rgb->format = AV_PIX_FMT_RGB24;
    rgb->width = size.width();
    rgb->height = size.height();
    if (const int error = ffmpeg().av_frame_get_buffer(rgb.get(), 0); error < 0)
        fail(error);
    ffmpeg().sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);

    QImage picture(size, QImage::Format_RGB888);
    if (picture.isNull())
        throw DatabaseError(QStringLiteral("no video frame"));
    const qsizetype rowBytes = qsizetype(size.width()) * 3;
    for (int y = 0; y < size.height(); ++y)
        std::memcpy(picture.scanLine(y), rgb->data[0] + qsizetype(y) * rgb->linesize[0], rowBytes);
    return picture;
}

} // namespace

QImage posterImage(const QString& path, int maxPixelSize)
{
    // ImageMagick decodes it, in the processes that may run ImageMagick.
    if (isMngAnimation(path))
        return decodePhoto(path, maxPixelSize);
    refuseSpecialFile(path);
    int error = 0;
    const FormatContext format = openMediaFile(path, &error);
    if (!format)
        fail(error);
    if ((error = ffmpeg().avformat_find_stream_info(format.get(), nullptr)) < 0)
        fail(error, format.get());
    AVStream* stream = firstVideoTrack(format.get());
    if (!stream)
        throw DatabaseError(QString::fromLatin1(noVideoTrackText));
    const CodecContext decoder = openDecoder(stream, &error);
    if (!decoder)
        fail(error, format.get());   // "Decoder not found" only when there is none; a decoder that refuses the stream says why

    const double duration = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
    const double seconds = std::min(duration / 2, latestPosterTime);
    const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    const int64_t target = start + int64_t(std::llround(seconds / av_q2d(stream->time_base)));
    // To the key frame at or before the time; the frames from there are decoded up to it. A stream
    // with sparse key frames (transport streams, camera clips) may land past its only key frame,
    // where nothing decodes: then the frames are decoded from the start.
    ffmpeg().av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD);
    Frame frame = frameAtOrAfter(format.get(), stream, decoder.get(), target);
    if (!frame) {
        rewind(format.get(), stream, decoder.get(), start);
        frame = frameAtOrAfter(format.get(), stream, decoder.get(), target);
    }
    if (!frame)
        throw DatabaseError(QStringLiteral("no video frame"));
    const AVRational sampleAspect = ffmpeg().av_guess_sample_aspect_ratio(format.get(), stream, frame.get());
    const QImage picture = pictureOf(frame.get(), sampleAspect, maxPixelSize);
    return applyOrientation(picture, uprightOrientation(stream));
}

void makePoster(const QString& path, const QString& output, int maxPixelSize)
{
    writeImageFile(posterImage(path, maxPixelSize), output, ImageFileType::jpeg, posterQuality);
}
