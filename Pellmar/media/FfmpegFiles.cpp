#include "Pellmar/media/FfmpegFiles.h"

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/DecoderInput.h"
#include "Pellmar/media/MediaLibraries.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The containers of the videos and sound files the program indexes, as FFmpeg names its demuxers.
// Neither those that open the files or addresses a file names (playlists, concatenation scripts,
// manifests, image sequences) nor any other is among them.
constexpr char indexedContainers[] = "mov,matroska,avi,mpegts,mpeg,mpegvideo,flv,asf,ogg,dv,mxf,rm,flic,ivf,"
                                     "m4v,h264,hevc,mjpeg,yuv4mpegpipe,wtv,nut,"
                                     "mp3,flac,wav,w64,aiff,caf,aac,ac3,eac3,dts,amr,wv,ape,tta,au,mpc,mpc8,dsf";

// The demuxer of a stream of JPEG pictures: what FFmpeg's probe takes for one picture after
// another (an image sequence in one file) is a Motion-JPEG video, as IP cameras and webcams write.
const AVInputFormat* demuxerOf(const AVInputFormat* probed)
{
    return probed && std::strcmp(probed->name, "jpeg_pipe") == 0 ? ffmpeg().av_find_input_format("mjpeg") : probed;
}

constexpr int inputBufferSize = 64 << 10;

// The open file FFmpeg reads or writes, by position, so that nothing else moves under it.
struct PositionedFile {
    FileDescriptor file;
    int64_t position = 0;
};

int readInput(void* opaque, uint8_t* buffer, int size)
{
    auto* input = static_cast<PositionedFile*>(opaque);
    ssize_t got = 0;
    do
        got = ::pread(input->file.get(), buffer, size_t(size), input->position);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return AVERROR(errno);
    if (got == 0)
        return AVERROR_EOF;
    input->position += got;
    return int(got);
}

// FFmpeg's buffers to write are constant from its version 7 on.
template <typename Byte>
int writeOutput(void* opaque, Byte* buffer, int size)
{
    auto* output = static_cast<PositionedFile*>(opaque);
    for (int written = 0; written < size;) {
        const ssize_t wrote = ::pwrite(output->file.get(), buffer + written, size_t(size - written), output->position);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return AVERROR(wrote < 0 ? errno : EIO);
        written += int(wrote);
        output->position += wrote;
    }
    return size;
}

int64_t seekInput(void* opaque, int64_t offset, int whence)
{
    auto* input = static_cast<PositionedFile*>(opaque);
    struct stat status {};
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE || whence == SEEK_END) {
        if (::fstat(input->file.get(), &status) != 0)
            return AVERROR(errno);
        if (whence == AVSEEK_SIZE)
            return status.st_size;
    }
    const int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? input->position : int64_t(status.st_size);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return AVERROR(EINVAL);
    if (offset > 0 ? from > INT64_MAX - offset : from + offset < 0)
        return AVERROR(EINVAL);
    input->position = from + offset;
    return input->position;
}

// A demuxer that asks for another file or address than the one it was given is refused.
int refuseOtherInput(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

} // namespace

AVIOContext* fileContext(FileDescriptor file, bool writable)
{
    auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(inputBufferSize));
    auto* opened = new PositionedFile{std::move(file)};
    using WritePacket = decltype(AVIOContext::write_packet);
    const WritePacket write = writable ? static_cast<WritePacket>(writeOutput) : nullptr;
    AVIOContext* io = buffer ? ffmpeg().avio_alloc_context(buffer, inputBufferSize, writable ? 1 : 0, opened,
                                                           readInput, write, seekInput)
                             : nullptr;
    if (!io) {
        ffmpeg().av_free(buffer);
        delete opened;
    }
    return io;
}

void freeFileContext(AVIOContext* io)
{
    if (!io)
        return;
    delete static_cast<PositionedFile*>(io->opaque);
    ffmpeg().av_freep(&io->buffer);
    ffmpeg().avio_context_free(&io);
}

void FormatContextDeleter::operator()(AVFormatContext* context) const
{
    AVIOContext* io = context && (context->flags & AVFMT_FLAG_CUSTOM_IO) ? context->pb : nullptr;
    ffmpeg().avformat_close_input(&context);
    freeFileContext(io);
}

FormatContext openMediaFile(const QString& path, int* error)
{
    int result = AVERROR(ENOMEM);
    const auto failed = [&] {
        if (error)
            *error = result;
        return nullptr;
    };
    // Opened without blocking, and only a regular file: a FIFO would hold FFmpeg for good.
    FileDescriptor file = openDecoderInput(path);
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0) {
        result = AVERROR(errno);
        return failed();
    }
    if (!S_ISREG(status.st_mode)) {
        result = AVERROR(EINVAL);
        return failed();
    }
    AVIOContext* io = fileContext(std::move(file), false);
    if (!io)
        return failed();
    // Told by its content among the indexed containers only; any other is not the file's type.
    const AVInputFormat* format = nullptr;
    const int probed = ffmpeg().av_probe_input_buffer2(io, &format, nullptr, nullptr, 0, 0);
    format = demuxerOf(format);
    if (probed < 0 || !format || ffmpeg().av_match_list(format->name, indexedContainers, ',') <= 0) {
        result = readingError(AVERROR_INVALIDDATA, io);
        freeFileContext(io);
        return failed();
    }
    AVFormatContext* opened = ffmpeg().avformat_alloc_context();
    if (!opened) {
        freeFileContext(io);
        return failed();
    }
    opened->pb = io;
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    opened->io_open = refuseOtherInput;
    AVDictionary* options = nullptr;
    ffmpeg().av_dict_set(&options, "format_whitelist", indexedContainers, 0);
    result = ffmpeg().avformat_open_input(&opened, nullptr, format, &options);
    ffmpeg().av_dict_free(&options);
    // A failed open frees the context, but not the reads it was given, which tell its reason.
    if (result < 0) {
        result = readingError(result, io);
        freeFileContext(io);
        return failed();
    }
    if (error)
        *error = 0;
    return FormatContext(opened);
}

int readingError(int error, const AVIOContext* reads)
{
    if (reads && reads->error < 0 && reads->error != AVERROR_EOF)
        return reads->error;
    return error == AVERROR(EIO) ? AVERROR_INVALIDDATA : error;
}

AVStream* firstVideoTrack(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return stream;
    }
    return nullptr;
}

const int32_t* displayMatrixOf(const AVStream* stream)
{
    size_t size = 0;
    const auto* matrix = reinterpret_cast<const int32_t*>(
        ffmpeg().av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    return matrix && size >= 9 * sizeof(int32_t) ? matrix : nullptr;
}

namespace {

// How the track's display matrix turns its pictures (quarter turns clockwise, 0 to 3) and whether
// it then mirrors them left to right.
struct DisplayTurn {
    int quarterTurns = 0;
    bool mirrored = false;
};

DisplayTurn displayTurnOf(const AVStream* stream)
{
    const int32_t* matrix = displayMatrixOf(stream);
    if (!matrix)
        return {};
    const double a = matrix[0];
    const double b = matrix[1];
    // A negative determinant: the matrix mirrors the picture after turning it, which negates its
    // first column. The angle of the turn is measured clockwise, as players turn the picture.
    const bool mirrored = a * matrix[4] - b * matrix[3] < 0;
    const double clockwise = std::atan2(b, mirrored ? -a : a) * 180.0 / M_PI;
    if (!std::isfinite(clockwise))
        return {};
    return {int(std::lround(clockwise / 90.0) % 4 + 4) % 4, mirrored};
}

} // namespace

int quarterTurnsToUpright(const AVStream* stream)
{
    return displayTurnOf(stream).quarterTurns;
}

int uprightOrientation(const AVStream* stream)
{
    static const int turned[4] = {1, 6, 3, 8};
    static const int turnedThenMirrored[4] = {2, 5, 4, 7};
    const DisplayTurn turn = displayTurnOf(stream);
    return turn.mirrored ? turnedThenMirrored[turn.quarterTurns] : turned[turn.quarterTurns];
}

CodecContext openDecoder(const AVStream* stream, int* error)
{
    int result = AVERROR_DECODER_NOT_FOUND;
    const auto failed = [&] {
        if (error)
            *error = result;
        return nullptr;
    };
    const AVCodec* codec = ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return failed();
    CodecContext context(ffmpeg().avcodec_alloc_context3(codec));
    if (!context) {
        result = AVERROR(ENOMEM);
        return failed();
    }
    if ((result = ffmpeg().avcodec_parameters_to_context(context.get(), stream->codecpar)) < 0)
        return failed();
    context->pkt_timebase = stream->time_base;
    context->thread_count = decoderThreads();
    if ((result = ffmpeg().avcodec_open2(context.get(), codec, nullptr)) < 0)
        return failed();
    return context;
}

QString ffmpegErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

QString readingErrorText(int error, const AVIOContext* reads)
{
    return ffmpegErrorText(readingError(error, reads));
}
