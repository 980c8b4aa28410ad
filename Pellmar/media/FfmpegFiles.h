#pragma once

// Owning handles and small helpers over FFmpeg's C structures, shared by the readers, the poster
// maker and the video proxy export.

#include "Pellmar/index/RegularFiles.h"
#include "Pellmar/media/FfmpegFunctions.h"

#include <QString>

#include <memory>

// Closes the input and the reads of its file that openMediaFile made for it.
struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { ffmpeg().avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { ffmpeg().av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { ffmpeg().av_packet_free(&packet); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// The media file opened for reading its streams (headers only); null when it is not a regular file
// or FFmpeg cannot open it, with the reason in `error` when given, as readingError gives it. The
// file is read through an I/O context of its own over a descriptor opened here (the context's `pb`),
// which keeps the error of a failed read of the file; FFmpeg opens nothing else. Only the
// containers of the videos the program indexes are demuxed: a playlist or a list of files to join
// named like a video is invalid data, and the files it names are never opened.
FormatContext openMediaFile(const QString& path, int* error = nullptr);

// An I/O context over the open `file`, which it reads, and writes when `writable`, by position from
// its start; null when memory runs out. Freed, with the file, by freeFileContext.
AVIOContext* fileContext(FileDescriptor file, bool writable);
void freeFileContext(AVIOContext* io);

// Why a reading of a media file failed, FFmpeg's `error` of it weighed against `reads`, the I/O
// context that read the file (null when there is none): a failed read of the file itself (a disk's
// "Input/output error") is the reason when there was one; otherwise an "Input/output error", which
// demuxers also give for data they cannot make sense of, is the file's invalid data.
int readingError(int error, const AVIOContext* reads);

// The first video track, passing over cover art (a one-picture "video" stream); null when none.
AVStream* firstVideoTrack(const AVFormatContext* format);

// The track's display matrix (3 x 3, 16.16 fixed point, row vectors), or null when it has none.
const int32_t* displayMatrixOf(const AVStream* stream);

// How many quarter turns clockwise (0 to 3) show the track upright, by its display matrix.
int quarterTurnsToUpright(const AVStream* stream);

// The EXIF orientation (1 to 8) that shows the track's pictures upright, by its display matrix:
// its quarter turns, and a mirroring when the matrix flips the picture.
int uprightOrientation(const AVStream* stream);

// An opened decoder for the stream; null when FFmpeg has none for its codec or the decoder refuses
// the stream's parameters, with the reason in `error` when given.
CodecContext openDecoder(const AVStream* stream, int* error = nullptr);

// FFmpeg's text for an error code.
QString ffmpegErrorText(int error);

// FFmpeg's text for the reason readingError gives.
QString readingErrorText(int error, const AVIOContext* reads);
