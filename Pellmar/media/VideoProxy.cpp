/*
 * Transcodes a video file into an MP4 proxy with H.264 pictures fitted into a 1920 x 1080 or 1280
 * x 720 box and turned upright, and AAC sound with at most two channels. ProxyExport's constructor
 * opens the input and its decoders and plans the output size; run then sets up the encoders and
 * the muxer and pumps the packets. Each packet is decoded, and then either scaled, turned and
 * stamped (video) or resampled into a FIFO and cut into encoder-sized frames (audio), before
 * encode hands the result to the interleaving muxer. makeVideoProxy writes into a PartialOutput
 * and commits it only after run succeeds.
 */
#include "Pellmar/media/VideoProxy.h"

#include "Pellmar/index/Database.h"
#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/FfmpegFiles.h"
#include "Pellmar/media/MediaLibraries.h"
#include "Pellmar/media/PartialOutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <fcntl.h>

namespace {

// Encoder settings, shared with bench/media.sh so that the comparison runs the same encode.
constexpr const char* x264Preset = "veryfast";
constexpr const char* x264Crf = "23";
// Audio bit rates in bits per second; openAudioEncoder picks one by the output's channel count.
constexpr int64_t stereoBitRate = 128000;
constexpr int64_t monoBitRate = 64000;

// What an export session answers with when it failed or was cancelled.

struct SwrDeleter {
    // swr_free takes the pointer's address and clears it, which is why the deleter hands over its
    // own copy.
    void operator()(SwrContext* context) const { ffmpeg().swr_free(&context); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { ffmpeg().av_audio_fifo_free(fifo); }
};
struct OutputDeleter {
    void operator()(AVFormatContext* context) const
    {
        // The output's I/O context was made by fileContext, so it is detached and freed that way
        // before the rest of the context is freed.
        freeFileContext(std::exchange(context->pb, nullptr));
        ffmpeg().avformat_free_context(context);
    }
};

// The output written so far, read back by the muxer to move its index to the front: through a
// descriptor of the output's own, never by a name.
int openOutputAgain(AVFormatContext* format, AVIOContext** io, const char*, int flags, AVDictionary**)
{
    // Only reading back is allowed; an attempt to open the output for writing again is refused.
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    // opaque points at target_; the duplicate belongs to the new read context, so closing that
    // context leaves the output's descriptor open.
    FileDescriptor again(::fcntl(*static_cast<const int*>(format->opaque), F_DUPFD_CLOEXEC, 0));
    if (!again.isOpen())
        return AVERROR(errno);
    *io = fileContext(std::move(again), false);
    return *io ? 0 : AVERROR(ENOMEM);
}

int closeOutputAgain(AVFormatContext*, AVIOContext* io)
{
    freeFileContext(io);
    return 0;
}

// An FFmpeg call of the export failed.
struct FfmpegFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(int error)
{
    // The FFmpeg message is kept in the exception, but exportVideoProxy replaces it with a generic
    // failed status.
    throw FfmpegFailure(ffmpegErrorText(error).toStdString());
}

void check(int result)
{
    if (result < 0)
        fail(result);
}

int even(double value)
{
    // Rounds to the nearest even number, and to at least 2, because yuv420p halves both sides of
    // the chroma planes: 721.5 gives lround(360.75) = 361, so 722, and 0.3 gives 2.
    return std::max(2, int(std::lround(value / 2)) * 2);
}

// Copies the planes of a yuv420p frame turned clockwise by `turns` quarter turns into `turned`.
void turnPlanes(const AVFrame* source, AVFrame* turned, int turns)
{
    for (int plane = 0; plane < 3; ++plane) {
        // Plane 0 is luma at full size; planes 1 and 2 are chroma at half width and half height.
        const int shift = plane == 0 ? 0 : 1;
        const int width = source->width >> shift;
        const int height = source->height >> shift;
        const uint8_t* from = source->data[plane];
        const int fromStride = source->linesize[plane];
        uint8_t* to = turned->data[plane];
        const int toStride = turned->linesize[plane];
        // An odd number of turns swaps the sides, so `turned` must already be sized toWidth x
        // toHeight.
        const int toWidth = turns % 2 ? height : width;
        const int toHeight = turns % 2 ? width : height;
        for (int y = 0; y < toHeight; ++y) {
            for (int x = 0; x < toWidth; ++x) {
                int sx = x, sy = y;
                if (turns == 1) {
                    // One clockwise turn: for a 4 x 2 source, output pixel (0,0) takes source
                    // (0,1), the bottom-left corner.
                    sx = y;
                    sy = height - 1 - x;
                } else if (turns == 2) {
                    sx = width - 1 - x;
                    sy = height - 1 - y;
                } else if (turns == 3) {
                    sx = width - 1 - y;
                    sy = x;
                }
                to[y * toStride + x] = from[sy * fromStride + sx];
            }
        }
    }
}

class ProxyExport {
public:
    ProxyExport(const ProxyExport&) = delete;
    ProxyExport& operator=(const ProxyExport&) = delete;
    // Only the scaler is a raw pointer; every other FFmpeg object is freed by its own holder.
    ~ProxyExport() { ffmpeg().sws_freeContext(scaler_); }

    ProxyExport(const QString& path, int boxLong, int boxShort, std::function<bool()> isCancelled)
        : isCancelled_(std::move(isCancelled))
    {
        int error = 0;
        // The constructor throws DatabaseError: an input/output error gets its own text, and any
        // other failure to open or probe the file gives "no export session".
        input_ = openMediaFile(path, &error);
        if (input_ && (error = ffmpeg().avformat_find_stream_info(input_.get(), nullptr)) < 0)
            error = readingError(error, input_->pb);
        // A failed read of the file is its disk's (readingError tells "Input/output error" apart).
        if (error == AVERROR(EIO))
            throw DatabaseError(ffmpegErrorText(error));
        if (!input_ || error < 0)
            throw DatabaseError(QStringLiteral("no export session"));
        video_ = firstVideoTrack(input_.get());
        hasVideoTrack_ = video_ != nullptr;
        // A video track whose decoder will not open is dropped, but its error is kept so that the
        // failure can say why.
        videoDecoder_ = video_ ? openDecoder(video_, &videoDecoderError_) : nullptr;
        if (!videoDecoder_)
            video_ = nullptr;
        // A negative index means the file has no usable audio stream.
        const int audioIndex = ffmpeg().av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        audio_ = audioIndex >= 0 ? input_->streams[audioIndex] : nullptr;
        audioDecoder_ = audio_ ? openDecoder(audio_) : nullptr;
        if (!audioDecoder_)
            audio_ = nullptr;
        if (!video_ && !audio_) {
            // When the file's only picture track could not be decoded, failReading throws with the
            // decoder's reason instead of the generic text.
            if (hasVideoTrack_)
                failReading(videoDecoderError_);   // why the track's decoder refused it
            throw DatabaseError(QStringLiteral("no export session"));
        }
        if (video_)
            planVideo(boxLong, boxShort);
    }

    void run(int target)
    {
        AVFormatContext* output = nullptr;
        check(ffmpeg().avformat_alloc_output_context2(&output, nullptr, "mp4", nullptr));
        output_.reset(output);
        if (video_)
            openVideoEncoder();
        if (audio_)
            openAudioEncoder();
        // Duplicated so that the output's I/O context owns and closes its own descriptor while
        // `target` stays with the caller.
        FileDescriptor written(::fcntl(target, F_DUPFD_CLOEXEC, 0));
        if (!written.isOpen())
            fail(AVERROR(errno));
        output_->pb = fileContext(std::move(written), true);
        if (!output_->pb)
            fail(AVERROR(ENOMEM));
        // Marks the I/O as custom and gives openOutputAgain the descriptor through opaque: with
        // +faststart, the muxer reads the written file back at the trailer to move its index to
        // the front.
        output_->flags |= AVFMT_FLAG_CUSTOM_IO;
        target_ = target;
        output_->opaque = &target_;
        output_->io_open = openOutputAgain;
        output_->io_close2 = closeOutputAgain;
        AVDictionary* options = nullptr;
        ffmpeg().av_dict_set(&options, "movflags", "+faststart", 0);
        const int headerResult = ffmpeg().avformat_write_header(output_.get(), &options);
        // The options are freed before the check, so a failed header does not leak them.
        ffmpeg().av_dict_free(&options);
        check(headerResult);

        Packet packet(ffmpeg().av_packet_alloc());
        for (;;) {
            // Cancellation is checked once per packet and ends the export with the cancelled
            // status.
            if (isCancelled_ && isCancelled_())
                throw DatabaseError(QStringLiteral("export status %1").arg(exportStatusCancelled));
            const int result = ffmpeg().av_read_frame(input_.get(), packet.get());
            if (result == AVERROR_EOF)
                break;
            if (result < 0)
                failReading(result);
            if (video_ && packet->stream_index == video_->index)
                decode(videoDecoder_.get(), packet.get());
            else if (audio_ && packet->stream_index == audio_->index)
                decode(audioDecoder_.get(), packet.get());
            // Packets of other streams are skipped without being decoded; each packet is released
            // before the next read.
            ffmpeg().av_packet_unref(packet.get());
        }
        if (video_) {
            // A null packet drains the decoder and a null frame flushes the encoder, in that
            // order, so the last pictures still reach the file.
            decode(videoDecoder_.get(), nullptr);
            encode(videoEncoder_.get(), videoOut_, nullptr);
        }
        if (audio_) {
            decode(audioDecoder_.get(), nullptr);
            // The decoder's last sound goes into the FIFO, the short remainder is written as a
            // final frame, and only then is the encoder flushed; otherwise samples left in the
            // FIFO would be lost.
            drainAudio(true);
            encode(audioEncoder_.get(), audioOut_, nullptr);
        }
        check(ffmpeg().av_write_trailer(output_.get()));
        ffmpeg().avio_flush(output_->pb);
        // Write errors on this I/O context may only show in pb->error, so it is checked after the
        // final flush.
        check(output_->pb->error);
        // A clip none of whose pictures decodes would leave a proxy with nothing to show; a track
        // without a decoder says why.
        if (hasVideoTrack_ && videoFramesWritten_ == 0) {
            if (!videoDecoder_)
                failReading(videoDecoderError_);
            throw DatabaseError(QStringLiteral("no video frame"));
        }
    }

private:
    // The output size: the shown size (pixel aspect and turn applied) fitted into the box, which
    // stands up for a portrait video; then the size to scale to before the turn.
    void planVideo(int boxLong, int boxShort)
    {
        // For example, a 1920 x 1080 clip with one turn shows as 1080 x 1920, which is portrait;
        // the 720 box becomes 720 x 1280, and the scale is 0.667, so the output is 720 x 1280 and
        // the scaler makes 1280 x 720 before the turn.
        turns_ = quarterTurnsToUpright(video_);
        const AVRational aspect = ffmpeg().av_guess_sample_aspect_ratio(input_.get(), video_, nullptr);
        // A missing or invalid sample aspect counts as square pixels.
        double shownWidth = videoDecoder_->width * (aspect.num > 0 && aspect.den > 0 ? av_q2d(aspect) : 1.0);
        double shownHeight = videoDecoder_->height;
        if (turns_ % 2)
            std::swap(shownWidth, shownHeight);
        if (shownWidth < 1 || shownHeight < 1)
            throw DatabaseError(QStringLiteral("no export session"));
        const bool portrait = shownHeight > shownWidth;
        const double boxWidth = portrait ? boxShort : boxLong;
        const double boxHeight = portrait ? boxLong : boxShort;
        const double scale = std::min({1.0, boxWidth / shownWidth, boxHeight / shownHeight});
        outWidth_ = even(shownWidth * scale);
        outHeight_ = even(shownHeight * scale);
        scaledWidth_ = turns_ % 2 ? outHeight_ : outWidth_;
        scaledHeight_ = turns_ % 2 ? outWidth_ : outHeight_;
    }

    AVStream* addStream(AVCodecContext* encoder)
    {
        // The global-header flag must be set before avcodec_open2, which is why openVideoEncoder
        // and openAudioEncoder add the stream first.
        if (output_->oformat->flags & AVFMT_GLOBALHEADER)
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVStream* stream = ffmpeg().avformat_new_stream(output_.get(), nullptr);
        if (!stream)
            fail(AVERROR(ENOMEM));
        // This is only a request: the muxer may change the stream's time base at
        // avformat_write_header, which is why encode rescales every packet.
        stream->time_base = encoder->time_base;
        return stream;
    }

    void openVideoEncoder()
    {
        const AVCodec* codec = ffmpeg().avcodec_find_encoder_by_name("libx264");
        if (!codec)
            fail(AVERROR_ENCODER_NOT_FOUND);
        videoEncoder_.reset(ffmpeg().avcodec_alloc_context3(codec));
        AVCodecContext* encoder = videoEncoder_.get();
        encoder->width = outWidth_;
        encoder->height = outHeight_;
        encoder->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder->sample_aspect_ratio = AVRational{1, 1};
        // The encoder takes the input stream's time base, so frame timestamps carry over once
        // videoStart_ is subtracted.
        encoder->time_base = video_->time_base;
        encoder->framerate = ffmpeg().av_guess_frame_rate(input_.get(), video_, nullptr);
        encoder->thread_count = decoderThreads();
        ffmpeg().av_opt_set(encoder->priv_data, "preset", x264Preset, 0);
        ffmpeg().av_opt_set(encoder->priv_data, "crf", x264Crf, 0);
        videoOut_ = addStream(encoder);
        check(ffmpeg().avcodec_open2(encoder, codec, nullptr));
        check(ffmpeg().avcodec_parameters_from_context(videoOut_->codecpar, encoder));

        // Subtracting the stream's start makes the first picture begin near zero.
        videoStart_ = video_->start_time == AV_NOPTS_VALUE ? 0 : video_->start_time;
    }

    void openAudioEncoder()
    {
        const AVCodec* codec = ffmpeg().avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            fail(AVERROR_ENCODER_NOT_FOUND);
        audioEncoder_.reset(ffmpeg().avcodec_alloc_context3(codec));
        AVCodecContext* encoder = audioEncoder_.get();
        AVChannelLayout inputLayout{};
        // The decoder's layout is copied when it is valid and ordered; otherwise the default
        // layout for its channel count (at least 1) is used.
        if (ffmpeg().av_channel_layout_check(&audioDecoder_->ch_layout)
            && audioDecoder_->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
            check(ffmpeg().av_channel_layout_copy(&inputLayout, &audioDecoder_->ch_layout));
        else
            ffmpeg().av_channel_layout_default(&inputLayout, std::max(1, audioDecoder_->ch_layout.nb_channels));
        // Sound is mixed down to at most two channels: a 6-channel track gets stereo at
        // stereoBitRate, and a mono track stays mono at monoBitRate.
        const int channels = std::min(2, inputLayout.nb_channels);
        ffmpeg().av_channel_layout_default(&encoder->ch_layout, channels);
        // For example, 96000 Hz becomes 48000 Hz, and an unknown rate becomes 44100 Hz.
        encoder->sample_rate = audioDecoder_->sample_rate > 0 ? std::min(audioDecoder_->sample_rate, 48000) : 44100;
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->bit_rate = channels == 2 ? stereoBitRate : monoBitRate;
        // With one tick per sample, a frame's pts is simply the count of samples sent before it.
        encoder->time_base = AVRational{1, encoder->sample_rate};
        audioOut_ = addStream(encoder);
        check(ffmpeg().avcodec_open2(encoder, codec, nullptr));
        check(ffmpeg().avcodec_parameters_from_context(audioOut_->codecpar, encoder));

        SwrContext* resampler = nullptr;
        const int result = ffmpeg().swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt,
                                                        encoder->sample_rate, &inputLayout, audioDecoder_->sample_fmt,
                                                        audioDecoder_->sample_rate, 0, nullptr);
        // swr_alloc_set_opts2 keeps its own copies of the layouts, so the input layout can be
        // released here.
        ffmpeg().av_channel_layout_uninit(&inputLayout);
        // Held before the check, so a failed setup still frees the resampler.
        resampler_.reset(resampler);
        check(result);
        check(ffmpeg().swr_init(resampler));
        // The FIFO grows as it is written; frame_size is only its first capacity.
        fifo_.reset(ffmpeg().av_audio_fifo_alloc(encoder->sample_fmt, channels, encoder->frame_size));
        if (!fifo_)
            fail(AVERROR(ENOMEM));
        // The container's start in the audio stream's ticks, against which encodeAudio measures
        // where the first sound begins.
        audioStart_ = ffmpeg().av_rescale_q(input_->start_time == AV_NOPTS_VALUE ? 0 : input_->start_time,
                                            AV_TIME_BASE_Q, audio_->time_base);
    }

    // The file's content failed to read or decode: the export fails with the reason, which says
    // what is wrong with the file, where a failure of the export itself is only its status.
    [[noreturn]] void failReading(int error) const
    {
        throw DatabaseError(readingErrorText(error, input_->pb));
    }

    void decode(AVCodecContext* decoder, const AVPacket* packet)
    {
        const int sent = ffmpeg().avcodec_send_packet(decoder, packet);
        // A damaged packet (AVERROR_INVALIDDATA) is skipped so that decoding can go on, and EOF is
        // accepted during the flush; any other refusal fails the export.
        if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR_INVALIDDATA)
            failReading(sent);
        Frame frame(ffmpeg().av_frame_alloc());
        for (;;) {
            const int result = ffmpeg().avcodec_receive_frame(decoder, frame.get());
            // EAGAIN means the decoder needs the next packet, and EOF means it has been fully
            // drained.
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            if (result < 0)
                failReading(result);
            // Frames are routed by which decoder produced them, since the two streams share this
            // loop.
            if (decoder == videoDecoder_.get())
                encodeVideo(frame.get());
            else
                encodeAudio(frame.get());
            ffmpeg().av_frame_unref(frame.get());
        }
    }

    static Frame newPicture(int width, int height)
    {
        Frame picture(ffmpeg().av_frame_alloc());
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = width;
        picture->height = height;
        // Allocates the picture's planes with the default alignment.
        check(ffmpeg().av_frame_get_buffer(picture.get(), 0));
        return picture;
    }

    // The picture to write the next frame into: the one before, unless the encoder still holds it.
    // A fresh picture is a fresh mapping of memory that the kernel zeroes page by page, which cost
    // as much as the scaling itself.
    static AVFrame* reusablePicture(Frame& picture, int width, int height)
    {
        // A frame stops being writable while the encoder still holds a reference to it; in that
        // case a new one replaces it, and the encoder keeps the old one alive.
        if (!picture || picture->width != width || picture->height != height
            || !ffmpeg().av_frame_is_writable(picture.get()))
            picture = newPicture(width, height);
        return picture.get();
    }

    void encodeVideo(const AVFrame* frame)
    {
        prepareScaler(frame);
        AVFrame* picture = reusablePicture(scaled_, scaledWidth_, scaledHeight_);
        check(ffmpeg().sws_scale_frame(scaler_, picture, frame));
        // Turning after scaling means the turn only copies the smaller picture.
        if (turns_) {
            AVFrame* turned = reusablePicture(turned_, outWidth_, outHeight_);
            turnPlanes(picture, turned, turns_);
            picture = turned;
        }
        // A frame without a timestamp follows the one before, and timestamps are forced to rise:
        // with videoStart_ 1000, the inputs 1000, 1000 and none give 0, 1 and 2.
        int64_t time = frame->best_effort_timestamp == AV_NOPTS_VALUE ? lastVideoTime_ + 1
                                                                        : frame->best_effort_timestamp - videoStart_;
        time = std::max(time, lastVideoTime_ + 1);
        lastVideoTime_ = time;
        picture->pts = time;
        encode(videoEncoder_.get(), videoOut_, picture);
        // run checks this count to refuse a proxy that has no pictures.
        ++videoFramesWritten_;
    }

    // The scaler works in slices on every core, so that a large picture scaled down keeps pace with
    // the decoder and the encoder; made again only when a frame's size or format differs from the one before.
    void prepareScaler(const AVFrame* frame)
    {
        // The scaler is kept as long as the frames keep the same size and format.
        if (scaler_ && frame->width == scalerInput_.width && frame->height == scalerInput_.height
            && frame->format == scalerInput_.format)
            return;
        ffmpeg().sws_freeContext(scaler_);
        scaler_ = ffmpeg().sws_alloc_context();
        if (!scaler_)
            fail(AVERROR(ENOMEM));
        scalerInput_ = {frame->width, frame->height, frame->format};
        check(ffmpeg().av_opt_set_int(scaler_, "srcw", frame->width, 0));
        check(ffmpeg().av_opt_set_int(scaler_, "srch", frame->height, 0));
        check(ffmpeg().av_opt_set_int(scaler_, "src_format", frame->format, 0));
        check(ffmpeg().av_opt_set_int(scaler_, "dstw", scaledWidth_, 0));
        check(ffmpeg().av_opt_set_int(scaler_, "dsth", scaledHeight_, 0));
        check(ffmpeg().av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_YUV420P, 0));
        check(ffmpeg().av_opt_set_int(scaler_, "sws_flags", SWS_BICUBIC, 0));
        check(ffmpeg().av_opt_set_int(scaler_, "threads", decoderThreads(), 0));
        check(ffmpeg().sws_init_context(scaler_, nullptr, nullptr));
    }

    void encodeAudio(const AVFrame* frame)
    {
        // Done once, at the first audio frame. For example, with an audio time base of 1/1000, a
        // first frame at 500, audioStart_ 0 and 48000 Hz output, samplesSent_ starts at 24000, so
        // the sound begins half a second in; an offset before the start counts as 0.
        if (!audioOffsetKnown_) {
            // Where the first sound begins, so that sound and picture keep their distance.
            const int64_t first = frame->best_effort_timestamp == AV_NOPTS_VALUE ? audioStart_ : frame->best_effort_timestamp;
            samplesSent_ = std::max<int64_t>(
                0, ffmpeg().av_rescale_q(first - audioStart_, audio_->time_base, audioEncoder_->time_base));
            audioOffsetKnown_ = true;
        }
        // An upper bound on what the resampler can return for this frame, including the samples it
        // has buffered.
        const int capacity = ffmpeg().swr_get_out_samples(resampler_.get(), frame->nb_samples);
        if (capacity <= 0)
            return;
        uint8_t** samples = nullptr;
        check(ffmpeg().av_samples_alloc_array_and_samples(&samples, nullptr, audioEncoder_->ch_layout.nb_channels,
                                                          capacity, audioEncoder_->sample_fmt, 0));
        const int converted = ffmpeg().swr_convert(resampler_.get(), samples, capacity,
                                                   const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        const int written =
            converted > 0 ? ffmpeg().av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(samples), converted) : 0;
        // The buffers are freed before the results are checked, so a failed conversion does not
        // leak them.
        ffmpeg().av_freep(&samples[0]);
        ffmpeg().av_freep(&samples);
        check(converted);
        check(written);
        drainAudio(false);
    }

    // Hands the collected samples to the encoder in frames of its size; the last one may be short.
    void drainAudio(bool finishing)
    {
        AVCodecContext* encoder = audioEncoder_.get();
        // An encoder that reports a frame size of 0 is fed 1024 samples per frame.
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        // Only full frames are cut while the track runs; when finishing, the remainder is cut as
        // well.
        for (int waiting = ffmpeg().av_audio_fifo_size(fifo_.get()); waiting >= frameSize || (finishing && waiting > 0);
             waiting = ffmpeg().av_audio_fifo_size(fifo_.get())) {
            Frame frame(ffmpeg().av_frame_alloc());
            frame->nb_samples = std::min(frameSize, waiting);
            frame->format = encoder->sample_fmt;
            frame->sample_rate = encoder->sample_rate;
            check(ffmpeg().av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout));
            check(ffmpeg().av_frame_get_buffer(frame.get(), 0));
            check(ffmpeg().av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), frame->nb_samples));
            // pts counts samples, because the encoder's time base is one over the sample rate.
            frame->pts = samplesSent_;
            samplesSent_ += frame->nb_samples;
            encode(encoder, audioOut_, frame.get());
        }
    }

    void encode(AVCodecContext* encoder, AVStream* stream, const AVFrame* frame)
    {
        const int sent = ffmpeg().avcodec_send_frame(encoder, frame);
        // EOF is accepted, since the encoder may already be flushed.
        if (sent < 0 && sent != AVERROR_EOF)
            fail(sent);
        Packet packet(ffmpeg().av_packet_alloc());
        for (;;) {
            const int result = ffmpeg().avcodec_receive_packet(encoder, packet.get());
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return;
            check(result);
            // The encoder leaves frame lengths out; the last frame of the track needs one.
            if (packet->duration == 0 && encoder->codec_type == AVMEDIA_TYPE_VIDEO && encoder->framerate.num > 0)
                packet->duration = ffmpeg().av_rescale_q(1, av_inv_q(encoder->framerate), encoder->time_base);
            // Packets are converted from the encoder's time base to the stream's, which the muxer
            // may have changed.
            ffmpeg().av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(ffmpeg().av_interleaved_write_frame(output_.get(), packet.get()));
        }
    }

    std::function<bool()> isCancelled_;
    FormatContext input_;
    AVStream* video_ = nullptr;
    AVStream* audio_ = nullptr;
    CodecContext videoDecoder_;
    CodecContext audioDecoder_;
    std::unique_ptr<AVFormatContext, OutputDeleter> output_;
    int target_ = -1;   // the descriptor the output is written to
    CodecContext videoEncoder_;
    CodecContext audioEncoder_;
    AVStream* videoOut_ = nullptr;
    AVStream* audioOut_ = nullptr;
    SwsContext* scaler_ = nullptr;
    Frame scaled_;
    Frame turned_;
    struct {
        int width = 0;
        int height = 0;
        int format = -1;
    } scalerInput_;
    std::unique_ptr<SwrContext, SwrDeleter> resampler_;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    // Clockwise quarter turns needed to make the picture upright, from 0 to 3.
    int turns_ = 0;
    int outWidth_ = 0;
    int outHeight_ = 0;
    int scaledWidth_ = 0;
    int scaledHeight_ = 0;
    int64_t videoStart_ = 0;
    // Starts at -1 so that a first frame without a timestamp gets 0.
    int64_t lastVideoTime_ = -1;
    int64_t audioStart_ = 0;
    int64_t samplesSent_ = 0;
    bool audioOffsetKnown_ = false;
    bool hasVideoTrack_ = false;
    int videoDecoderError_ = 0;
    int64_t videoFramesWritten_ = 0;
};

} // namespace

void makeVideoProxy(const QString& path, const QString& output, const std::function<bool()>& isCancelled,
                    const Defaults& defaults)
{
    refuseSpecialFile(path);
    // The proxy is written into a PartialOutput and commit is reached only when the export
    // returns, so a thrown error commits nothing; a "videoProxy" setting of 1080 chooses full HD,
    // and any other value 720p.
    PartialOutput partial(output);
    exportVideoProxy(path, partial.descriptor(), defaults.integer(QStringLiteral("videoProxy")) == 1080, isCancelled);
    partial.commit();
}

void exportVideoProxy(const QString& path, int output, bool fullHD, const std::function<bool()>& isCancelled)
{
    // The constructor's DatabaseErrors pass through unchanged; only FfmpegFailure from run is
    // replaced.
    ProxyExport session(path, fullHD ? 1920 : 1280, fullHD ? 1080 : 720, isCancelled);
    try {
        session.run(output);
    } catch (const FfmpegFailure&) {
        // FFmpeg's own words ("Invalid argument") tell the user nothing: the export failed.
        throw DatabaseError(QStringLiteral("export status %1").arg(exportStatusFailed));
    }
}
